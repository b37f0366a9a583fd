/*
 * Holds one Google session: it restores it from the credential store, signs in through the browser
 * and a loopback listener, hands out fresh tokens and signs out. A set m_listener means a sign-in
 * is running, and restoring, signing in and token requests then refuse as busy. Restoring, signing
 * in and signing out each advance m_generation, and work that waited compares it afterwards to
 * notice that its session is stale. The state lives in m_state, with the bytes last stored in
 * m_persistedArchive to spare needless writes.
 */
#include "Auth/AuthService.h"

#include "Auth/AuthScopes.h"
#include "Auth/FormEncoding.h"
#include "Auth/IdToken.h"
#include "Auth/LoopbackRedirectListener.h"
#include "Platform/Clock.h"
#include "Platform/HttpClient.h"
#include "Platform/UrlOpener.h"
#include "Platform/Uuid.h"

#include <QCoreApplication>

#include <cmath>

namespace orvane {

AuthService::AuthService(std::unique_ptr<CredentialStore> store, UrlOpener &urlOpener, HttpClient &http, Clock &clock,
                         OAuthEndpoints endpoints, QObject *parent)
    : QObject(parent),
      m_store(std::move(store)),
      m_presentAuthorization([this](const AuthorizationRequest &request, AuthorizationFlow::Completion completion) {
          // Only captures `this` here and looks at the other members when a sign-in calls it, so
          // it does not depend on the order in which they are set up.
          return defaultPresentAuthorization(request, std::move(completion));
      }),
      m_urlOpener(urlOpener),
      m_http(http),
      m_clock(clock),
      m_endpoints(std::move(endpoints)),
      m_tokenClient(std::make_shared<OAuthTokenClient>(http, clock)) {}

AuthService::~AuthService() {
    stopListener();
}

bool AuthService::restoreSession() {
    if (m_listener)
        throw AuthError(AuthError::busy);
    // The old session is dropped before the store is read, so a failure below leaves the service
    // signed out, and token requests still waiting end as canceled.
    ++m_generation;
    m_state.reset();
    m_persistedArchive.reset();
    std::optional<QByteArray> bytes;
    try {
        bytes = m_store->load();
    } catch (const std::exception &) {
        throw AuthError(AuthError::invalidArchive);
    }
    if (!bytes)
        return false;
    std::optional<AuthState> state = AuthState::unarchive(*bytes);
    if (!state)
        throw AuthError(AuthError::invalidArchive);
    // An unauthorised or unreadable item stays where it is: the next sign-in replaces it and
    // the next sign-out deletes it.
    if (!state->isAuthorized())
        return false;
    // Shared, because a token refresh keeps its own reference while it waits and a sign-out may
    // reset this member meanwhile.
    m_state = std::make_shared<AuthState>(std::move(*state));
    m_persistedArchive = bytes;
    return true;
}

QCoro::Task<void> AuthService::signIn(GoogleOAuthConfiguration configuration, bool includeDirectory, CancelToken token) {
    if (m_listener)
        throw AuthError(AuthError::busy);
    // Token requests of the earlier session that are still waiting become stale here, but m_state
    // itself stays until the new session has been saved.
    ++m_generation;
    token.throwIfCancelled();

    auto *listener = new LoopbackRedirectListener(this);
    const std::optional<QUrl> redirectURL = listener->start();
    if (!redirectURL) {
        delete listener;
        throw AuthError(AuthError::authorization);
    }
    m_listener = listener;
    const qint64 generation = m_generation;

    const AuthorizationRequest request = AuthorizationRequest::make(
        m_endpoints.authorizationEndpoint, m_endpoints.tokenEndpoint, configuration.clientID, configuration.clientSecret,
        AuthScopes::scopes(includeDirectory), *redirectURL, QStringLiteral("code"),
        {{QStringLiteral("access_type"), QStringLiteral("offline")}, {QStringLiteral("prompt"), QStringLiteral("consent")}});
    // Ties the timeout, the cancellation and the flow's answer to this attempt. One that arrives
    // late, after another attempt has begun, no longer matches and is dropped.
    const QString id = newUuidString();

    // Cut to whole nanoseconds: 0.1234567891 becomes 0.123456789.
    const double timeoutSeconds = std::trunc(m_signInTimeout * 1e9) / 1e9;
    TaskHandle timeout = TaskHandle::start(
        [self = QPointer(this), id, timeoutSeconds, &clock = m_clock](CancelToken sleepToken) -> QCoro::Task<void> {
            co_await clock.sleep(timeoutSeconds, sleepToken);
            if (self)
                self->resumePendingSignIn(id, AuthError(AuthError::canceled));
        });

    std::optional<AuthState> authorized;
    std::exception_ptr failure;
    try {
        token.throwIfCancelled();
        OneShot<AuthState> continuation;
        // Must be in place before the flow is presented, since a result that finds nothing pending
        // is thrown away.
        m_pendingSignIn = PendingSignIn{id, continuation};
        // Cancelling the caller's task ends the wait like the Cancel button does.
        CancelRegistration onCancel(token, [self = QPointer(this), id] {
            resumePendingSignInLater(self, id, AuthError(AuthError::canceled));
        });
        std::shared_ptr<AuthorizationFlow> flow = m_presentAuthorization(
            request, [self = QPointer(this), id](std::optional<AuthState> state, std::optional<OAuthError>) {
                // Why the flow failed is not shown to the user: every failure reads the same.
                SignInResult result = AuthError(AuthError::authorization);
                if (state && state->isAuthorized())
                    result = std::move(*state);
                resumePendingSignInLater(self, id, std::move(result));
            });
        listener->setCurrentFlow(std::move(flow));
        authorized = co_await continuation;
    } catch (...) {
        failure = std::current_exception();
    }

    // Reached after success and failure alike, because the exception was kept rather than let
    // through, so the timer and the listener never outlast the attempt.
    timeout.cancel();
    listener->cancel();
    listener->deleteLater();
    // A cancel may already have cleared the member, and a newer sign-in may have put its own
    // listener there, which must not be forgotten.
    if (m_listener == listener)
        m_listener = nullptr;

    if (failure)
        std::rethrow_exception(failure);
    // A sign-out or a newer attempt came between the browser and here: this result is stale.
    if (m_generation != generation)
        throw AuthError(AuthError::canceled);
    token.throwIfCancelled();
    const QByteArray bytes = archive(*authorized);
    // Saved before it is adopted: if the store throws, the caller gets that error and the earlier
    // m_state stays as it was.
    m_store->save(bytes);
    m_state = std::make_shared<AuthState>(std::move(*authorized));
    m_persistedArchive = bytes;
}

void AuthService::cancelSignIn() {
    // Without an id this matches whichever attempt is pending; with none pending it does nothing.
    resumePendingSignIn(std::nullopt, AuthError(AuthError::canceled));
    stopListener();
}

void AuthService::invalidateAccessToken() {
    // Only marks the state; the refresh itself happens at the next token request.
    if (m_state)
        m_state->needsTokenRefresh = true;
}

QCoro::Task<QString> AuthService::accessToken(CancelToken token) {
    const TokenPair tokens = co_await freshTokens(false, std::move(token));
    co_return tokens.accessToken;
}

QCoro::Task<QString> AuthService::idToken(CancelToken token) {
    const TokenPair tokens = co_await freshTokens(true, std::move(token));
    if (!tokens.idToken)
        throw AuthError(AuthError::authorization);
    const std::optional<IdToken> parsed = IdToken::parse(*tokens.idToken);
    // Checked again after the refresh, this time without a margin: a token that expires at this
    // very moment is refused.
    if (!parsed || parsed->expiresAt <= m_clock.wallNow())
        throw AuthError(AuthError::authorization);
    co_return *tokens.idToken;
}

QCoro::Task<void> AuthService::signOut() {
    // Advanced first, so that a sign-in or refresh still waiting cannot bring the session back
    // once it resumes.
    ++m_generation;
    resumePendingSignIn(std::nullopt, AuthError(AuthError::canceled));
    stopListener();
    m_persistedArchive.reset();
    std::optional<QString> revocable;
    if (m_state) {
        // Read before the state is dropped. The refresh token is preferred, and the access token
        // stands in when there is none.
        revocable = m_state->refreshToken;
        if (!revocable && m_state->lastTokenResponse)
            revocable = m_state->lastTokenResponse->accessToken;
    }
    m_state.reset();
    try {
        m_store->remove();
        m_signOutPersistenceFailed = false;
    } catch (const std::exception &) {
        // A failed removal is recorded rather than thrown, so the sign-out still goes on to revoke
        // the token.
        m_signOutPersistenceFailed = true;
    }
    if (!revocable)
        co_return;

    HttpRequest request;
    request.method = "POST";
    request.url = m_endpoints.revocationEndpoint;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = formencoding::encode({{QStringLiteral("token"), *revocable}});
    request.timeoutSeconds = kRevocationTimeoutSeconds;
    // The session is gone whatever the server says; nothing of `this` is touched after the wait.
    HttpClient &http = m_http;
    try {
        co_await http.send(std::move(request), CancelToken::none());
    } catch (const std::exception &) {
    }
}

void AuthService::setSignInTimeout(double seconds) {
    // NaN, infinite and negative values are ignored and the earlier timeout stays; zero is
    // accepted.
    if (std::isfinite(seconds) && seconds >= 0)
        m_signInTimeout = seconds;
}

void AuthService::setPresentAuthorization(PresentAuthorization present) {
    m_presentAuthorization = std::move(present);
}

QByteArray AuthService::archive(const AuthState &state) {
    return state.archive();
}

std::shared_ptr<AuthorizationFlow> AuthService::defaultPresentAuthorization(const AuthorizationRequest &request,
                                                                            AuthorizationFlow::Completion completion) {
    std::shared_ptr<AuthorizationFlow> flow = AuthorizationFlow::create(
        request,
        [client = m_tokenClient](AuthorizationRequest codeRequest, QString code, CancelToken token) {
            return client->exchangeCode(std::move(codeRequest), std::move(code), std::move(token));
        },
        std::move(completion));
    m_urlOpener.open(request.authorizationURL());
    return flow;
}

QCoro::Task<AuthService::TokenPair> AuthService::freshTokens(bool requireIDToken, CancelToken token) {
    if (m_listener)
        throw AuthError(AuthError::busy);
    if (!m_state || !m_state->isAuthorized())
        throw AuthError(AuthError::noSession);
    const std::shared_ptr<AuthState> state = m_state;
    if (requireIDToken) {
        std::optional<IdToken> parsed;
        if (state->lastTokenResponse && state->lastTokenResponse->idToken)
            parsed = IdToken::parse(*state->lastTokenResponse->idToken);
        // A missing or unreadable ID token counts as expired, and so does one that ends within the
        // margin or exactly at its edge.
        if (!parsed || parsed->expiresAt <= m_clock.wallNow().addingSeconds(kIdTokenMarginSeconds))
            state->needsTokenRefresh = true;
    }
    // Compared after the wait and before persist(): otherwise a refresh that ends after a sign-out
    // would write the removed session back to the store.
    const qint64 generation = m_generation;

    std::optional<OAuthTokenClient::FreshTokens> tokens;
    std::exception_ptr failure;
    try {
        tokens = co_await m_tokenClient->performWithFreshTokens(state);
    } catch (const OAuthError &error) {
        failure = std::make_exception_ptr(authError(error));
    } catch (const CancellationError &) {
        failure = std::current_exception();
    } catch (...) {
        // Whatever else breaks a refresh ends it as a refusal does, and the state is still stored.
        failure = std::make_exception_ptr(AuthError(AuthError::authorization));
    }
    // A reply without an access token is a failure too. Each catch above sets `failure`, so both
    // pointers are known to be set at the return below.
    if (tokens && !tokens->accessToken)
        failure = std::make_exception_ptr(AuthError(AuthError::authorization));

    // A restore, sign-in or sign-out came meanwhile: these tokens belong to another session.
    if (m_generation != generation)
        throw AuthError(AuthError::canceled);
    // Also after a failure: a refused refresh has made the state unauthorised, and that is kept.
    persist(*state);
    // Checked only after storing, so that tokens already renewed are kept even when the caller has
    // given up.
    token.throwIfCancelled();
    if (failure)
        std::rethrow_exception(failure);
    co_return TokenPair{*tokens->accessToken, tokens->idToken};
}

void AuthService::persist(const AuthState &state) {
    const QByteArray bytes = archive(state);
    // An unchanged state costs no write. A failing save is not passed on, since the tokens in
    // memory still serve the caller.
    if (m_persistedArchive == bytes)
        return;
    try {
        m_store->save(bytes);
        m_persistedArchive = bytes;
    } catch (const std::exception &) {
        // Written again at the next token request.
        m_persistedArchive.reset();
    }
}

AuthError AuthService::authError(const OAuthError &error) {
    // Only a transport failure tells the user to try again; every other error reads as a refused
    // authorization.
    return error.isTransportFailure() ? AuthError(AuthError::network) : AuthError(AuthError::authorization);
}

void AuthService::resumePendingSignIn(const std::optional<QString> &id, SignInResult result) {
    if (!m_pendingSignIn || (id && *id != m_pendingSignIn->id))
        return;
    // Emptied before the continuation is resumed, so a second result, such as a timeout after a
    // cancel, finds nothing pending and the wait ends only once.
    const OneShot<AuthState> continuation = std::exchange(m_pendingSignIn, std::nullopt)->continuation;
    if (AuthState *state = std::get_if<AuthState>(&result))
        continuation.resume(std::move(*state));
    else
        continuation.fail(std::make_exception_ptr(std::get<AuthError>(result)));
}

void AuthService::resumePendingSignInLater(QPointer<AuthService> service, const QString &id, SignInResult result) {
    // Posted through the application object, which outlives the service; the pointer is only
    // looked at on the main thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self = std::move(service), id, result = std::move(result)]() mutable {
            if (self)
                self->resumePendingSignIn(id, std::move(result));
        },
        Qt::QueuedConnection);
}

void AuthService::stopListener() {
    if (m_listener) {
        // Cancelled but not deleted here: signIn() keeps its own pointer to the listener and
        // deletes it when its wait is over.
        m_listener->cancel();
        m_listener = nullptr;
    }
}

} // namespace orvane
