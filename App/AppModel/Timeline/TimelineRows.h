#pragma once

#include "Chat/ChatMessage.h"

#include <QList>
#include <QString>

#include <iterator>

namespace orvane {

// One row of the timeline: a top-level message and what the view shows beside it.
struct TimelineRow {
    ChatMessage message;
    qint64 replyCount = 0;
    // Stays the same while an optimistic message is swapped for the confirmed one; views that
    // must keep a row across that swap key it by this, not by `id()`.
    QString renderID;

    [[nodiscard]] const QString &id() const { return message.id; }

    friend bool operator==(const TimelineRow &a, const TimelineRow &b) = default;
};

// The timeline's rows, held in shared chunks. The open conversation's rows are shared with the
// view that shows them, and a send appends to them: a single list would then copy every row of a
// long conversation, while here only the chunk that changes is copied.
class TimelineRows final {
public:
    // Rows per chunk: small enough to copy within a frame, large enough that the chunk list stays short.
    static constexpr qsizetype kChunkSize = 1024;

    class const_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = TimelineRow;
        using difference_type = qsizetype;
        using pointer = const TimelineRow *;
        using reference = const TimelineRow &;

        const_iterator() = default;
        const_iterator(const TimelineRows *rows, qsizetype index) : m_rows(rows), m_index(index) {}

        reference operator*() const { return m_rows->at(m_index); }
        pointer operator->() const { return &m_rows->at(m_index); }
        const_iterator &operator++() { ++m_index; return *this; }
        const_iterator operator++(int) { const_iterator was = *this; ++m_index; return was; }
        const_iterator &operator--() { --m_index; return *this; }
        const_iterator operator--(int) { const_iterator was = *this; --m_index; return was; }
        friend bool operator==(const const_iterator &a, const const_iterator &b) = default;

    private:
        const TimelineRows *m_rows = nullptr;
        qsizetype m_index = 0;
    };
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    [[nodiscard]] qsizetype size() const { return m_size; }
    [[nodiscard]] bool isEmpty() const { return m_size == 0; }

    [[nodiscard]] const TimelineRow &at(qsizetype index) const {
        Q_ASSERT(index >= 0 && index < m_size);
        return m_chunks.at(index / kChunkSize).at(index % kChunkSize);
    }
    [[nodiscard]] const TimelineRow &operator[](qsizetype index) const { return at(index); }
    [[nodiscard]] const TimelineRow &first() const { return at(0); }
    [[nodiscard]] const TimelineRow &last() const { return at(m_size - 1); }
    [[nodiscard]] const TimelineRow &constFirst() const { return first(); }
    [[nodiscard]] const TimelineRow &constLast() const { return last(); }

    [[nodiscard]] const_iterator begin() const { return {this, 0}; }
    [[nodiscard]] const_iterator end() const { return {this, m_size}; }
    [[nodiscard]] const_iterator cbegin() const { return begin(); }
    [[nodiscard]] const_iterator cend() const { return end(); }
    [[nodiscard]] const_reverse_iterator crbegin() const { return const_reverse_iterator(end()); }
    [[nodiscard]] const_reverse_iterator crend() const { return const_reverse_iterator(begin()); }

    // Whether row `index` of both is the same row in memory, and so certainly equal: true for the
    // rows that neither changed since one was copied from the other.
    [[nodiscard]] bool sharesRow(const TimelineRows &other, qsizetype index) const;

    void append(TimelineRow row);
    void replace(qsizetype index, TimelineRow row);

    // Every chunk but the last is full, so equal rows are held in equal chunk lists.
    friend bool operator==(const TimelineRows &a, const TimelineRows &b) { return a.m_chunks == b.m_chunks; }

private:
    QList<QList<TimelineRow>> m_chunks;
    qsizetype m_size = 0;
};

} // namespace orvane
