/*
 * Turns a message list into timeline rows, together with an index from message id to row and reply
 * counts per thread. A full build counts the replies first and then makes the rows. Appending or
 * replacing a single message reuses those counts and keeps rows and index in step. Each successful
 * change takes a new revision, while a refused one leaves everything as it was.
 */
#include "App/AppModel/Timeline/TimelineSnapshot.h"

#include "App/AppModel/Timeline/ListHeadroom.h"

#include <algorithm>
#include <utility>

namespace orvane {

TimelineSnapshot::TimelineSnapshot() : m_revision(QUuid::createUuid()) {}

TimelineSnapshot::TimelineSnapshot(const QList<ChatMessage> &messages, const QHash<QString, QString> &renderIDs)
    : m_revision(QUuid::createUuid()) {
    // Replies may stand anywhere in the list, so all are counted before any row asks for its
    // count. The pointers refer into `messages`, which outlives them.
    QList<const ChatMessage *> topLevel;
    topLevel.reserve(messages.size());
    for (const ChatMessage &message : messages) {
        if (!message.isThreadReply)
            topLevel.append(&message);
        else if (message.threadID)
            ++m_repliesByThread[*message.threadID];
    }

    // Sends append rows to the open conversation's snapshot in place.
    m_rowIndices.reserve(capacityWithHeadroom(topLevel.size()));
    for (const ChatMessage *message : std::as_const(topLevel)) {
        const qint64 replyCount = replyCountOf(*message);
        // A deleted root that still has replies stays, so its thread can be opened.
        if (message->isDeleted && replyCount == 0)
            continue;
        // The first row of a repeated id keeps the index; one lookup finds or makes its entry.
        const qsizetype known = m_rowIndices.size();
        // `operator[]` inserts a missing id, and only then does the hash grow. With ids a, b, a,
        // the third lookup leaves the size at 2, so a keeps index 0 although its second row is
        // appended at 2.
        qsizetype &index = m_rowIndices[message->id];
        if (m_rowIndices.size() != known)
            index = m_rows.size();
        m_rows.append(Row{*message, replyCount,
                          renderIDs.isEmpty() ? message->id : renderIDs.value(message->id, message->id)});
    }
}

qint64 TimelineSnapshot::replyCountOf(const ChatMessage &message) const {
    const qint64 counted = message.threadID ? m_repliesByThread.value(*message.threadID) : 0;
    // The loaded replies may be only part of the thread: with 3 loaded and a message that reports
    // 5, the row shows 5.
    return std::max(counted, message.replyCount);
}

bool TimelineSnapshot::appendMessage(const ChatMessage &message, const QHash<QString, QString> &renderIDs) {
    if (message.isThreadReply || m_rowIndices.contains(message.id))
        return false;
    const qint64 replyCount = replyCountOf(message);
    // A deleted message without replies gets no row, as in a full build, yet the change still
    // counts as made.
    if (!message.isDeleted || replyCount != 0) {
        m_rowIndices.insert(message.id, m_rows.size());
        m_rows.append(Row{message, replyCount, renderIDs.value(message.id, message.id)});
    }
    m_revision = QUuid::createUuid();
    return true;
}

bool TimelineSnapshot::replaceMessage(const ChatMessage &previous, const ChatMessage &message,
                                      const QHash<QString, QString> &renderIDs) {
    if (previous.isThreadReply || message.isThreadReply)
        return false;
    const auto row = m_rowIndices.constFind(previous.id);
    const qint64 replyCount = replyCountOf(message);
    // Refused cases: `previous` has no row, the new message would lose its row, or its new id
    // already belongs to another row.
    if (row == m_rowIndices.cend() || (message.isDeleted && replyCount == 0) ||
        (message.id != previous.id && m_rowIndices.contains(message.id)))
        return false;
    // Copied before the erase, which invalidates `row`. Erasing before inserting also works when
    // both messages have the same id.
    const qsizetype index = row.value();
    m_rowIndices.erase(row);
    m_rowIndices.insert(message.id, index);
    m_rows.replace(index, Row{message, replyCount, renderIDs.value(message.id, message.id)});
    m_revision = QUuid::createUuid();
    return true;
}

// The copy shares its rows and hashes with this snapshot until either changes, so renewing is
// cheap even for a long timeline.
TimelineSnapshot TimelineSnapshot::renewed() const {
    TimelineSnapshot renewed = *this;
    renewed.m_revision = QUuid::createUuid();
    return renewed;
}

std::optional<qsizetype> TimelineSnapshot::index(const QString &messageID) const {
    const auto found = m_rowIndices.constFind(messageID);
    if (found == m_rowIndices.constEnd())
        return std::nullopt;
    return found.value();
}

// Names the last row, not the last message: replies and deleted messages left out of the rows are
// passed over.
std::optional<QString> TimelineSnapshot::lastMessageID() const {
    if (m_rows.isEmpty())
        return std::nullopt;
    return m_rows.constLast().id();
}

} // namespace orvane
