/*
 * Converts a set of conversation, message and thread counts to a JSON object and back. Both
 * directions spell out the same key names, so a renamed or added field must change in both for
 * written data to be readable.
 */
#include "Store/CacheScaleStatistics.h"

#include <QJsonArray>

namespace orvane {

QJsonObject CacheScaleStatistics::toJson() const
{
    QJsonArray counts;
    // The counts keep their order, and an empty list is written as an empty array.
    for (const qint64 count : conversationMessageCounts) {
        counts.append(count);
    }
    return {{QStringLiteral("conversationCount"), conversationCount},
            {QStringLiteral("messageCount"), messageCount},
            {QStringLiteral("recent90DayMessageCount"), recent90DayMessageCount},
            {QStringLiteral("conversationMessageCounts"), counts},
            {QStringLiteral("threadCount"), threadCount},
            {QStringLiteral("attachmentMessageCount"), attachmentMessageCount},
            {QStringLiteral("linkMessageCount"), linkMessageCount}};
}

CacheScaleStatistics CacheScaleStatistics::fromJson(const JsonReader &reader)
{
    CacheScaleStatistics statistics;
    statistics.conversationCount = reader.integer(QStringLiteral("conversationCount"));
    statistics.messageCount = reader.integer(QStringLiteral("messageCount"));
    statistics.recent90DayMessageCount = reader.integer(QStringLiteral("recent90DayMessageCount"));
    const QString countsKey = QStringLiteral("conversationMessageCounts");
    const QJsonArray counts = reader.array(countsKey);
    for (qsizetype index = 0; index < counts.size(); ++index) {
        // Elements are checked one by one so that an error can name its position: for [5, "x"] it
        // is reported at conversationMessageCounts[1].
        const std::optional<qint64> count = jsonInteger(counts.at(index));
        if (!count) {
            // The code below reads the count without another test, so it relies on fail not
            // returning.
            reader.fail(countsKey + QStringLiteral("[%1]").arg(index), QStringLiteral("expected an integer"));
        }
        statistics.conversationMessageCounts.append(*count);
    }
    statistics.threadCount = reader.integer(QStringLiteral("threadCount"));
    statistics.attachmentMessageCount = reader.integer(QStringLiteral("attachmentMessageCount"));
    statistics.linkMessageCount = reader.integer(QStringLiteral("linkMessageCount"));
    return statistics;
}

} // namespace orvane
