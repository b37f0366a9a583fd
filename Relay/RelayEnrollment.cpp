/*
 * Converts one account's enrolment to and from JSON, leaving the optional members to the shared
 * JSON helpers.
 */
#include "Relay/RelayEnrollment.h"

namespace orvane {

QJsonObject RelayEnrollment::toJson() const {
    // Written even when false, because fromJson requires it.
    QJsonObject object{{QStringLiteral("creationPending"), creationPending}};
    insertOptional(object, QStringLiteral("token"), token);
    insertOptional(object, QStringLiteral("expiresAt"), expiresAt);
    insertOptional(object, QStringLiteral("subscription"), subscription);
    insertOptional(object, QStringLiteral("subscriptionExpiresAt"), subscriptionExpiresAt);
    return object;
}

RelayEnrollment RelayEnrollment::fromJson(const JsonReader &reader) {
    // The values fill the struct by position: token and subscription share a type, so swapping
    // them would still compile.
    return {reader.optionalString(QStringLiteral("token")), reader.optionalTimestamp(QStringLiteral("expiresAt")),
            reader.optionalString(QStringLiteral("subscription")),
            reader.optionalTimestamp(QStringLiteral("subscriptionExpiresAt")),
            reader.boolean(QStringLiteral("creationPending"))};
}

} // namespace orvane
