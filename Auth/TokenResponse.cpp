/*
 * Turns a token endpoint's JSON answer into a TokenResponse and moves that record to and from the
 * JSON it is archived as. Server JSON uses snake_case keys and a relative lifetime, the archive
 * uses camelCase keys and an absolute expiry, so neither reader can take the other's format.
 * Server members pass through two typed readers, which treat a missing or null member as absent
 * and throw on a wrong type.
 */
#include "Auth/TokenResponse.h"

#include "Auth/OAuthError.h"
#include "Platform/Json.h"

#include <cmath>

namespace orvane {

namespace {

const QString kAccessToken = QStringLiteral("access_token");
const QString kExpiresIn = QStringLiteral("expires_in");
const QString kTokenType = QStringLiteral("token_type");
const QString kIdToken = QStringLiteral("id_token");
const QString kRefreshToken = QStringLiteral("refresh_token");
const QString kScope = QStringLiteral("scope");

// An empty string counts as present and comes back as an empty QString, not as nullopt.
std::optional<QString> serverText(const QJsonObject &body, const QString &key) {
    const QJsonValue value = body.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw OAuthError(OAuthError::unreadableResponse);
    return value.toString();
}

// Seconds as a JSON number, or as a numeric string as some servers send it.
std::optional<double> serverSeconds(const QJsonObject &body, const QString &key) {
    const QJsonValue value = body.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    bool ok = value.isDouble();
    // A value that is neither number nor string gives an empty string here, which fails to parse,
    // so true or an object is refused below. "3599" parses to 3599.0.
    const double seconds = ok ? value.toDouble() : value.toString().toDouble(&ok);
    // Text such as "inf" or "nan" can parse successfully, so the finite check is needed to keep
    // the expiry date meaningful.
    if (!ok || !std::isfinite(seconds))
        throw OAuthError(OAuthError::unreadableResponse);
    return seconds;
}

} // namespace

TokenResponse TokenResponse::fromServerJson(const QJsonObject &body, const QString &grantType, Timestamp receivedAt) {
    TokenResponse response;
    response.accessToken = serverText(body, kAccessToken);
    // Without expires_in the expiry stays unset instead of defaulting to the time of receipt.
    if (const std::optional<double> expiresIn = serverSeconds(body, kExpiresIn))
        response.accessTokenExpirationDate = receivedAt.addingSeconds(*expiresIn);
    response.tokenType = serverText(body, kTokenType);
    response.idToken = serverText(body, kIdToken);
    response.refreshToken = serverText(body, kRefreshToken);
    response.scope = serverText(body, kScope);
    response.grantType = grantType;
    response.additionalParameters = body;
    // The whole body was copied first, so taking out the six known keys leaves just the extras. A
    // known member sent as null is dropped here too.
    for (const QString &key : {kAccessToken, kExpiresIn, kTokenType, kIdToken, kRefreshToken, kScope})
        response.additionalParameters.remove(key);
    return response;
}

QJsonObject TokenResponse::toArchiveJson() const {
    QJsonObject object{{QStringLiteral("grantType"), grantType},
                       {QStringLiteral("additionalParameters"), additionalParameters}};
    insertOptional(object, QStringLiteral("accessToken"), accessToken);
    insertOptional(object, QStringLiteral("accessTokenExpirationDate"), accessTokenExpirationDate);
    insertOptional(object, QStringLiteral("tokenType"), tokenType);
    insertOptional(object, QStringLiteral("idToken"), idToken);
    insertOptional(object, QStringLiteral("refreshToken"), refreshToken);
    insertOptional(object, QStringLiteral("scope"), scope);
    return object;
}

TokenResponse TokenResponse::fromArchiveJson(const QJsonObject &object) {
    const JsonReader reader(object);
    // The values fill the struct by position and must follow its declaration order. Swapping two
    // optional strings would still compile and would put one token in the other's place.
    return TokenResponse{reader.optionalString(QStringLiteral("accessToken")),
                         reader.optionalTimestamp(QStringLiteral("accessTokenExpirationDate")),
                         reader.optionalString(QStringLiteral("tokenType")),
                         reader.optionalString(QStringLiteral("idToken")),
                         reader.optionalString(QStringLiteral("refreshToken")),
                         reader.optionalString(QStringLiteral("scope")),
                         reader.string(QStringLiteral("grantType")),
                         reader.reader(QStringLiteral("additionalParameters")).object()};
}

} // namespace orvane
