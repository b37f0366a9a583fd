#pragma once

#include "Auth/AuthorizationResponse.h"
#include "Auth/OAuthError.h"
#include "Auth/TokenResponse.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvane {

// An authorised session: the sign-in that made it, the latest tokens, and whether the token
// endpoint has since refused it. It is archived as versioned JSON and kept only in the
// keychain; its bytes are deterministic, so an unchanged state archives to the same bytes.
struct AuthState {
    AuthorizationResponse lastAuthorizationResponse;
    std::optional<TokenResponse> lastTokenResponse;
    // The OAuth error response of a refused refresh; present only then.
    std::optional<OAuthError> authorizationError;
    std::optional<QString> scope;
    std::optional<QString> refreshToken;
    // A refresh was forced and has not happened yet.
    bool needsTokenRefresh = false;

    static constexpr int kArchiveVersion = 1;

    [[nodiscard]] static AuthState fromCodeExchange(AuthorizationResponse authorization, TokenResponse tokens);

    // No recorded authorisation error, and at least one of an access, ID or refresh token.
    [[nodiscard]] bool isAuthorized() const;
    // Takes the tokens of a refresh; a response without a refresh token keeps the old one.
    void update(const TokenResponse &tokens);
    // Records a refresh the token endpoint refused; the state is no longer authorised.
    void recordAuthorizationError(const OAuthError &error);

    [[nodiscard]] QByteArray archive() const;
    // Nothing unless `bytes` are an archive of this format and version.
    [[nodiscard]] static std::optional<AuthState> unarchive(const QByteArray &bytes);

    friend bool operator==(const AuthState &, const AuthState &) = default;
};

} // namespace orvane
