#pragma once

#include "Platform/Json.h"
#include "Platform/Timestamp.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

// The relay enrolment of one Google account on this device. An account without one counts as
// the default value: everything absent, no creation pending.
struct RelayEnrollment {
    // The relay session token: the bearer token of event polls and of the logout.
    std::optional<QString> token;
    // When the session token stops being used.
    std::optional<Timestamp> expiresAt;
    // The account's Workspace Events subscription ("subscriptions/" and an identifier).
    std::optional<QString> subscription;
    std::optional<Timestamp> subscriptionExpiresAt;
    // The relay was asked to create a subscription and whether it did is not known yet.
    bool creationPending = false;

    [[nodiscard]] QJsonObject toJson() const;
    // "creationPending" is required, the others may be absent. Throws JsonError.
    [[nodiscard]] static RelayEnrollment fromJson(const JsonReader &reader);

    friend bool operator==(const RelayEnrollment &, const RelayEnrollment &) = default;
};

} // namespace orvane
