#pragma once

#include "Auth/AuthState.h"
#include "Auth/AuthorizationRequest.h"
#include "Auth/OAuthError.h"
#include "Auth/TokenResponse.h"
#include "Platform/CancelToken.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// The part of a sign-in that happens outside the app: the browser was sent to the request's
// authorisation URL, and this flow waits for the redirect, checks it and exchanges its code.
// The completion runs exactly once: with an authorised state, or with an error.
class AuthorizationFlow final : public std::enable_shared_from_this<AuthorizationFlow> {
public:
    using Completion = std::function<void(std::optional<AuthState> state, std::optional<OAuthError> error)>;
    // Exchanges an authorisation code at the token endpoint; throws OAuthError or
    // CancellationError.
    using CodeExchange =
        std::function<QCoro::Task<TokenResponse>(AuthorizationRequest request, QString code, CancelToken cancel)>;

    enum class RedirectOutcome {
        // Not the redirect address, or the flow has already finished.
        notRedirect,
        // The redirect, but with an error, a wrong state or no code: the flow failed.
        refused,
        // The redirect with a code: the exchange has started.
        accepted,
    };

    [[nodiscard]] static std::shared_ptr<AuthorizationFlow> create(AuthorizationRequest request, CodeExchange exchange,
                                                                   Completion completion);

    [[nodiscard]] const AuthorizationRequest &request() const { return m_request; }

    // Takes a request that reached the redirect listener.
    RedirectOutcome resumeWithRedirect(const QUrl &url);
    // Fails the flow with OAuthError::flowCanceled and stops a running exchange.
    void cancel();

private:
    AuthorizationFlow(AuthorizationRequest request, CodeExchange exchange, Completion completion);
    QCoro::Task<> exchangeCode(QString code, std::optional<QString> scope);
    void finish(std::optional<AuthState> state, std::optional<OAuthError> error);

    AuthorizationRequest m_request;
    CodeExchange m_exchange;
    Completion m_completion;
    CancelToken m_cancel;
    bool m_redirectReceived = false;
};

} // namespace orvane
