/*
 * Waits for one browser redirect, checks it against the request, trades its code for tokens and
 * reports the result through the completion. Control runs from resumeWithRedirect to exchangeCode
 * to finish, and refusals and cancel go to finish directly. The stored completion doubles as the
 * "still open" flag: once finish has taken it, later redirects, cancellations and exchange results
 * have no effect.
 */
#include "Auth/AuthorizationFlow.h"

#include <QUrlQuery>

namespace orvane {

namespace {

bool sameEndpoint(const QUrl &a, const QUrl &b) {
    // Query and fragment are left out, since the redirect carries its answer in the query. QUrl
    // gives port -1 when none is written, so an address without a port differs from one that
    // spells out port 80.
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port() && a.path() == b.path();
}

// A parameter that appears once; a repeated one makes the redirect unusable.
std::optional<QString> single(const QUrlQuery &query, const QString &name, bool &repeated) {
    const QStringList values = query.allQueryItemValues(name, QUrl::FullyDecoded);
    if (values.size() > 1)
        repeated = true;
    // With no value the result is empty and the flag stays as it was; with two, the result is also
    // empty but the flag is set. Callers need the flag to tell the two apart.
    if (values.size() != 1)
        return std::nullopt;
    return values.constFirst();
}

} // namespace

std::shared_ptr<AuthorizationFlow> AuthorizationFlow::create(AuthorizationRequest request, CodeExchange exchange,
                                                             Completion completion) {
    return std::shared_ptr<AuthorizationFlow>(
        new AuthorizationFlow(std::move(request), std::move(exchange), std::move(completion)));
}

AuthorizationFlow::AuthorizationFlow(AuthorizationRequest request, CodeExchange exchange, Completion completion)
    : m_request(std::move(request)), m_exchange(std::move(exchange)), m_completion(std::move(completion)) {}

AuthorizationFlow::RedirectOutcome AuthorizationFlow::resumeWithRedirect(const QUrl &url) {
    if (m_redirectReceived || !m_completion || !sameEndpoint(url, m_request.redirectURL))
        return RedirectOutcome::notRedirect;
    // Set before the checks, so a refused redirect also uses up the flow and a second one gets
    // notRedirect.
    m_redirectReceived = true;

    const QUrlQuery query(url);
    bool repeated = false;
    // All four parameters are read before any is judged, so a duplicate of any of them refuses the
    // redirect.
    const std::optional<QString> state = single(query, QStringLiteral("state"), repeated);
    const std::optional<QString> error = single(query, QStringLiteral("error"), repeated);
    const std::optional<QString> code = single(query, QStringLiteral("code"), repeated);
    const std::optional<QString> scope = single(query, QStringLiteral("scope"), repeated);
    // The state ties the redirect to this request: anything else may have been sent to the
    // listener by another page or program.
    if (repeated || state != m_request.state) {
        finish(std::nullopt, OAuthError(OAuthError::invalidRedirect));
        return RedirectOutcome::refused;
    }
    if (error) {
        // The error is believed only after the state has matched. A repeated description is merely
        // dropped, because the flag is not tested again.
        finish(std::nullopt, OAuthError(OAuthError::oauthResponse, *error,
                                        single(query, QStringLiteral("error_description"), repeated)));
        return RedirectOutcome::refused;
    }
    if (!code || code->isEmpty()) {
        finish(std::nullopt, OAuthError(OAuthError::invalidRedirect));
        return RedirectOutcome::refused;
    }
    // The task is not awaited: a QCoro task starts at once and carries on after its handle is
    // dropped. The outcome arrives through the completion.
    exchangeCode(*code, scope);
    return RedirectOutcome::accepted;
}

void AuthorizationFlow::cancel() {
    m_cancel.cancel();
    // This takes the completion, so when the cancelled exchange ends later, its own call to finish
    // does nothing.
    finish(std::nullopt, OAuthError(OAuthError::flowCanceled));
}

QCoro::Task<> AuthorizationFlow::exchangeCode(QString code, std::optional<QString> scope) {
    // Keeps the flow alive until the exchange ends, whoever drops it meanwhile.
    const std::shared_ptr<AuthorizationFlow> self = shared_from_this();
    std::optional<OAuthError> failure;
    std::optional<TokenResponse> tokens;
    try {
        tokens = co_await m_exchange(m_request, code, m_cancel);
    } catch (const OAuthError &error) {
        failure = error;
    } catch (const CancellationError &) {
        failure = OAuthError(OAuthError::flowCanceled);
    }
    if (failure) {
        finish(std::nullopt, failure);
        co_return;
    }
    AuthState state = AuthState::fromCodeExchange(AuthorizationResponse{m_request, code, scope}, *tokens);
    finish(std::move(state), std::nullopt);
}

void AuthorizationFlow::finish(std::optional<AuthState> state, std::optional<OAuthError> error) {
    // The completion is emptied before it is called, so a completion that calls cancel on this
    // flow cannot run a second time.
    Completion completion = std::exchange(m_completion, nullptr);
    if (completion)
        completion(std::move(state), std::move(error));
}

} // namespace orvane
