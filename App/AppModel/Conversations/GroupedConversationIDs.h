#pragma once

#include "Chat/Conversation.h"
#include "Platform/BackgroundWork.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

namespace orvane {

// The ids of a long conversation list picked out and grouped by a small key: the sidebar's
// sections, the sweep's awaited conversations first. Copying 100,000 ids touches 100,000 texts
// scattered over the heap, longer than a frame on one thread, so the groups are worked out and
// the ids copied in chunks on several threads.
class GroupedConversationIDs final {
public:
    // Lists at least twice this long are split into chunks.
    static constexpr qsizetype kChunk = 16'384;
    // A conversation left out of every group.
    static constexpr qint8 kLeftOut = -1;

    // Each conversation's group, from `groupOf(conversation)`: 0 to `groupCount` - 1, or kLeftOut.
    // `groupOf` is asked from several threads at once. The list must outlive this and stay as it is.
    template <typename GroupOf>
    GroupedConversationIDs(const QList<Conversation> &conversations, int groupCount, const GroupOf &groupOf);

    // Whether the list is in activity order already, newest first (ties in any order).
    [[nodiscard]] bool newestFirst() const { return m_newestFirst; }

    // The ids of groups `first` to `last`, group by group, each group in list order or, given
    // `order` (every position of the list once), in that order.
    [[nodiscard]] QStringList ids(int first, int last, const std::vector<quint32> *order = nullptr) const;

    // The list's positions ordered by activity, newest first, ties in list order.
    [[nodiscard]] static std::vector<quint32> positionsByActivity(const QList<Conversation> &conversations);

private:
    // [begin, end) of chunk `chunk` of `count` elements split into `chunks`.
    [[nodiscard]] static qsizetype chunkStart(qsizetype count, qsizetype chunks, qsizetype chunk) {
        return count * chunk / chunks;
    }
    [[nodiscard]] static qsizetype chunkCount(qsizetype count) {
        return count < 2 * kChunk ? 1 : std::clamp<qsizetype>(count / kChunk, 1, qsizetype(QThread::idealThreadCount()));
    }
    // Runs `work(chunk)` for each of `chunks` chunks, on this thread and on idle pool threads.
    template <typename Work>
    static void forEachChunk(qsizetype chunks, const Work &work) {
        inParallelChunks(chunks, 1, [&](qsizetype first, qsizetype last) {
            for (qsizetype chunk = first; chunk < last; ++chunk)
                work(chunk);
        });
    }
    // The ids of groups `first` to `last` of the positions `at(0)` to `at(count - 1)`.
    template <typename At>
    [[nodiscard]] QStringList idsInOrder(qsizetype count, const At &at, int first, int last) const;

    const QList<Conversation> &m_conversations;
    int m_groupCount;
    std::vector<qint8> m_groups;
    bool m_newestFirst = true;
};

template <typename GroupOf>
GroupedConversationIDs::GroupedConversationIDs(const QList<Conversation> &conversations, int groupCount,
                                               const GroupOf &groupOf)
    : m_conversations(conversations), m_groupCount(groupCount), m_groups(std::size_t(conversations.size())) {
    const qsizetype count = conversations.size();
    const qsizetype chunks = chunkCount(count);
    // Whether each chunk is newest first within itself; the chunks' ends are compared after.
    std::vector<char> sortedChunks(std::size_t(chunks), 1);
    const Conversation *records = conversations.constData();
    forEachChunk(chunks, [&](qsizetype chunk) {
        const qsizetype begin = chunkStart(count, chunks, chunk);
        const qsizetype end = chunkStart(count, chunks, chunk + 1);
        bool sorted = true;
        for (qsizetype i = begin; i < end; ++i) {
            m_groups[std::size_t(i)] = qint8(groupOf(records[i]));
            if (i > begin && records[i].lastActivity > records[i - 1].lastActivity)
                sorted = false;
        }
        sortedChunks[std::size_t(chunk)] = sorted;
    });
    for (qsizetype chunk = 0; chunk < chunks && m_newestFirst; ++chunk) {
        const qsizetype begin = chunkStart(count, chunks, chunk);
        m_newestFirst = sortedChunks[std::size_t(chunk)] &&
                        (chunk == 0 || !(records[begin].lastActivity > records[begin - 1].lastActivity));
    }
}

template <typename At>
QStringList GroupedConversationIDs::idsInOrder(qsizetype count, const At &at, int first, int last) const {
    const qsizetype chunks = chunkCount(count);
    const std::size_t groups = std::size_t(m_groupCount);
    const auto wanted = [&](qint8 group) { return group >= first && group <= last; };
    // Where each chunk's ids of each group go: the groups one after another, and within a group
    // the chunks in order.
    std::vector<qsizetype> starts(std::size_t(chunks) * groups, 0);
    for (qsizetype chunk = 0; chunk < chunks; ++chunk) {
        qsizetype *counted = &starts[std::size_t(chunk) * groups];
        for (qsizetype i = chunkStart(count, chunks, chunk); i < chunkStart(count, chunks, chunk + 1); ++i) {
            if (const qint8 group = m_groups[at(i)]; wanted(group))
                ++counted[std::size_t(group)];
        }
    }
    qsizetype total = 0;
    for (std::size_t group = 0; group < groups; ++group) {
        for (qsizetype chunk = 0; chunk < chunks; ++chunk)
            total += std::exchange(starts[std::size_t(chunk) * groups + group], total);
    }
    QStringList ids(total);
    QString *written = ids.data();
    const Conversation *records = m_conversations.constData();
    forEachChunk(chunks, [&](qsizetype chunk) {
        qsizetype *next = &starts[std::size_t(chunk) * groups];
        for (qsizetype i = chunkStart(count, chunks, chunk); i < chunkStart(count, chunks, chunk + 1); ++i) {
            const std::size_t position = at(i);
            if (const qint8 group = m_groups[position]; wanted(group))
                written[next[std::size_t(group)]++] = records[position].id;
        }
    });
    return ids;
}

} // namespace orvane
