#pragma once

#include "Auth/AuthState.h"
#include "Auth/AuthorizationRequest.h"
#include "Auth/TokenResponse.h"
#include "Platform/CancelToken.h"
#include "Platform/SharedTask.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace orvane {

class Clock;
class HttpClient;

// The client side of the token endpoint: the authorisation-code exchange and refreshes. Every
// failure is an OAuthError; not reaching the endpoint, a status other than 200 that is no OAuth
// error response, and an unreadable answer are transport failures, apart from the OAuth error
// responses the endpoint gives on purpose.
//
// The ID token of the code exchange is checked for its nonce, audience, issuer and expiry, but
// its signature is not: it comes straight from the token endpoint over TLS checked against the
// endpoint's host, which OpenID Connect accepts in place of the signature check, and checking
// it would need Google's signing keys fetched at run time.
//
// Main thread only.
class OAuthTokenClient final {
public:
    struct FreshTokens {
        std::optional<QString> accessToken;
        std::optional<QString> idToken;
    };

    // How long before its expiry an access token counts as stale.
    static constexpr double kExpiryMarginSeconds = 60;
    static constexpr double kTimeoutSeconds = 60;

    OAuthTokenClient(HttpClient &http, Clock &clock);
    ~OAuthTokenClient();
    OAuthTokenClient(const OAuthTokenClient &) = delete;
    OAuthTokenClient &operator=(const OAuthTokenClient &) = delete;

    [[nodiscard]] QCoro::Task<TokenResponse> exchangeCode(AuthorizationRequest request, QString code, CancelToken token);
    [[nodiscard]] QCoro::Task<TokenResponse> refresh(AuthState state, CancelToken token);

    // The state's tokens, refreshed first when a refresh was forced or the access token expires
    // within the margin. Concurrent calls for one state share one refresh, which updates the
    // state: with the new tokens, or with the OAuth error that refused it.
    [[nodiscard]] QCoro::Task<FreshTokens> performWithFreshTokens(std::shared_ptr<AuthState> state);

private:
    [[nodiscard]] QCoro::Task<TokenResponse> post(QUrl endpoint, QByteArray body, QString grantType, CancelToken token);

    HttpClient &m_http;
    Clock &m_clock;
    std::weak_ptr<AuthState> m_refreshingState;
    SharedTask<void> m_refresh;
};

} // namespace orvane
