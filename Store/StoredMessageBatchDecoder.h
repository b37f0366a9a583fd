#pragma once

#include "Chat/ChatMessage.h"

#include <QByteArray>
#include <QList>

namespace orvane {

// Decodes many stored message values at once, in the order given. Decoding is pure and is most of
// the time a long conversation's read takes, so a long list is cut into chunks that threads of a
// pool of our own decode side by side. Throws what StoredMessage::decode throws for the first
// value, in list order, that does not decode.
class StoredMessageBatchDecoder final {
public:
    [[nodiscard]] static QList<ChatMessage> decode(const QList<QByteArray> &values);
};

} // namespace orvane
