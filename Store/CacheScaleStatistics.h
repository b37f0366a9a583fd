#pragma once

#include "Platform/Json.h"

#include <QJsonObject>
#include <QList>

namespace orvane {

// The size and shape of one account's cache, as a synthetic workspace of the same shape needs it.
struct CacheScaleStatistics {
    qint64 conversationCount = 0;
    qint64 messageCount = 0;
    qint64 recent90DayMessageCount = 0;
    // One count per conversation (stored ones and those that only messages name), ascending.
    QList<qint64> conversationMessageCounts;
    qint64 threadCount = 0;
    qint64 attachmentMessageCount = 0;
    qint64 linkMessageCount = 0;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static CacheScaleStatistics fromJson(const JsonReader &reader);

    friend bool operator==(const CacheScaleStatistics &, const CacheScaleStatistics &) = default;
};

} // namespace orvane
