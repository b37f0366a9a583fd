#pragma once

#include "Chat/ChatMessage.h"

#include <QByteArray>

namespace orvane {

// A message as the messages table holds it in its value column: the canonical JSON of its record.
class StoredMessage final {
public:
    StoredMessage() = delete;

    [[nodiscard]] static QByteArray encode(const ChatMessage &message);
    // Throws JsonError when the value is not the JSON of a message.
    [[nodiscard]] static ChatMessage decode(const QByteArray &value);
};

} // namespace orvane
