// Marking the selected conversation read while its newest messages are in front of the user.

#include "App/AppModel/AppModel.h"

namespace orvane {

void AppModel::markVisibleConversationRead() {
    if (!m_isViewingLatestMessages || !m_selectedID)
        return;
    const TimelineRows &rows = m_timeline.rows();
    // Walks back from the end of the timeline past unconfirmed rows: after a confirmed row at
    // 10:00 and an unconfirmed one at 10:05, the mark is 10:00. With no confirmed row, nothing is
    // marked.
    for (auto row = rows.crbegin(); row != rows.crend(); ++row) {
        if (row->message.delivery == ChatMessage::Delivery::confirmed) {
            markReadIfVisible(*m_selectedID, row->message.createdAt);
            return;
        }
    }
}

void AppModel::markReadIfVisible(const QString &conversationID, Timestamp readThrough) {
    if (m_selectedID != conversationID)
        return;
    if (m_palette || m_searchVisible || m_meetingSheet || m_newDMSheet || m_joinSheet || m_composerHelp)
        return;
    if (!isApplicationActive() || !service || !repository)
        return;
    const std::optional<qsizetype> position = conversationPosition(conversationID);
    if (!position)
        return;
    const qsizetype index = *position;
    const Timestamp marked = locallyReadThrough.value(conversationID, Timestamp::distantPast());
    // insert replaces the stored mark, so taking the maximum keeps an earlier readThrough from
    // moving it back.
    locallyReadThrough.insert(conversationID, std::max(marked, readThrough));
    const Conversation &listed = m_conversations.at(index);
    // The conversation stays unread when its newest root is later than what was read: root at
    // 10:05, read through 10:00.
    if (listed.unread && !(readThrough < listed.newestRootAt.value_or(listed.lastActivity)))
        editConversation(index, [](Conversation &listed) { listed.unread = false; });
    markRead(conversationID);
}

} // namespace orvane
