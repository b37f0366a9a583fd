/*
 * Turns a flat list of chat messages into timeline rows, folding thread replies into a count on
 * their root's row. The constructor does this in two passes, first sorting and counting, then
 * building the rows together with an index from message id to row position. The lookups here only
 * read what it built. A revision id is drawn afresh for each snapshot constructed here, even from
 * equal messages.
 */
#include "App/AppModel/TimelineSnapshot.h"

#include <algorithm>
#include <utility>

namespace orvane {

TimelineSnapshot::TimelineSnapshot() : m_revision(QUuid::createUuid()) {}

TimelineSnapshot::TimelineSnapshot(const QList<ChatMessage> &messages, const QHash<QString, QString> &renderIDs)
    : m_revision(QUuid::createUuid()) {
    // Replies are counted before any row is made, so a reply counts wherever it stands in the
    // list. One without a thread id gives neither a row nor a count.
    QHash<QString, qint64> repliesByThread;
    QList<const ChatMessage *> topLevel;
    topLevel.reserve(messages.size());
    for (const ChatMessage &message : messages) {
        if (!message.isThreadReply)
            topLevel.append(&message);
        else if (message.threadID)
            ++repliesByThread[*message.threadID];
    }

    m_rows.reserve(topLevel.size());
    m_rowIndices.reserve(topLevel.size());
    for (const ChatMessage *message : std::as_const(topLevel)) {
        const qint64 counted = message->threadID ? repliesByThread.value(*message->threadID) : 0;
        // The larger count wins: 2 replies in the list against a stored count of 5 give 5, while 3
        // against 0 give 3.
        const qint64 replyCount = std::max(counted, message->replyCount);
        // A deleted root that still has replies stays, so its thread can be opened.
        if (message->isDeleted && replyCount == 0)
            continue;
        // The first row of a repeated id keeps the index; one lookup finds or makes its entry.
        const qsizetype known = m_rowIndices.size();
        qsizetype &index = m_rowIndices[message->id];
        if (m_rowIndices.size() != known)
            index = m_rows.size();
        m_rows.append(Row{*message, replyCount,
                          renderIDs.isEmpty() ? message->id : renderIDs.value(message->id, message->id)});
    }
}

std::optional<qsizetype> TimelineSnapshot::index(const QString &messageID) const {
    const auto found = m_rowIndices.constFind(messageID);
    if (found == m_rowIndices.constEnd())
        return std::nullopt;
    return found.value();
}

std::optional<QString> TimelineSnapshot::lastMessageID() const {
    if (m_rows.isEmpty())
        return std::nullopt;
    return m_rows.constLast().id();
}

} // namespace orvane
