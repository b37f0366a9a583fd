#pragma once

#include "App/AppModel/Conversations/ConversationEdits.h"
#include "Chat/Conversation.h"

#include <QList>

#include <optional>
#include <vector>

namespace orvane {

// The number of conversations marked unread, kept across the list's changes: after edits of single
// conversations in place only those are looked at again, instead of the whole list (100,000
// conversations at the largest scale) on each edit. Main thread only.
class UnreadConversationCount final {
public:
    // The unread conversations of `conversations`, the list `edits` counts the changes of.
    [[nodiscard]] qint64 count(const QList<Conversation> &conversations, const ConversationEdits &edits);

private:
    std::vector<bool> m_unread;
    qint64 m_count = 0;
    std::optional<quint64> m_countedVersion;
};

} // namespace orvane
