#pragma once

#include "App/AppModel/Timeline/TimelineRows.h"
#include "Chat/ChatMessage.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace orvane {

// The rows the timeline shows for one message list: top-level messages in the given order, thread
// replies folded into their thread's reply count, deleted messages without replies left out. A
// new revision for every build, so a view can tell a rebuild from the snapshot it already has.
class TimelineSnapshot final {
public:
    using Row = TimelineRow;

    // The snapshot of no messages.
    TimelineSnapshot();
    // `messages` oldest first; `renderIDs` maps message ids to the render ids of sends the server
    // confirmed under a new id.
    TimelineSnapshot(const QList<ChatMessage> &messages, const QHash<QString, QString> &renderIDs);

    [[nodiscard]] const QUuid &revision() const { return m_revision; }
    [[nodiscard]] const TimelineRows &rows() const { return m_rows; }
    // Message id to the index of the first row that carries it.
    [[nodiscard]] const QHash<QString, qsizetype> &rowIndices() const { return m_rowIndices; }

    [[nodiscard]] std::optional<qsizetype> index(const QString &messageID) const;
    // The same rows under a new revision: what a build from the same input gives.
    [[nodiscard]] TimelineSnapshot renewed() const;
    [[nodiscard]] std::optional<QString> lastMessageID() const;

    // Brings the snapshot to what a build of its message list would give after one change, in
    // time proportional to the change, under a new revision. Both take message lists whose ids
    // are unique, and return false, changing nothing, for a change they cannot make in place (a
    // thread reply, a row that would appear or go); the caller then builds the snapshot anew.
    // `message` was appended to the list.
    bool appendMessage(const ChatMessage &message, const QHash<QString, QString> &renderIDs);
    // `message` took the place of `previous`.
    bool replaceMessage(const ChatMessage &previous, const ChatMessage &message,
                        const QHash<QString, QString> &renderIDs);

private:
    [[nodiscard]] qint64 replyCountOf(const ChatMessage &message) const;

    QUuid m_revision;
    TimelineRows m_rows;
    QHash<QString, qsizetype> m_rowIndices;
    // Replies counted per thread id, kept for the in-place changes.
    QHash<QString, qint64> m_repliesByThread;
};

} // namespace orvane
