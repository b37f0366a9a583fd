#include "App/AppModel/Conversations/UnreadConversationCount.h"

namespace orvane {

qint64 UnreadConversationCount::count(const QList<Conversation> &conversations, const ConversationEdits &edits) {
    const std::optional<std::vector<qsizetype>> edited =
        m_countedVersion && m_unread.size() == std::size_t(conversations.size())
            ? edits.positionsEditedSince(*m_countedVersion)
            : std::nullopt;
    m_countedVersion = edits.version();
    if (edited) {
        for (const qsizetype position : *edited) {
            const bool unread = conversations.at(position).unread;
            if (unread != m_unread[std::size_t(position)]) {
                m_unread[std::size_t(position)] = unread;
                m_count += unread ? 1 : -1;
            }
        }
        return m_count;
    }
    m_unread.assign(std::size_t(conversations.size()), false);
    m_count = 0;
    for (qsizetype position = 0; position < conversations.size(); ++position) {
        if (conversations.at(position).unread) {
            m_unread[std::size_t(position)] = true;
            ++m_count;
        }
    }
    return m_count;
}

} // namespace orvane
