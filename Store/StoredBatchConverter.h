#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <algorithm>
#include <concepts>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <utility>

namespace orvane {

// The pool side of StoredBatchConverter: runs chunks on a pool of our own and waits for them.
class StoredConversionChunks final {
public:
    // Below this, handing work to another thread costs more than it saves.
    static constexpr qsizetype chunkValues = 512;

    StoredConversionChunks() = default;
    StoredConversionChunks(const StoredConversionChunks &) = delete;
    StoredConversionChunks &operator=(const StoredConversionChunks &) = delete;
    ~StoredConversionChunks() { waitForAll(); }

    void start(std::function<void()> work);
    void waitForAll();

private:
    std::mutex m_mutex;
    std::condition_variable m_finished;
    qsizetype m_running = 0;
};

// Converts many values between their stored form and their records, in the order they are added.
// Decoding and encoding are pure and are much of the time a long read or write takes (a long
// conversation's messages, the whole conversation list, a batch of messages to store), so every
// full chunk is converted on the pool as soon as it is added, while the caller goes on reading the
// rows after it. take() throws what `convertOne` throws for the first value, in order, that does
// not convert. A caller that knows how many values will come says so: the results are then written
// straight into one list, instead of chunk by chunk and then copied together. `finishChunk`, when
// given, goes over each chunk's results once they are made, on the thread that made them.
template <typename From, typename To>
class StoredBatchConverter final {
public:
    using Convert = To (*)(const From &);
    using FinishChunk = void (*)(std::span<To>);

    explicit StoredBatchConverter(Convert convertOne, qsizetype expectedCount = 0, FinishChunk finishChunk = nullptr)
        : m_convertOne(convertOne), m_finishChunk(finishChunk), m_results(expectedCount), m_slots(m_results.data())
    {
    }

    void add(From value)
    {
        m_filling.values.append(std::move(value));
        addedOne();
    }

    // The same for a stored value read in place (a row's bytes, valid only during the call): it is
    // copied into its chunk's one buffer, so that a long read makes no allocation per value.
    // `convertOne` is then handed a view of that buffer, which it must not keep. Either this or
    // add(), never both, on one converter.
    void add(QByteArrayView bytes)
        requires std::same_as<From, QByteArray>
    {
        m_filling.bytes.append(bytes);
        m_filling.ends.append(m_filling.bytes.size());
        addedOne();
    }

    // Every result, in the order the values were added. A list that fits in one chunk is converted
    // on the calling thread; so is the last, partial chunk, while the others finish.
    [[nodiscard]] QList<To> take()
    {
        if (m_filling.size() > 0) {
            convertChunk(sealFilling());
        }
        m_running.waitForAll();
        for (const Chunk &chunk : m_chunks) {
            if (chunk.failure) {
                std::rethrow_exception(chunk.failure);
            }
        }
        if (m_added <= m_results.size()) {
            m_results.resize(m_added);
            return std::move(m_results);
        }
        if (m_results.isEmpty() && m_chunks.size() == 1) {
            return std::move(m_chunks.front().results);
        }
        // More came than expected: those past the list are appended in their order.
        m_results.reserve(m_added);
        for (Chunk &chunk : m_chunks) {
            for (To &result : chunk.results) {
                m_results.append(std::move(result));
            }
            chunk.results = {};
        }
        return std::move(m_results);
    }

    // All of `values` at once.
    [[nodiscard]] static QList<To> convert(const QList<From> &values, Convert convertOne)
    {
        return convert(values, 0, values.size(), convertOne);
    }

    // The `count` values from `first` at once, without copying them out of the list.
    [[nodiscard]] static QList<To> convert(const QList<From> &values, qsizetype first, qsizetype count,
                                           Convert convertOne)
    {
        StoredBatchConverter converter(convertOne, count);
        for (qsizetype at = first; at < first + count; ++at) {
            converter.add(values.at(at));
        }
        return converter.take();
    }

private:
    // A chunk's values: added whole, or as bytes one after another in one buffer, each ending
    // where `ends` says.
    struct Values {
        QList<From> values;
        QByteArray bytes;
        QList<qsizetype> ends;

        [[nodiscard]] qsizetype size() const { return values.size() + ends.size(); }
    };

    struct Chunk {
        // The place of its first value among all those added.
        qsizetype first = 0;
        Values values;
        QList<To> results;
        std::exception_ptr failure;
    };

    void addedOne()
    {
        ++m_added;
        if (m_filling.size() == StoredConversionChunks::chunkValues) {
            Chunk &chunk = sealFilling();
            m_running.start([this, &chunk] { convertChunk(chunk); });
        }
    }

    Chunk &sealFilling()
    {
        const qsizetype first = m_added - m_filling.size();
        Chunk &sealed = m_chunks.emplace_back(Chunk{first, std::exchange(m_filling, {}), {}, {}});
        // The next chunk's bytes most likely take as much room: grown from nothing, the buffer
        // would be copied a dozen times.
        m_filling.bytes.reserve(sealed.values.bytes.size());
        return sealed;
    }

    void convertChunk(Chunk &chunk) const
    {
        try {
            const Values &values = chunk.values;
            qsizetype start = 0;
            const auto convertAt = [&](qsizetype i) -> To {
                if constexpr (std::same_as<From, QByteArray>) {
                    if (!values.ends.isEmpty()) {
                        // Read where it lies in the buffer, without a copy of its own.
                        const qsizetype end = values.ends.at(i);
                        const QByteArray bytes = QByteArray::fromRawData(values.bytes.constData() + start, end - start);
                        start = end;
                        return m_convertOne(bytes);
                    }
                }
                return m_convertOne(values.values.at(i));
            };
            for (qsizetype i = 0; i < values.size(); ++i) {
                if (const qsizetype place = chunk.first + i; place < m_results.size()) {
                    m_slots[place] = convertAt(i);
                } else {
                    chunk.results.append(convertAt(i));
                }
            }
            if (m_finishChunk) {
                const qsizetype inPlace = std::clamp(m_results.size() - chunk.first, qsizetype(0), values.size());
                if (inPlace > 0) {
                    m_finishChunk(std::span<To>(m_slots + chunk.first, std::size_t(inPlace)));
                }
                m_finishChunk(std::span<To>(chunk.results.data(), std::size_t(chunk.results.size())));
            }
        } catch (...) {
            chunk.failure = std::current_exception();
        }
        // The values are not needed once converted: a long read holds them only chunk by chunk.
        chunk.values = {};
    }

    const Convert m_convertOne;
    const FinishChunk m_finishChunk;
    // The expected number of results, each written in its place by whichever thread converts it.
    QList<To> m_results;
    To *const m_slots;
    Values m_filling;
    qsizetype m_added = 0;
    // A deque, so that a chunk being converted keeps its place while later ones are added.
    std::deque<Chunk> m_chunks;
    // Declared last, so that it is destroyed first: it waits for the chunks that use the members above.
    StoredConversionChunks m_running;
};

} // namespace orvane
