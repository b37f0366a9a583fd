/*
 * Turns a chat message into canonical JSON bytes and back, reading through the same parser as the
 * stored objects.
 */
#include "Store/StoredMessage.h"

#include "Chat/CanonicalRecordJson.h"
#include "Store/StoredJson.h"

namespace orvane {

QByteArray StoredMessage::encode(const ChatMessage &message)
{
    return canonicalJson(message);
}

ChatMessage StoredMessage::decode(const QByteArray &value)
{
    return ChatMessage::fromJson(StoredJson::parse(value));
}

} // namespace orvane
