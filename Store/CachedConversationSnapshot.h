#pragma once

#include "Chat/ChatDraft.h"
#include "Chat/ChatMessage.h"

#include <QList>

#include <optional>

namespace orvane {

// What a conversation or thread shows the moment it is selected, read in one go from the cache.
struct CachedConversationSnapshot {
    std::optional<ChatDraft> draft;
    // Empty unless the lease is valid.
    QList<ChatMessage> messages;
    bool hasValidLease = false;
    // The messages are only the newest of the place, read for the first screen; the older ones
    // are left to a later read of its messages.
    bool olderMessagesLeft = false;
};

} // namespace orvane
