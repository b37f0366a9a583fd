#pragma once

#include "Platform/Timestamp.h"

#include <QByteArray>

#include <optional>

namespace orvane {

struct ChatMessage;

// The two times of a message that decide which of two copies is newer. Read on their own from a
// stored message, so that comparing does not decode the whole record.
struct MessageTimestamps {
    Timestamp createdAt;
    std::optional<Timestamp> updatedAt;

    // Reads the keys "createdAt" and "updatedAt" of a stored message's JSON; throws JsonError
    // when "createdAt" is missing or either is not a number.
    [[nodiscard]] static MessageTimestamps fromStoredValue(const QByteArray &value);
    [[nodiscard]] static MessageTimestamps of(const ChatMessage &message);

    // When this copy was last changed: the edit time when there is one, else the creation time.
    [[nodiscard]] Timestamp revisionTime() const { return updatedAt.value_or(createdAt); }
};

// The revision time of a message: when two copies meet, the strictly later one wins.
[[nodiscard]] Timestamp revisionTime(const ChatMessage &message);

} // namespace orvane
