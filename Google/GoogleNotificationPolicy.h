#pragma once

#include "Chat/ChatMessage.h"
#include "Chat/Conversation.h"
#include "Google/GoogleNotificationContext.h"
#include "Google/GoogleNotificationSettings.h"
#include "Platform/Timestamp.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace orvane {

// Whether an incoming message would alert under the user's own Google Chat settings, and the
// name checks applied before a notification is posted or opened. Pure; safe on any thread.
class GoogleNotificationPolicy final {
public:
    GoogleNotificationPolicy() = delete;

    // Only fresh, confirmed, unread messages of others in an unmuted conversation alert, and
    // only as far as the conversation's level allows. `settings` is absent when they could not
    // be fetched, which never alerts.
    [[nodiscard]] static bool shouldNotify(const ChatMessage &message, Conversation::Kind kind,
                                           const std::optional<GoogleNotificationSettings> &settings,
                                           const GoogleNotificationContext &context, Timestamp now);

    // True when `messageName` is "spaces/<id>/messages/<message id>" of the conversation
    // "spaces/<id>", both ids being safe segments.
    [[nodiscard]] static bool isMessageName(const QString &messageName, const QString &spaceName);

    // A non-empty path segment other than "." and "..", without "?", "#", a backslash, white
    // space, line breaks or control and format characters.
    [[nodiscard]] static bool isSafeIdentifier(QStringView segment);
};

} // namespace orvane
