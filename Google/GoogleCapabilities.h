#pragma once

#include "Chat/ChatMessage.h"
#include "Chat/Conversation.h"
#include "Google/GoogleNotificationSettings.h"
#include "Chat/MessageReaction.h"
#include "Platform/CancelToken.h"
#include "Platform/Timestamp.h"

#include <QList>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace orvane {

// What only a Google account offers beyond ChatService: activity and read state, names made
// from members, resolved senders, notification settings and the user's own reactions. The model
// reaches it through ChatService::googleExtensions(), which the other back ends leave empty; the
// object lives as long as its service. Failures are ChatError values or CancellationError.
class GoogleCapabilities {
public:
    virtual ~GoogleCapabilities() = default;

    // A copy of `conversation` whose lastActivity, newestRootAt and unread follow its newest
    // messages and the user's read time on the server.
    virtual QCoro::Task<Conversation> refreshActivity(Conversation conversation, CancelToken token) = 0;
    // A direct message or group conversation with a placeholder title named, counted and given
    // avatar members from its members; anything else unchanged.
    virtual QCoro::Task<Conversation> resolveParticipants(Conversation conversation, CancelToken token) = 0;
    // The messages with the sender names and photos that could be resolved; never fails, and
    // gives the messages back unchanged once `token` is cancelled.
    virtual QCoro::Task<QList<ChatMessage>> resolveSenders(QList<ChatMessage> messages, CancelToken token) = 0;
    virtual QCoro::Task<GoogleNotificationSettings> notificationSettings(QString spaceID, CancelToken token) = 0;
    // The user's last read time in the space; nothing when the server names none.
    virtual QCoro::Task<std::optional<Timestamp>> lastReadTime(QString spaceID, CancelToken token) = 0;
    // The user's own reactions on a message, one per emoji, each with its emoji and ownReactionName.
    virtual QCoro::Task<QList<MessageReaction>> ownReactions(QString messageName, CancelToken token) = 0;
};

} // namespace orvane
