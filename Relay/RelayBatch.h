#pragma once

#include "Platform/Json.h"
#include "Relay/RelayEvent.h"

#include <QJsonObject>
#include <QList>

namespace orvane {

// The answer to one event poll.
struct RelayBatch {
    // The position to send with the next poll; live sync keeps it in the account's cache.
    qint64 cursor = 0;
    // Events were lost between the cursor sent and this batch.
    bool gap = false;
    // Further events are waiting.
    bool more = false;
    // In the relay's order.
    QList<RelayEvent> events;

    [[nodiscard]] QJsonObject toJson() const;
    // Every member is required; others are ignored. Throws JsonError.
    [[nodiscard]] static RelayBatch fromJson(const JsonReader &reader);

    friend bool operator==(const RelayBatch &, const RelayBatch &) = default;
};

} // namespace orvane
