#pragma once

#include "Platform/Timestamp.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

// One answer of the token endpoint, to a code exchange or a refresh.
struct TokenResponse {
    std::optional<QString> accessToken;
    std::optional<Timestamp> accessTokenExpirationDate;
    std::optional<QString> tokenType;
    std::optional<QString> idToken;
    std::optional<QString> refreshToken;
    std::optional<QString> scope;
    // The grant of the request that produced it: "authorization_code" or "refresh_token".
    QString grantType;
    // The answer's other members, kept as they came.
    QJsonObject additionalParameters;

    // Reads the JSON body of a 200 answer received at `receivedAt`; "expires_in" counts from
    // then. Throws OAuthError::unreadableResponse when a known member has the wrong type.
    [[nodiscard]] static TokenResponse fromServerJson(const QJsonObject &body, const QString &grantType,
                                                      Timestamp receivedAt);

    [[nodiscard]] QJsonObject toArchiveJson() const;
    // Throws JsonError.
    [[nodiscard]] static TokenResponse fromArchiveJson(const QJsonObject &object);

    friend bool operator==(const TokenResponse &, const TokenResponse &) = default;
};

} // namespace orvane
