#pragma once

#include "Platform/Json.h"
#include "Relay/RelayEnrollment.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

namespace orvane {

// The one device record of a relay origin, shared by every account that uses the origin.
struct RelayDevice {
    // A random UUID, lower case.
    QString id;
    // The P-256 signing key's private scalar, 32 bytes.
    QByteArray privateKey;
    // By the subject (the ID token's "sub") of each enrolled account.
    QMap<QString, RelayEnrollment> accounts;

    [[nodiscard]] QJsonObject toJson() const;
    // Every member is required; "privateKey" is standard Base64 with padding. Throws JsonError.
    [[nodiscard]] static RelayDevice fromJson(const JsonReader &reader);

    friend bool operator==(const RelayDevice &, const RelayDevice &) = default;
};

} // namespace orvane
