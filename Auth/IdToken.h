#pragma once

#include "Platform/Timestamp.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// The claims of an OpenID Connect ID token (a JSON Web Token). Parsing reads the payload only;
// the signature is not checked here (see OAuthTokenClient for why that is sound).
struct IdToken {
    QString issuer;
    QString subject;
    QStringList audience;
    Timestamp expiresAt;
    Timestamp issuedAt;
    std::optional<QString> nonce;
    std::optional<QString> email;
    std::optional<QString> name;
    std::optional<QString> picture;

    // Nothing unless the text is three base64url parts whose first two are JSON objects and
    // the payload holds the required claims "iss", "sub", "aud", "exp" and "iat".
    [[nodiscard]] static std::optional<IdToken> parse(const QString &jwt);

    friend bool operator==(const IdToken &, const IdToken &) = default;
};

} // namespace orvane
