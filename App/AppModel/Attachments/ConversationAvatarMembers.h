#pragma once

#include "Chat/ChatMember.h"
#include "Chat/ChatMessage.h"
#include "Chat/Conversation.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// The people a conversation's avatar shows: the latest writers first (one for a direct message,
// up to four otherwise), else its members. The user is left out except in a space.
[[nodiscard]] QList<ChatMember> conversationAvatarMembers(const QList<ChatMessage> &messages,
                                                          const QList<ChatMember> &members,
                                                          const std::optional<QString> &ownID, Conversation::Kind kind);

} // namespace orvane
