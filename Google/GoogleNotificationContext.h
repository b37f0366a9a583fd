#pragma once

#include <optional>

namespace orvane {

// What only the caller knows about one incoming message when it asks whether to alert.
struct GoogleNotificationContext {
    // The user turned notifications on in the application.
    bool enabled = false;
    // The message arrived through a verified live-update event.
    bool verifiedLiveEvent = false;
    // The message came with an initial load, not as a new arrival.
    bool bootstrap = false;
    // Read according to the conversation's read state; absent without a read state.
    std::optional<bool> isRead;
    // Absent when the caller cannot tell.
    std::optional<bool> mentionsCaller;
    std::optional<bool> followsThread;
};

} // namespace orvane
