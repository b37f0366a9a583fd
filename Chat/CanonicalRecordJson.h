#pragma once

#include "Chat/ChatMessage.h"
#include "Chat/Conversation.h"

#include <QByteArray>

namespace orvane {

// The canonical JSON of the records the cache stores by the hundred thousand, written field by
// field: the same bytes as canonicalJson(record.toJson()), without building the object first,
// which cost several times the writing itself.
[[nodiscard]] QByteArray canonicalJson(const ChatMessage &message);
[[nodiscard]] QByteArray canonicalJson(const Conversation &conversation);

} // namespace orvane
