#pragma once

#include "Chat/ChatMessage.h"

#include <QtGlobal>

namespace orvane {

// A message older than the disk window, held in memory only.
struct TransientMessage {
    ChatMessage message;
    // The access generation of the message's space under which it was fetched.
    qint64 accessGeneration = 0;
    // Larger means more recently made or replaced; no two entries share a value.
    quint64 receivedOrder = 0;

    friend bool operator==(const TransientMessage &, const TransientMessage &) = default;
};

} // namespace orvane
