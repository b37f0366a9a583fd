#pragma once

#include "Auth/AuthError.h"
#include "Auth/AuthState.h"
#include "Auth/AuthorizationFlow.h"
#include "Auth/CredentialStore.h"
#include "Auth/GoogleOAuthConfiguration.h"
#include "Auth/OAuthEndpoints.h"
#include "Auth/OAuthTokenClient.h"
#include "Platform/CancelToken.h"
#include "Platform/OneShot.h"
#include "Platform/TaskHandle.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace orvane {

class Clock;
class HttpClient;
class LoopbackRedirectListener;
class UrlOpener;

// Connects the app's one user to their Google account: OAuth 2.0 for installed apps, with the
// consent page in the default browser and the redirect received on the loopback interface. It
// keeps the authorised session, stores it through its CredentialStore, hands out fresh access
// and ID tokens, and revokes the token at sign-out.
//
// Restore, sign-in and sign-out each start a new generation; a sign-in or refresh that finds
// the generation changed when its wait ends was overtaken and fails with AuthError::canceled,
// storing nothing. Main thread only.
class AuthService final : public QObject {
    Q_OBJECT

public:
    struct TokenPair {
        QString accessToken;
        std::optional<QString> idToken;
    };
    using PresentAuthorization = std::function<std::shared_ptr<AuthorizationFlow>(
        const AuthorizationRequest &request, AuthorizationFlow::Completion completion)>;

    static constexpr double kRevocationTimeoutSeconds = 10;
    // An ID token counts as stale this long before it expires.
    static constexpr double kIdTokenMarginSeconds = 60;

    // Touches neither the store nor the network. `http` is the process's shared client, not
    // the Google API client's.
    AuthService(std::unique_ptr<CredentialStore> store, UrlOpener &urlOpener, HttpClient &http, Clock &clock,
                OAuthEndpoints endpoints = OAuthEndpoints::google(), QObject *parent = nullptr);
    ~AuthService() override;

    // Forgets the session in memory and loads the stored one: true when it is authorised.
    // Throws AuthError::busy while a sign-in waits, AuthError::invalidArchive when the stored
    // bytes cannot be loaded or read.
    bool restoreSession();
    // Runs the browser flow and stores the new session. Throws AuthError, or CancellationError
    // when `token` was cancelled before the browser was opened or after the flow completed.
    [[nodiscard]] QCoro::Task<void> signIn(GoogleOAuthConfiguration configuration, bool includeDirectory,
                                           CancelToken token = CancelToken::none());
    // Ends a waiting sign-in with AuthError::canceled and stops its listener.
    void cancelSignIn();
    // The next token request refreshes.
    void invalidateAccessToken();
    [[nodiscard]] QCoro::Task<QString> accessToken(CancelToken token = CancelToken::none());
    [[nodiscard]] QCoro::Task<QString> idToken(CancelToken token = CancelToken::none());
    // Forgets and deletes the session, then revokes its token; never throws.
    [[nodiscard]] QCoro::Task<void> signOut();

    [[nodiscard]] bool signOutPersistenceFailed() const { return m_signOutPersistenceFailed; }
    [[nodiscard]] double signInTimeout() const { return m_signInTimeout; }
    // Seconds; a negative or non-finite value is ignored.
    void setSignInTimeout(double seconds);
    // Replaces how the browser part of the flow is started (the default opens the URL through
    // the UrlOpener and exchanges the code with the token endpoint).
    void setPresentAuthorization(PresentAuthorization present);

    [[nodiscard]] static QByteArray archive(const AuthState &state);

private:
    using SignInResult = std::variant<AuthState, AuthError>;
    struct PendingSignIn {
        QString id;
        OneShot<AuthState> continuation;
    };

    [[nodiscard]] std::shared_ptr<AuthorizationFlow> defaultPresentAuthorization(
        const AuthorizationRequest &request, AuthorizationFlow::Completion completion);
    [[nodiscard]] QCoro::Task<TokenPair> freshTokens(bool requireIDToken, CancelToken token);
    void persist(const AuthState &state);
    [[nodiscard]] static AuthError authError(const OAuthError &error);
    void resumePendingSignIn(const std::optional<QString> &id, SignInResult result);
    // Runs `resumePendingSignIn` from the main thread's event loop, if the service still
    // exists then. Callable from any thread.
    static void resumePendingSignInLater(QPointer<AuthService> service, const QString &id, SignInResult result);
    void stopListener();

    const std::unique_ptr<CredentialStore> m_store;
    std::shared_ptr<AuthState> m_state;
    QPointer<LoopbackRedirectListener> m_listener;
    qint64 m_generation = 0;
    std::optional<PendingSignIn> m_pendingSignIn;
    std::optional<QByteArray> m_persistedArchive;
    double m_signInTimeout = 300;
    PresentAuthorization m_presentAuthorization;
    bool m_signOutPersistenceFailed = false;

    UrlOpener &m_urlOpener;
    HttpClient &m_http;
    Clock &m_clock;
    const OAuthEndpoints m_endpoints;
    const std::shared_ptr<OAuthTokenClient> m_tokenClient;
};

} // namespace orvane
