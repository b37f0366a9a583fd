/*
 * Converts a poll's answer to and from a JSON object under the same four member names, leaving
 * each event to RelayEvent.
 */
#include "Relay/RelayBatch.h"

#include <QJsonArray>

namespace orvane {

QJsonObject RelayBatch::toJson() const {
    QJsonArray eventObjects;
    for (const RelayEvent &event : events)
        eventObjects.append(event.toJson());
    return QJsonObject{{QStringLiteral("cursor"), cursor},
                       {QStringLiteral("gap"), gap},
                       {QStringLiteral("more"), more},
                       {QStringLiteral("events"), eventObjects}};
}

RelayBatch RelayBatch::fromJson(const JsonReader &reader) {
    // Filled by position: `gap` and `more` are both bool, so swapping them would still compile.
    return {reader.integer(QStringLiteral("cursor")), reader.boolean(QStringLiteral("gap")),
            reader.boolean(QStringLiteral("more")),
            reader.list<RelayEvent>(QStringLiteral("events"), &RelayEvent::fromJson)};
}

} // namespace orvane
