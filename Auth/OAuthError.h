#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace orvane {

// A failure of the OAuth protocol work: the browser redirect, the code exchange or a refresh.
// Failures to reach the token endpoint or to read its answer are kinds of their own, apart
// from the OAuth error responses the endpoint gives on purpose.
class OAuthError final : public std::exception {
public:
    enum Kind {
        // The token endpoint could not be reached, or the exchange broke off or timed out.
        transport,
        // An answer with a status other than 200 that is not an OAuth error response.
        serverStatus,
        // A 200 answer that is not a readable token response.
        unreadableResponse,
        // An OAuth error response ("invalid_grant", "access_denied", …), from the token
        // endpoint or in the redirect.
        oauthResponse,
        // A refresh was needed and the state holds no refresh token.
        noRefreshToken,
        // The redirect had no code, or a state other than the request's.
        invalidRedirect,
        // The ID token of the code exchange is malformed, expired, for another client, or
        // carries another nonce.
        invalidIdToken,
        // The flow ended before a redirect arrived (its listener was cancelled).
        flowCanceled,
    };

    explicit OAuthError(Kind kind, QString code = {}, std::optional<QString> description = std::nullopt);

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The OAuth "error" value of an OAuth error response; empty for other kinds.
    [[nodiscard]] const QString &code() const { return m_code; }
    // The response's "error_description", when it gave one.
    [[nodiscard]] const std::optional<QString> &description() const { return m_description; }
    // The token endpoint was not reached or its answer could not be used.
    [[nodiscard]] bool isTransportFailure() const;
    // Names the kind and the OAuth error code; never a token or a secret.
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const OAuthError &a, const OAuthError &b) {
        return a.m_kind == b.m_kind && a.m_code == b.m_code && a.m_description == b.m_description;
    }

private:
    Kind m_kind;
    QString m_code;
    std::optional<QString> m_description;
    QByteArray m_what;
};

} // namespace orvane
