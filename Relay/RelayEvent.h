#pragma once

#include "Platform/Json.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace orvane {

// One Workspace event as the relay hands it out. It names what changed, never its content.
struct RelayEvent {
    // Position in the relay's stream for this device.
    qint64 sequence = 0;
    // The Workspace event type, e.g. "google.workspace.chat.message.v1.created".
    QString type;
    // The spaces, messages or memberships the event concerns.
    QStringList resourceNames;
    // The Workspace Events subscription that produced it.
    QString subscription;
    QString eventID;
    QString timestamp;
    // Milliseconds since 1970 when the relay received it.
    double receivedAt = 0;
    double expiresAt = 0;

    [[nodiscard]] QJsonObject toJson() const;
    // Every member is required; others are ignored. Throws JsonError.
    [[nodiscard]] static RelayEvent fromJson(const JsonReader &reader);

    friend bool operator==(const RelayEvent &, const RelayEvent &) = default;
};

} // namespace orvane
