/*
 * Converts an authorization response to and from its archive JSON, in which the request is nested
 * as an object written and read by its own type.
 */
#include "Auth/AuthorizationResponse.h"

#include "Platform/Json.h"

namespace orvane {

QJsonObject AuthorizationResponse::toArchiveJson() const {
    QJsonObject object{{QStringLiteral("request"), request.toArchiveJson()},
                       {QStringLiteral("authorizationCode"), authorizationCode}};
    insertOptional(object, QStringLiteral("scope"), scope);
    return object;
}

AuthorizationResponse AuthorizationResponse::fromArchiveJson(const QJsonObject &object) {
    const JsonReader reader(object);
    // The braces fill the struct by position, so these values must stay in the order its fields
    // are declared.
    return AuthorizationResponse{AuthorizationRequest::fromArchiveJson(reader.reader(QStringLiteral("request")).object()),
                                 reader.string(QStringLiteral("authorizationCode")),
                                 reader.optionalString(QStringLiteral("scope"))};
}

} // namespace orvane
