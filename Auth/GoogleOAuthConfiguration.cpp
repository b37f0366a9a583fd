/*
 * Turns the client file's JSON into a configuration and back. Raw bytes and parsed objects take
 * the same path through read(), and on either one a JsonError comes out as
 * AuthError::configuration.
 */
#include "Auth/GoogleOAuthConfiguration.h"

#include "Auth/AuthError.h"
#include "Platform/Json.h"
#include "Platform/Text.h"

namespace orvane {

namespace {

const QString kInstalled = QStringLiteral("installed");
const QString kClientID = QStringLiteral("client_id");
const QString kClientSecret = QStringLiteral("client_secret");

GoogleOAuthConfiguration read(const JsonReader &top) {
    const JsonReader installed = top.reader(kInstalled);
    GoogleOAuthConfiguration configuration{installed.string(kClientID), installed.optionalString(kClientSecret)};
    // Trimming serves this test only: an ID of three spaces is refused, while one with a trailing
    // space is stored with it.
    if (text::trimmed(configuration.clientID).isEmpty())
        throw AuthError(AuthError::configuration);
    return configuration;
}

} // namespace

GoogleOAuthConfiguration GoogleOAuthConfiguration::fromJson(const QJsonObject &object) {
    try {
        return read(JsonReader(object));
    } catch (const JsonError &) {
        // The reader's message names keys of a file that may hold a secret: drop it.
        throw AuthError(AuthError::configuration);
    }
}

GoogleOAuthConfiguration GoogleOAuthConfiguration::decode(const QByteArray &json) {
    try {
        return read(JsonReader::parse(json));
    } catch (const JsonError &) {
        throw AuthError(AuthError::configuration);
    }
}

QJsonObject GoogleOAuthConfiguration::toJson() const {
    QJsonObject installed{{kClientID, clientID}};
    insertOptional(installed, kClientSecret, clientSecret);
    // The client goes back under the key read() looks in, so fromJson accepts this object.
    return QJsonObject{{kInstalled, installed}};
}

} // namespace orvane
