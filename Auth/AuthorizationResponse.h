#pragma once

#include "Auth/AuthorizationRequest.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

// The redirect that answered an authorisation request, with that request.
struct AuthorizationResponse {
    AuthorizationRequest request;
    QString authorizationCode;
    // The scopes the user granted, when the redirect names them.
    std::optional<QString> scope;

    [[nodiscard]] QJsonObject toArchiveJson() const;
    // Throws JsonError.
    [[nodiscard]] static AuthorizationResponse fromArchiveJson(const QJsonObject &object);

    friend bool operator==(const AuthorizationResponse &, const AuthorizationResponse &) = default;
};

} // namespace orvane
