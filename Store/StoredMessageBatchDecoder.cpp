#include "Store/StoredMessageBatchDecoder.h"

#include "Store/StoredMessage.h"

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <exception>
#include <numeric>
#include <vector>

namespace orvane {

namespace {

// Below this, handing work to other threads costs more than it saves.
constexpr qsizetype kChunkValues = 512;

// Its own pool, so that decoding never waits behind (or holds up) other users of the global one.
// A core is left to the thread that waits for the chunks. Never destroyed, so that a read at exit
// cannot meet a pool already torn down.
QThreadPool &decodingPool()
{
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 4));
        return made;
    }();
    return *pool;
}

} // namespace

QList<ChatMessage> StoredMessageBatchDecoder::decode(const QList<QByteArray> &values)
{
    QList<ChatMessage> messages(values.size());
    // Detached once here: the chunks write through it side by side.
    ChatMessage *const decoded = messages.data();
    const qsizetype chunkCount = (values.size() + kChunkValues - 1) / kChunkValues;
    std::vector<std::exception_ptr> failures(static_cast<size_t>(chunkCount));
    const auto decodeChunk = [&](qsizetype chunk) {
        const qsizetype end = std::min(values.size(), (chunk + 1) * kChunkValues);
        try {
            for (qsizetype i = chunk * kChunkValues; i < end; ++i) {
                decoded[i] = StoredMessage::decode(values.at(i));
            }
        } catch (...) {
            failures[static_cast<size_t>(chunk)] = std::current_exception();
        }
    };
    if (chunkCount <= 1) {
        for (qsizetype chunk = 0; chunk < chunkCount; ++chunk) {
            decodeChunk(chunk);
        }
    } else {
        std::vector<qsizetype> chunks(static_cast<size_t>(chunkCount));
        std::iota(chunks.begin(), chunks.end(), 0);
        QtConcurrent::blockingMap(&decodingPool(), chunks, decodeChunk);
    }
    for (const std::exception_ptr &failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    return messages;
}

} // namespace orvane
