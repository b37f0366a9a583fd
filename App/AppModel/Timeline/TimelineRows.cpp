#include "App/AppModel/Timeline/TimelineRows.h"

#include <utility>

namespace orvane {

bool TimelineRows::sharesRow(const TimelineRows &other, qsizetype index) const {
    if (index < 0 || index >= m_size || index >= other.m_size)
        return false;
    const qsizetype chunk = index / kChunkSize;
    return m_chunks.at(chunk).constData() == other.m_chunks.at(chunk).constData();
}

void TimelineRows::append(TimelineRow row) {
    if (m_size % kChunkSize == 0) {
        // A full chunk's room is reserved up front, so that appending never moves its rows.
        QList<TimelineRow> chunk;
        chunk.reserve(kChunkSize);
        m_chunks.append(std::move(chunk));
    }
    m_chunks.last().append(std::move(row));
    ++m_size;
}

void TimelineRows::replace(qsizetype index, TimelineRow row) {
    Q_ASSERT(index >= 0 && index < m_size);
    m_chunks[index / kChunkSize][index % kChunkSize] = std::move(row);
}

} // namespace orvane
