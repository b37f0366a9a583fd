#pragma once

#include "Auth/FormEncoding.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace orvane {

// One authorisation-code request with PKCE: what is sent to the browser, and what the code
// exchange and later refreshes need. `state`, `nonce` and `codeVerifier` are fresh random
// values for every request.
struct AuthorizationRequest {
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    QString clientID;
    std::optional<QString> clientSecret;
    QStringList scopes;
    QUrl redirectURL;
    QString responseType;
    formencoding::Fields additionalParameters;
    QString state;
    QString nonce;
    QString codeVerifier;
    QString codeChallenge;
    QString codeChallengeMethod;

    [[nodiscard]] static AuthorizationRequest make(QUrl authorizationEndpoint, QUrl tokenEndpoint, QString clientID,
                                                   std::optional<QString> clientSecret, QStringList scopes,
                                                   QUrl redirectURL, QString responseType,
                                                   formencoding::Fields additionalParameters);

    // RFC 7636: 32 random bytes in base64url give a 43-character verifier.
    [[nodiscard]] static QString makeCodeVerifier();
    // S256: base64url(SHA-256(ASCII(verifier))), without padding.
    [[nodiscard]] static QString codeChallengeS256(const QString &codeVerifier);

    // The URL the browser opens: response_type, client_id, the additional parameters,
    // redirect_uri, scope, state, nonce, code_challenge and code_challenge_method.
    [[nodiscard]] QUrl authorizationURL() const;

    // The request inside the archived session; refreshes need its token endpoint and client.
    [[nodiscard]] QJsonObject toArchiveJson() const;
    // Throws JsonError.
    [[nodiscard]] static AuthorizationRequest fromArchiveJson(const QJsonObject &object);

    // Every field; URLs by their fully encoded text, as the chat records compare them, so that a
    // request read back from its archive equals the one written.
    friend bool operator==(const AuthorizationRequest &a, const AuthorizationRequest &b);
};

} // namespace orvane
