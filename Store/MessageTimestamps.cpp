/*
 * Gets a message's creation and edit times either from its stored JSON or from a decoded message,
 * so that both forms are compared by the same rule, the one in MessageTimestamps::revisionTime().
 */
#include "Store/MessageTimestamps.h"

#include "Chat/ChatMessage.h"
#include "Store/StoredJson.h"

namespace orvane {

MessageTimestamps MessageTimestamps::fromStoredValue(const QByteArray &value)
{
    const JsonReader reader = StoredJson::parse(value);
    return MessageTimestamps{reader.timestamp(QStringLiteral("createdAt")),
                             reader.optionalTimestamp(QStringLiteral("updatedAt"))};
}

MessageTimestamps MessageTimestamps::of(const ChatMessage &message)
{
    return MessageTimestamps{message.createdAt, message.updatedAt};
}

Timestamp revisionTime(const ChatMessage &message)
{
    return MessageTimestamps::of(message).revisionTime();
}

} // namespace orvane
