/*
 * Converts a relay event to and from a flat JSON object whose member names are the same in both
 * directions.
 */
#include "Relay/RelayEvent.h"

#include <QJsonArray>

namespace orvane {

QJsonObject RelayEvent::toJson() const {
    return QJsonObject{{QStringLiteral("sequence"), sequence},
                       {QStringLiteral("type"), type},
                       {QStringLiteral("resourceNames"), QJsonArray::fromStringList(resourceNames)},
                       {QStringLiteral("subscription"), subscription},
                       {QStringLiteral("eventID"), eventID},
                       {QStringLiteral("timestamp"), timestamp},
                       {QStringLiteral("receivedAt"), receivedAt},
                       {QStringLiteral("expiresAt"), expiresAt}};
}

RelayEvent RelayEvent::fromJson(const JsonReader &reader) {
    // Filled by position, so this order must follow the member declarations in the struct. Several
    // neighbours share a type, such as subscription, eventID and timestamp, or receivedAt and
    // expiresAt, and a mix-up there would compile unnoticed.
    return {reader.integer(QStringLiteral("sequence")),
            reader.string(QStringLiteral("type")),
            reader.stringList(QStringLiteral("resourceNames")),
            reader.string(QStringLiteral("subscription")),
            reader.string(QStringLiteral("eventID")),
            reader.string(QStringLiteral("timestamp")),
            reader.number(QStringLiteral("receivedAt")),
            reader.number(QStringLiteral("expiresAt"))};
}

} // namespace orvane
