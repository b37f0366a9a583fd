/*
 * Reads the claims of a JSON Web Token without ever throwing a JsonError to the caller. The text
 * is split at its dots, the first two parts are decoded to JSON objects, and the claims are then
 * picked from the second. Required claims go through JsonReader, whose errors end the parse;
 * optional ones are read straight from the object and may be absent.
 */
#include "Auth/IdToken.h"

#include "Platform/Crypto.h"
#include "Platform/Json.h"

#include <QJsonDocument>

namespace orvane {

namespace {

std::optional<QJsonObject> decodeObject(const QString &part) {
    const std::optional<QByteArray> bytes = crypto::fromBase64Url(part);
    if (!bytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    // Valid JSON is not enough: an array such as [1] parses without error but is refused here.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QStringList audienceOf(const JsonReader &claims) {
    const QJsonValue value = claims.object().value(QStringLiteral("aud"));
    // The claim may be one string or a list of them, so "aud": "a" and "aud": ["a"] both give a
    // list holding "a".
    if (value.isString())
        return {value.toString()};
    QStringList audience = claims.stringList(QStringLiteral("aud"));
    if (audience.isEmpty())
        claims.fail(QStringLiteral("aud"), QStringLiteral("expected an audience"));
    return audience;
}

// Profile claims are informative: one of an unexpected type counts as absent rather than
// making the whole token unreadable.
std::optional<QString> optionalText(const QJsonObject &claims, const QString &key) {
    const QJsonValue value = claims.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

std::optional<IdToken> IdToken::parse(const QString &jwt) {
    const QStringList parts = jwt.split(QLatin1Char('.'));
    // Empty parts are kept by split, so "a..b" counts as three and fails later, when its empty
    // payload does not parse as JSON.
    if (parts.size() != 3)
        return std::nullopt;
    const std::optional<QJsonObject> header = decodeObject(parts.at(0));
    const std::optional<QJsonObject> payload = decodeObject(parts.at(1));
    if (!header || !payload)
        return std::nullopt;
    try {
        const JsonReader claims(*payload);
        return IdToken{claims.string(QStringLiteral("iss")),
                       claims.string(QStringLiteral("sub")),
                       audienceOf(claims),
                       Timestamp::fromSecondsSince1970(claims.number(QStringLiteral("exp"))),
                       Timestamp::fromSecondsSince1970(claims.number(QStringLiteral("iat"))),
                       optionalText(*payload, QStringLiteral("nonce")),
                       optionalText(*payload, QStringLiteral("email")),
                       optionalText(*payload, QStringLiteral("name")),
                       optionalText(*payload, QStringLiteral("picture"))};
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

} // namespace orvane
