/*
 * Threads one linked list per run length through the array of backtick runs, so a lookup visits
 * only runs of the length asked for.
 */
#include "App/Timeline/Text/BacktickRuns.h"

namespace orvane {

void BacktickRuns::reset(QStringView text) {
    m_text = text;
    m_read = false;
}

qsizetype BacktickRuns::next(qsizetype from, qsizetype length) {
    if (!m_read)
        read();
    // The table ends at the longest run found, so no run has this length.
    if (length >= qsizetype(m_nextOfLength.size()))
        return -1;
    // By reference: runs passed here stay passed for later calls.
    qsizetype &run = m_nextOfLength[std::size_t(length)];
    while (run >= 0 && m_runs[std::size_t(run)].start < from)
        run = m_runs[std::size_t(run)].nextOfLength;
    return run >= 0 ? m_runs[std::size_t(run)].start : -1;
}

void BacktickRuns::read() {
    m_read = true;
    m_runs.clear();
    qsizetype longest = 0;
    for (qsizetype at = m_text.indexOf(u'`'); at >= 0; at = m_text.indexOf(u'`', at)) {
        const qsizetype start = at;
        while (at < m_text.size() && m_text[at] == u'`')
            ++at;
        m_runs.push_back({start, at - start, -1});
        longest = std::max(longest, at - start);
    }
    // Backwards, so that each length ends up with its first run.
    m_nextOfLength.assign(std::size_t(longest + 1), -1);
    for (qsizetype index = qsizetype(m_runs.size()) - 1; index >= 0; --index) {
        qsizetype &first = m_nextOfLength[std::size_t(m_runs[std::size_t(index)].length)];
        // With lengths 1, 2, 1, run 2 heads list 1 first; then run 0 links to it and becomes the
        // head.
        m_runs[std::size_t(index)].nextOfLength = first;
        first = index;
    }
}

} // namespace orvane
