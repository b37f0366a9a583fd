/*
 * Drives `AuthService` through sign-in, restore, token refresh and sign-out against a local HTTPS
 * server, an in-memory keychain and a clock that moves when a test advances it. A typical test
 * starts `signIn`, reads state, nonce and redirect address from the URL handed to the opener,
 * queues the token answer, then plays the browser. Results are checked in three places: what the
 * task returns or throws, which requests the server recorded, and what the keychain holds. The
 * sign-in must be started before the answer is built, because the nonce is read from the opened
 * URL.
 */
#include "Auth/AuthScopes.h"
#include "Auth/AuthService.h"
#include "Auth/KeychainCredentialStore.h"
#include "Platform/AsyncSleep.h"
#include "Platform/HttpClient.h"
#include "Platform/InMemoryKeychain.h"
#include "Platform/VirtualClock.h"

#include "AuthTestSupport.h"
#include "support/HttpsTestServer.h"
#include "support/RecordingUrlOpener.h"
#include "support/TestNetwork.h"

#include <QJsonDocument>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace orvane;
using authtest::browse;
using authtest::Started;
using Response = HttpsTestServer::Response;
using Operation = InMemoryKeychain::Operation;

namespace {

const QString kService = "com.tamsel.orvane.oauth";
const QString kAccount = "prendal-session";
const Timestamp kStart = Timestamp::fromSecondsSince1970(1'700'000'000);
// The `+`, `/` and `=` are there for the encoding checks: a form body that carried them raw would
// be read back as a different token.
const QString kRefreshToken = "1//refresh+/=";

// Members are destroyed in reverse order of declaration, so `auth`, declared last, goes first,
// while the clock, server, network, HTTP client and opener it was built with still exist. Keep it
// last when adding members. The keychain is a shared pointer because the tests inspect the same
// store that the service writes to.
class AuthServiceTest : public ::testing::Test {
protected:
    AuthServiceTest() {
        network.route(server);
        auth = std::make_unique<AuthService>(
            std::make_unique<KeychainCredentialStore>(KeychainItem(kService, kAccount, keychain)), opener, http, clock);
    }

    // The query of the authorisation URL the browser was last sent to.
    [[nodiscard]] QUrlQuery authorization() const {
        // `constLast` needs a non-empty list, so a sign-in must have opened the browser before
        // this is called. After several sign-ins it describes the latest attempt.
        return QUrlQuery(opener.openedUrls().constLast());
    }
    // Full decoding undoes the percent-escapes, so a nested value such as `redirect_uri` comes
    // back as a usable URL and `scope` as a space-separated list.
    [[nodiscard]] QString authorizationValue(const QString &name) const {
        return authorization().queryItemValue(name, QUrl::FullyDecoded);
    }

    // Expiry is relative to the virtual wall clock at the moment of the call. At the start time,
    // 3600 gives an `exp` of 1700003600, while -1 gives 1699999999, a token that has already
    // expired. Build the token after advancing the clock if it should be valid from then on.
    [[nodiscard]] QString idToken(const QString &nonce, double expiresIn, const QString &audience = "client-1") const {
        const double now = clock.wallNow().secondsSince1970();
        return authtest::jwt({{"iss", "https://accounts.google.com"},
                              {"sub", "10769150350006150715"},
                              {"aud", audience},
                              {"exp", now + expiresIn},
                              {"iat", now},
                              {"nonce", nonce},
                              {"email", "ada@example.com"}});
    }

    // A missing refresh or ID token leaves its key out of the JSON altogether, which is how the
    // tests tell "not sent" from a value that was sent.
    [[nodiscard]] static QByteArray tokenAnswer(const QString &access, std::optional<QString> refresh,
                                                std::optional<QString> id, double expiresIn = 3600) {
        QJsonObject body{{"access_token", access}, {"expires_in", expiresIn}, {"token_type", "Bearer"}};
        if (refresh)
            body.insert("refresh_token", *refresh);
        if (id)
            body.insert("id_token", *id);
        return QJsonDocument(body).toJson(QJsonDocument::Compact);
    }

    // Plays the browser: follows the redirect the authorisation server would send.
    authtest::BrowserPage redirectBrowser(const QList<std::pair<QString, QString>> &items) {
        // The target is taken from the latest authorisation request, so the redirect reaches the
        // listener of that attempt. Once that listener has stopped, the returned page has status
        // 0, which several tests use to check that it is gone.
        QUrl redirect(authorizationValue("redirect_uri"));
        QUrlQuery query;
        query.setQueryItems(items);
        redirect.setQuery(query);
        return runTask(browse(redirect));
    }
    // The state is echoed from the opened URL, so the redirect matches the attempt. The `scope`
    // item matters too: it is the value that ends up in the stored session.
    authtest::BrowserPage approveInBrowser(const QString &code = "4/0Ab+c/d") {
        return redirectBrowser({{"code", code}, {"state", authorizationValue("state")}, {"scope", "openid email"}});
    }

    // A complete sign-in whose token answer carries `access`, the refresh token and an ID token.
    void signIn(const QString &access = "ya29.first", double expiresIn = 3600, double idTokenExpiresIn = 3600) {
        // The order here is fixed. Starting the task opens the URL that holds the nonce, the
        // answer is then queued with that nonce, and the redirect comes last because it sets off
        // the code exchange that consumes the answer.
        Started<void> signingIn(auth->signIn(configuration, true));
        server.enqueue("POST", "/token",
                       Response::json(200, tokenAnswer(access, kRefreshToken,
                                                       idToken(authorizationValue("nonce"), idTokenExpiresIn), expiresIn)));
        EXPECT_EQ(approveInBrowser().status, 200);
        // Waiting for the result means that the session is already stored when the helper returns,
        // so callers can take keychain snapshots at once.
        signingIn.result();
    }

    // Reads the keychain directly and not through the service, so a test sees what was persisted
    // even when the service holds something else in memory.
    [[nodiscard]] std::optional<AuthState> storedState() const {
        const std::optional<QByteArray> bytes = keychain->stored(kService, kAccount);
        return bytes ? AuthState::unarchive(*bytes) : std::nullopt;
    }
    // Counts successful adds and updates. Removals and failed attempts are left out, so a test can
    // compare the number before and after a step to see whether the session was written.
    [[nodiscard]] int keychainWrites() const {
        int writes = 0;
        for (const InMemoryKeychain::Call &call : keychain->calls())
            writes += (call.operation == Operation::add || call.operation == Operation::update) &&
                      call.status == KeychainStatus::success;
        return writes;
    }
    // Code exchanges and refreshes go to the same endpoint and are counted together. After one
    // `signIn` the count is 1, so the first refresh makes it 2.
    [[nodiscard]] qsizetype tokenRequests() const { return server.requests("POST", "/token").size(); }
    [[nodiscard]] QUrlQuery lastTokenRequest() const {
        return QUrlQuery(QString::fromLatin1(server.requests("POST", "/token").constLast().body));
    }

    // An authorised state as a browser flow would complete with it.
    [[nodiscard]] static AuthState authorizedState(const QString &access) {
        const AuthorizationRequest request = AuthorizationRequest::make(
            QUrl("https://accounts.google.com/o/oauth2/v2/auth"), QUrl("https://oauth2.googleapis.com/token"),
            "client-1", std::nullopt, {"openid"}, QUrl("http://127.0.0.1:1/"), "code", {});
        // Neither a refresh token nor an ID token is set. A session built from this state can hand
        // out its access token but can't be refreshed, which the restore and revocation tests rely
        // on.
        TokenResponse tokens;
        tokens.accessToken = access;
        tokens.grantType = "authorization_code";
        return AuthState::fromCodeExchange(AuthorizationResponse{request, "code", std::nullopt}, tokens);
    }

    template <class T>
    static std::optional<AuthError::Case> authErrorOf(Started<T> &task) {
        // Gives nullopt if the task did not end in an `AuthError`, so comparing with an expected
        // case fails in that situation. The `template` keyword is required because the type of
        // `task` depends on `T`.
        const std::optional<AuthError> error = task.template error<AuthError>();
        return error ? std::optional(error->errorCase()) : std::nullopt;
    }
    template <class T>
    static std::optional<AuthError::Case> authErrorOf(QCoro::Task<T> task) {
        // Starts the task and keeps it alive in a local until its error has been read, so a call
        // can be checked in a single expression.
        Started<T> started(std::move(task));
        return authErrorOf(started);
    }

    VirtualClock clock{kStart};
    // These are the hosts of the authorisation and token endpoints. Routing the network to this
    // server keeps the service's real URLs in use while the requests are answered locally.
    HttpsTestServer server{{"accounts.google.com", "oauth2.googleapis.com"}};
    TestNetwork network;
    HttpClient http{&network};
    RecordingUrlOpener opener;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    // The secret contains `+`, `&` and `=`, which would split or alter the form body if they were
    // sent unescaped.
    const GoogleOAuthConfiguration configuration{"client-1", QString("s3cr+t&=")};
    std::unique_ptr<AuthService> auth;
};

} // namespace

TEST_F(AuthServiceTest, SignInRunsTheBrowserFlowAndStoresTheSession) {
    // The browser is opened while the task is being started, so the URL can be examined right
    // away, without running the event loop.
    Started<void> signingIn(auth->signIn(configuration, true));
    ASSERT_EQ(opener.openedUrls().size(), 1);
    const QUrl url = opener.openedUrls().constFirst();
    EXPECT_EQ(url.toString(QUrl::RemoveQuery), "https://accounts.google.com/o/oauth2/v2/auth");
    EXPECT_EQ(authorizationValue("response_type"), "code");
    EXPECT_EQ(authorizationValue("client_id"), "client-1");
    EXPECT_EQ(authorizationValue("access_type"), "offline");
    EXPECT_EQ(authorizationValue("prompt"), "consent");
    EXPECT_EQ(authorizationValue("scope"), AuthScopes::scopes(true).join(' '));
    EXPECT_EQ(authorizationValue("code_challenge_method"), "S256");
    // Searches for the leading letters alone, because the rest of the secret has characters that
    // could appear percent-encoded in a URL and would hide a match on the whole string.
    EXPECT_FALSE(url.toString().contains("s3cr")) << "the client secret never goes to the browser";
    const QUrl redirect(authorizationValue("redirect_uri"));
    EXPECT_EQ(redirect.scheme(), "http");
    EXPECT_EQ(redirect.host(), "127.0.0.1");
    EXPECT_EQ(redirect.path(), "/");

    server.enqueue("POST", "/token",
                   Response::json(200, tokenAnswer("ya29.first", kRefreshToken, idToken(authorizationValue("nonce"), 3600))));
    const authtest::BrowserPage page = approveInBrowser("4/0Ab+c/d");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("Authorization complete."));
    signingIn.result();

    ASSERT_EQ(tokenRequests(), 1);
    // The exchange must repeat the redirect address of the authorisation request exactly. Its code
    // contains `+` and `/`, so reading it back unchanged also proves the form encoding.
    const HttpsTestServer::RecordedRequest exchange = server.requests("POST", "/token").constFirst();
    EXPECT_EQ(exchange.header("Content-Type"), "application/x-www-form-urlencoded");
    const QUrlQuery form = lastTokenRequest();
    EXPECT_EQ(form.queryItemValue("grant_type", QUrl::FullyDecoded), "authorization_code");
    EXPECT_EQ(form.queryItemValue("code", QUrl::FullyDecoded), "4/0Ab+c/d");
    EXPECT_EQ(form.queryItemValue("redirect_uri", QUrl::FullyDecoded), redirect.toString());
    EXPECT_EQ(form.queryItemValue("client_id", QUrl::FullyDecoded), "client-1");
    EXPECT_EQ(form.queryItemValue("client_secret", QUrl::FullyDecoded), "s3cr+t&=");
    // Recomputes the PKCE challenge from the verifier sent to the token endpoint. It has to equal
    // the challenge the browser carried earlier, otherwise the server could not link the two
    // requests.
    EXPECT_EQ(AuthorizationRequest::codeChallengeS256(form.queryItemValue("code_verifier", QUrl::FullyDecoded)),
              authorizationValue("code_challenge"));

    const std::optional<AuthState> stored = storedState();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->isAuthorized());
    EXPECT_EQ(stored->refreshToken, kRefreshToken);
    // This scope comes from the browser redirect. It differs from the longer list that was
    // requested, and the token answer names no scope.
    EXPECT_EQ(stored->scope, "openid email");

    // Taken as a baseline, since the check below concerns writes caused by `accessToken`, not how
    // many the sign-in needed.
    const int writes = keychainWrites();
    EXPECT_EQ(runTask(auth->accessToken()), "ya29.first");
    EXPECT_EQ(tokenRequests(), 1) << "a token valid for an hour is not refreshed";
    EXPECT_EQ(keychainWrites(), writes) << "an unchanged session is not written again";
    EXPECT_EQ(approveInBrowser().status, 0) << "the listener is gone";
}

// The cases run one after another on the same service. Each must end with an empty keychain and no
// session in memory, so a case that left something behind would show up at once and not distort
// the next one.
TEST_F(AuthServiceTest, EveryFailedBrowserFlowIsAnAuthorizationErrorAndStoresNothing) {
    struct Case {
        const char *name;
        // Runs after the sign-in has started, because the lambdas read state and nonce from the
        // URL of the current attempt.
        std::function<void()> play;
    };
    const Case cases[] = {
        {"wrong state",
         [this] { EXPECT_EQ(redirectBrowser({{"code", "c"}, {"state", "forged"}}).status, 400); }},
        {"consent refused",
         [this] {
             // The correct state is sent along, so the attempt fails because of the refusal and
             // not because of a state mismatch.
             redirectBrowser({{"error", "access_denied"}, {"state", authorizationValue("state")}});
         }},
        {"grant refused",
         [this] {
             server.enqueue("POST", "/token", Response::json(400, R"({"error":"invalid_grant"})"));
             approveInBrowser();
         }},
        {"token endpoint unreachable",
         [this] {
             server.enqueue("POST", "/token", Response::dropConnection());
             approveInBrowser();
         }},
        {"ID token with another nonce",
         [this] {
             // Apart from the nonce this ID token is acceptable, which isolates the nonce check.
             // The next two cases likewise change one property each: the audience, then the
             // expiry.
             server.enqueue("POST", "/token", Response::json(200, tokenAnswer("a", "r", idToken("other", 3600))));
             approveInBrowser();
         }},
        {"ID token for another client",
         [this] {
             server.enqueue("POST", "/token",
                              Response::json(200, tokenAnswer("a", "r", idToken(authorizationValue("nonce"), 3600, "x"))));
             approveInBrowser();
         }},
        {"expired ID token",
         [this] {
             // With -1 the expiry lies one second before the clock's current time.
             server.enqueue("POST", "/token",
                              Response::json(200, tokenAnswer("a", "r", idToken(authorizationValue("nonce"), -1))));
             approveInBrowser();
         }},
        {"no token at all",
         [this] {
             // The HTTP status is 200, so success has to be judged by the content of the answer
             // and not by the status alone.
             server.enqueue("POST", "/token", Response::json(200, R"({"token_type":"Bearer"})"));
             approveInBrowser();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Started<void> signingIn(auth->signIn(configuration, false));
        c.play();
        EXPECT_EQ(authErrorOf(signingIn), AuthError::authorization);
        EXPECT_EQ(keychain->entryCount(), 0);
        // An empty keychain alone would not prove failure. Asking for a token also checks that the
        // service kept no session in memory.
        EXPECT_EQ(authErrorOf(auth->accessToken()), AuthError::noSession);
    }
}

TEST_F(AuthServiceTest, ASignInWithoutBrowserAnswerEndsAfterItsTimeout) {
    EXPECT_EQ(auth->signInTimeout(), 300);
    Started<void> signingIn(auth->signIn(configuration, true));
    // The limit is 300 seconds: 299.5 must leave the attempt waiting, and the remaining 0.5
    // reaches the limit exactly.
    clock.advance(299.5);
    // Lets the event loop take a turn, so that a timeout firing too early would have a chance to
    // finish the task before it is checked.
    runTask(yieldOnce());
    EXPECT_FALSE(signingIn.done());
    clock.advance(0.5);
    EXPECT_EQ(authErrorOf(signingIn), AuthError::canceled);
    EXPECT_EQ(approveInBrowser().status, 0) << "the listener stopped";

    // The new limit is set before the next sign-in starts, and that attempt then ends after 5
    // seconds instead of 300.
    auth->setSignInTimeout(5);
    Started<void> shorter(auth->signIn(configuration, true));
    clock.advance(5);
    EXPECT_EQ(authErrorOf(shorter), AuthError::canceled);
}

TEST_F(AuthServiceTest, CancellingASignInLeavesTheSessionAsItWas) {
    signIn("ya29.kept");
    // The raw bytes are kept, so the comparison at the end detects a rewrite with different
    // content as well as a lost item.
    const std::optional<QByteArray> stored = keychain->stored(kService, kAccount);

    Started<void> cancelled(auth->signIn(configuration, true));
    auth->cancelSignIn();
    EXPECT_EQ(authErrorOf(cancelled), AuthError::canceled);
    EXPECT_EQ(approveInBrowser().status, 0) << "the listener stopped";

    // Cancelling through the token has two outcomes. If the sign-in is already waiting it ends
    // with `AuthError::canceled`, but if the token was cancelled before the start,
    // `CancellationError` comes out and the browser is not opened.
    CancelToken token;
    Started<void> abandoned(auth->signIn(configuration, true, token));
    token.cancel();
    EXPECT_EQ(authErrorOf(abandoned), AuthError::canceled) << "cancelling the waiting task is a cancel";

    const int opened = opener.openedUrls().size();
    Started<void> neverStarted(auth->signIn(configuration, true, token));
    EXPECT_TRUE(neverStarted.error<CancellationError>());
    EXPECT_EQ(opener.openedUrls().size(), opened) << "no browser for a task cancelled before";

    EXPECT_EQ(runTask(auth->accessToken()), "ya29.kept");
    EXPECT_EQ(keychain->stored(kService, kAccount), stored);
}

TEST_F(AuthServiceTest, AWaitingSignInMakesEverythingElseBusy) {
    Started<void> first(auth->signIn(configuration, true));
    EXPECT_EQ(authErrorOf(auth->signIn(configuration, true)), AuthError::busy);
    // `restoreSession` is an ordinary function and throws straight to its caller, so it needs a
    // `try` block where the tasks are checked with `authErrorOf`.
    try {
        (void)auth->restoreSession();
        ADD_FAILURE() << "restored while signing in";
    } catch (const AuthError &error) {
        EXPECT_EQ(error, AuthError::busy);
    }
    EXPECT_EQ(authErrorOf(auth->accessToken()), AuthError::busy);
    EXPECT_EQ(authErrorOf(auth->idToken()), AuthError::busy);
    // The refused sign-in must not open a second browser page. That would also change which URL
    // `authorization` reads below.
    EXPECT_EQ(opener.openedUrls().size(), 1);

    // None of the refused calls started a new generation: the first attempt still completes.
    server.enqueue("POST", "/token",
                   Response::json(200, tokenAnswer("ya29.first", kRefreshToken, idToken(authorizationValue("nonce"), 3600))));
    approveInBrowser();
    first.result();
    EXPECT_TRUE(storedState());
}

TEST_F(AuthServiceTest, ACompletionAfterSignOutIsDropped) {
    AuthorizationFlow::Completion completion;
    // Replaces the browser step with a stub that keeps the completion, so the test decides when
    // the flow finishes. The returned flow is null, as there is nothing to present.
    auth->setPresentAuthorization([&completion](const AuthorizationRequest &, AuthorizationFlow::Completion done) {
        completion = std::move(done);
        return std::shared_ptr<AuthorizationFlow>();
    });
    Started<void> signingIn(auth->signIn(configuration, true));
    ASSERT_TRUE(completion);
    // Signing out ends the waiting attempt, but the captured completion can still be called, just
    // as a slow browser flow might do.
    runTask(auth->signOut());
    EXPECT_EQ(authErrorOf(signingIn), AuthError::canceled);

    completion(authorizedState("late"), std::nullopt);
    // A completion is handed over through the event loop, so the checks below mean something only
    // after the loop has had a turn.
    runTask(yieldOnce());
    EXPECT_EQ(keychainWrites(), 0);
    EXPECT_EQ(authErrorOf(auth->accessToken()), AuthError::noSession);
}

TEST_F(AuthServiceTest, ASignOutBetweenCompletionAndStoringCancelsTheSignIn) {
    AuthorizationFlow::Completion completion;
    auth->setPresentAuthorization([&completion](const AuthorizationRequest &, AuthorizationFlow::Completion done) {
        completion = std::move(done);
        return std::shared_ptr<AuthorizationFlow>();
    });
    Started<void> signingIn(auth->signIn(configuration, true));
    ASSERT_TRUE(completion);
    // The completion hands its result to the main thread; the sign-out is queued behind that
    // hand-over, so it runs after the attempt was resumed and before it stores anything.
    completion(authorizedState("ya29.completed"), std::nullopt);
    // The sign-out must not start until the queued call runs, so the optional stays empty until
    // then. The lambda writes to it by reference, which is why it lives in the test's own scope.
    std::optional<Started<void>> signingOut;
    QMetaObject::invokeMethod(
        qApp, [&] { signingOut.emplace(auth->signOut()); }, Qt::QueuedConnection);
    // Waiting here runs the event loop, which processes the hand-over first and the queued
    // sign-out after it. The attempt already holds an authorised state at that point and still has
    // to end as cancelled.
    EXPECT_EQ(authErrorOf(signingIn), AuthError::canceled);
    ASSERT_TRUE(signingOut);
    signingOut->result();
    EXPECT_EQ(keychainWrites(), 0);
    EXPECT_EQ(authErrorOf(auth->accessToken()), AuthError::noSession);
}

TEST_F(AuthServiceTest, ATokenIsRefreshedWhenStaleOrInvalidatedAndTheRefreshIsStored) {
    signIn("ya29.first", 3600);
    const int writes = keychainWrites();

    // Moves on 3541 seconds of the token's 3600, leaving 59, which is just inside the one-minute
    // margin.
    clock.advance(3600 - 59);
    server.enqueue("POST", "/token", Response::json(200, tokenAnswer("ya29.second", std::nullopt, std::nullopt)));
    EXPECT_EQ(runTask(auth->accessToken()), "ya29.second") << "within a minute of its expiry the token is refreshed";
    ASSERT_EQ(tokenRequests(), 2);
    const HttpsTestServer::RecordedRequest refresh = server.requests("POST", "/token").constLast();
    // Checks the raw body because decoding could hide a mistake: a bare `+` in a form means a
    // space. So `+` must be sent as `%2B` and `=` as `%3D`, while `/` may stay as it is.
    EXPECT_TRUE(refresh.body.contains("refresh_token=1//refresh%2B/%3D")) << refresh.body.toStdString();
    const QUrlQuery form = lastTokenRequest();
    EXPECT_EQ(form.queryItemValue("grant_type", QUrl::FullyDecoded), "refresh_token");
    EXPECT_EQ(form.queryItemValue("client_id", QUrl::FullyDecoded), "client-1");
    EXPECT_EQ(form.queryItemValue("client_secret", QUrl::FullyDecoded), "s3cr+t&=");
    EXPECT_EQ(keychainWrites(), writes + 1);
    ASSERT_TRUE(storedState());
    EXPECT_EQ(storedState()->refreshToken, kRefreshToken) << "an answer without a refresh token keeps the old one";
    EXPECT_EQ(storedState()->lastTokenResponse->accessToken, "ya29.second");

    // The refreshed token's lifetime counts from the advanced clock, so this call has a full hour
    // left and sends no request.
    EXPECT_EQ(runTask(auth->accessToken()), "ya29.second");
    EXPECT_EQ(tokenRequests(), 2);
    auth->invalidateAccessToken();
    // This answer does bring a new refresh token, which must replace the stored one. Keeping the
    // old one is right only when the answer omits it.
    server.enqueue("POST", "/token", Response::json(200, tokenAnswer("ya29.third", "1//new", std::nullopt)));
    EXPECT_EQ(runTask(auth->accessToken()), "ya29.third") << "a rejected token is refreshed although fresh";
    EXPECT_EQ(storedState()->refreshToken, "1//new");
    EXPECT_EQ(keychainWrites(), writes + 2);
}

TEST_F(AuthServiceTest, ConcurrentCallersShareOneRefresh) {
    signIn();
    auth->invalidateAccessToken();
    // Holding the answer back keeps the first refresh open while the second caller arrives.
    // Without the gate the first could finish early and the two calls would not overlap.
    const Gate gate;
    server.enqueue("POST", "/token",
                   Response::json(200, tokenAnswer("ya29.shared", std::nullopt, std::nullopt)).heldAt(gate));
    Started<QString> first(auth->accessToken());
    Started<QString> second(auth->accessToken());
    // The sign-in accounts for one request and the refresh for the second. If the second caller
    // had started its own refresh, the final count would be 3.
    ASSERT_TRUE(waitUntil([this] { return tokenRequests() == 2; }));
    gate.open();
    EXPECT_EQ(first.result(), "ya29.shared");
    EXPECT_EQ(second.result(), "ya29.shared");
    EXPECT_EQ(tokenRequests(), 2) << "one sign-in exchange and one shared refresh";
}

TEST_F(AuthServiceTest, IdTokenIsRefreshedWithinAMinuteOfItsExpiry) {
    // The ID token lasts 120 seconds and the access token 3600, so a refresh in the next steps can
    // be due to the ID token alone.
    signIn("ya29.first", 3600, 120);
    const QString current = runTask(auth->idToken());
    EXPECT_EQ(tokenRequests(), 1) << "an ID token valid for two minutes is handed out as it is";

    // After 90 of 120 seconds, 30 are left, which is below the margin of one minute. The access
    // token still has 3510 seconds.
    clock.advance(90);
    // The nonce differs from the one used at sign-in and the token is still accepted, so this
    // refresh path does not depend on a matching nonce.
    const QString renewed = idToken("n", 3600);
    server.enqueue("POST", "/token", Response::json(200, tokenAnswer("ya29.second", std::nullopt, renewed)));
    EXPECT_EQ(runTask(auth->idToken()), renewed) << "one expiring in 30 seconds is refreshed first";
    EXPECT_NE(renewed, current);
    EXPECT_EQ(tokenRequests(), 2);

    // The renewed token was valid for 3600 seconds, so this again leaves 30. The old ID token is
    // not handed out as a fallback when the refresh brings none.
    clock.advance(3600 - 30);
    server.enqueue("POST", "/token", Response::json(200, tokenAnswer("ya29.third", std::nullopt, std::nullopt)));
    EXPECT_EQ(authErrorOf(auth->idToken()), AuthError::authorization) << "a refresh without an ID token";
    // A lifetime of 0 puts the expiry exactly at the current time, and that already counts as
    // expired.
    server.enqueue("POST", "/token", Response::json(200, tokenAnswer("ya29.fourth", std::nullopt, idToken("n", 0))));
    EXPECT_EQ(authErrorOf(auth->idToken()), AuthError::authorization) << "an ID token that has expired";
}

TEST_F(AuthServiceTest, RefreshFailuresKeepTransportApartFromRefusals) {
    signIn();
    struct Case {
        const char *name;
        Response answer;
        // The last entry of the table expects `authorization`, not `network`, yet it must leave
        // the stored session authorised like the others. The error a caller sees therefore does
        // not tell whether the session was given up.
        AuthError::Case expected;
    };
    const Case transient[] = {
        {"connection dropped", Response::dropConnection(), AuthError::network},
        {"server error page", Response{Response::Kind::answer, 503, {{"Content-Type", "text/html"}}, "<html>", std::nullopt},
         AuthError::network},
        {"unreadable answer", Response::json(200, "{not json"), AuthError::network},
        {"401 without an OAuth error", Response::json(401, R"({"message":"nope"})"), AuthError::network},
        {"answer without an access token", Response::json(200, R"({"token_type":"Bearer"})"), AuthError::authorization},
    };
    for (const Case &c : transient) {
        SCOPED_TRACE(c.name);
        // Without this the token would still be fresh and the call would return it without sending
        // a request, leaving the queued answer unused.
        auth->invalidateAccessToken();
        server.enqueue("POST", "/token", c.answer);
        EXPECT_EQ(authErrorOf(auth->accessToken()), c.expected);
        ASSERT_TRUE(storedState());
        EXPECT_TRUE(storedState()->isAuthorized()) << "a transient failure leaves the session authorised";
    }

    // Unlike the cases above, an OAuth error in the answer ends the session: the first caller gets
    // `authorization`, later ones get `noSession`.
    auth->invalidateAccessToken();
    server.enqueue("POST", "/token",
                   Response::json(400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})"));
    EXPECT_EQ(authErrorOf(auth->accessToken()), AuthError::authorization);
    ASSERT_TRUE(storedState());
    EXPECT_FALSE(storedState()->isAuthorized()) << "the refused session is stored as refused";
    EXPECT_EQ(storedState()->authorizationError->code(), "invalid_grant");
    EXPECT_EQ(authErrorOf(auth->accessToken()), AuthError::noSession);
    // A stored session that was refused makes restore return false without throwing, even though
    // the item is still there.
    EXPECT_FALSE(auth->restoreSession());
    EXPECT_TRUE(keychain->stored(kService, kAccount)) << "the item stays until the next sign-in or sign-out";
}

namespace {

// The fixture's clock, whose wall time fails with `failure` while one is set: a token refresh
// that breaks with something other than an OAuth error.
class FailingClock final : public Clock {
public:
    explicit FailingClock(Clock &inner) : m_inner(inner) {}

    // While this is null, the wall time passes through. Monotonic time and sleeping are forwarded
    // in either case, so timers keep working when the wall time fails.
    std::exception_ptr failure;

    [[nodiscard]] double monotonicNow() const override { return m_inner.monotonicNow(); }
    [[nodiscard]] Timestamp wallNow() const override {
        if (failure)
            std::rethrow_exception(failure);
        return m_inner.wallNow();
    }
    QCoro::Task<void> sleep(double seconds, CancelToken token) override {
        return m_inner.sleep(seconds, std::move(token));
    }

private:
    // Held by reference, so the wrapped clock must outlive this object.
    Clock &m_inner;
};

} // namespace

TEST_F(AuthServiceTest, OtherRefreshFailuresAreMappedAndTheStateIsStoredAsAfterEveryRefresh) {
    signIn();
    // Declared before the service that uses it, so that it is destroyed after it.
    FailingClock failingClock(clock);
    // A second service on the same keychain item. It gets its session by restoring what the
    // fixture's service stored, so no further sign-in is needed.
    AuthService service(std::make_unique<KeychainCredentialStore>(KeychainItem(kService, kAccount, keychain)), opener,
                        http, failingClock);
    ASSERT_TRUE(service.restoreSession());

    const struct {
        const char *name;
        std::exception_ptr failure;
        // An empty value means that no `AuthError` is expected and that `CancellationError` must
        // come through unchanged.
        std::optional<AuthError::Case> expected;
    } cases[] = {
        {"a failure of another kind", std::make_exception_ptr(std::runtime_error("broken")), AuthError::authorization},
        {"a cancellation stays one", std::make_exception_ptr(CancellationError()), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every round first completes a good refresh, which stores a state that needs none. That
        // way the flag checked at the end of the round must come from the failed refresh and can't
        // be left over from the round before.
        failingClock.failure = nullptr;
        service.invalidateAccessToken();
        server.enqueue("POST", "/token", Response::json(200, tokenAnswer("ya29.fresh", std::nullopt, std::nullopt)));
        EXPECT_EQ(runTask(service.accessToken()), "ya29.fresh");
        ASSERT_TRUE(storedState());
        ASSERT_FALSE(storedState()->needsTokenRefresh);

        service.invalidateAccessToken();
        // Set only now, after the good refresh, because that one needs a working wall clock.
        failingClock.failure = c.failure;
        Started<QString> refreshing(service.accessToken());
        if (c.expected)
            EXPECT_EQ(authErrorOf(refreshing), c.expected);
        else
            EXPECT_TRUE(refreshing.error<CancellationError>());
        ASSERT_TRUE(storedState());
        EXPECT_TRUE(storedState()->needsTokenRefresh) << "the state is stored after the failed refresh";
    }
}

TEST_F(AuthServiceTest, ARefreshOvertakenByRestoreOrSignOutStoresNothing) {
    signIn("ya29.first");
    const std::optional<QByteArray> signedIn = keychain->stored(kService, kAccount);

    auth->invalidateAccessToken();
    const Gate restoreGate;
    server.enqueue("POST", "/token",
                   Response::json(200, tokenAnswer("ya29.late", std::nullopt, std::nullopt)).heldAt(restoreGate));
    Started<QString> overtakenByRestore(auth->accessToken());
    // Waits until the server has the request, so the restore really overtakes a refresh under way
    // and not one that has yet to start.
    ASSERT_TRUE(waitUntil([this] { return tokenRequests() == 2; }));
    // A running refresh does not make restore fail as busy, as a waiting sign-in does. It replaces
    // the session, and the refresh then ends as cancelled.
    EXPECT_TRUE(auth->restoreSession());
    restoreGate.open();
    EXPECT_EQ(authErrorOf(overtakenByRestore), AuthError::canceled);
    EXPECT_EQ(keychain->stored(kService, kAccount), signedIn);
    // The invalidation applied to the replaced in-memory session. The stored copy was never
    // marked, so its token is handed out without another request.
    EXPECT_EQ(runTask(auth->accessToken()), "ya29.first") << "the restored session is the stored one";

    auth->invalidateAccessToken();
    const Gate signOutGate;
    server.enqueue("POST", "/token",
                   Response::json(200, tokenAnswer("ya29.late", std::nullopt, std::nullopt)).heldAt(signOutGate));
    Started<QString> overtakenBySignOut(auth->accessToken());
    // One sign-in exchange and two refreshes make three.
    ASSERT_TRUE(waitUntil([this] { return tokenRequests() == 3; }));
    runTask(auth->signOut());
    signOutGate.open();
    EXPECT_EQ(authErrorOf(overtakenBySignOut), AuthError::canceled);
    EXPECT_EQ(keychain->stored(kService, kAccount), std::nullopt);
    EXPECT_EQ(authErrorOf(auth->accessToken()), AuthError::noSession);
}

TEST_F(AuthServiceTest, SignOutDeletesTheSessionThenRevokesTheFormEncodedToken) {
    Started<void> signingIn(auth->signIn(configuration, true));
    // This refresh token contains `+`, `&`, `=` and a space, each of which has a meaning of its
    // own in a form body.
    server.enqueue("POST", "/token",
                   Response::json(200, tokenAnswer("ya29.a", QString("1//a+b&c=d e"), idToken(authorizationValue("nonce"), 3600))));
    approveInBrowser();
    signingIn.result();

    server.enqueue("POST", "/revoke", Response::json(200, "{}"));
    runTask(auth->signOut());
    EXPECT_EQ(keychain->stored(kService, kAccount), std::nullopt);
    EXPECT_FALSE(auth->signOutPersistenceFailed());
    const QList<HttpsTestServer::RecordedRequest> revocations = server.requests("POST", "/revoke");
    ASSERT_EQ(revocations.size(), 1);
    EXPECT_EQ(revocations[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // Expected encoding, piece by piece: `+` becomes `%2B`, `&` becomes `%26`, `=` becomes `%3D`
    // and the space becomes `%20`, while the slashes stay. An unescaped `&` would cut the token
    // off after `1//a+b`.
    EXPECT_EQ(revocations[0].body, "token=1//a%2Bb%26c%3Dd%20e");
    EXPECT_EQ(authErrorOf(auth->accessToken()), AuthError::noSession);

    runTask(auth->signOut());
    EXPECT_EQ(server.requests("POST", "/revoke").size(), 1) << "nothing to revoke when signed out";
}

TEST_F(AuthServiceTest, SignOutRevokesTheAccessTokenWhenThereIsNoRefreshToken) {
    AuthorizationFlow::Completion completion;
    auth->setPresentAuthorization([&completion](const AuthorizationRequest &, AuthorizationFlow::Completion done) {
        completion = std::move(done);
        return std::shared_ptr<AuthorizationFlow>();
    });
    Started<void> signingIn(auth->signIn(configuration, true));
    // Finishes the flow with a state that has no refresh token, which leaves the access token as
    // the one thing to revoke.
    completion(authorizedState("ya29.only"), std::nullopt);
    signingIn.result();

    runTask(auth->signOut());
    const QList<HttpsTestServer::RecordedRequest> revocations = server.requests("POST", "/revoke");
    ASSERT_EQ(revocations.size(), 1);
    EXPECT_EQ(revocations[0].body, "token=ya29.only");
}

TEST_F(AuthServiceTest, SignOutFailuresAreRecordedOrIgnored) {
    signIn();
    // Removing, updating and adding are all made to fail, so the sign-out can neither delete the
    // stored session nor overwrite it. The revocation loses its connection as well, and the
    // sign-out must still complete without throwing.
    keychain->failNext(Operation::remove, KeychainStatus::internalComponent, {}, 2);
    keychain->failNext(Operation::update, KeychainStatus::internalComponent, {}, 1);
    keychain->failNext(Operation::add, KeychainStatus::internalComponent, {}, 1);
    server.enqueue("POST", "/revoke", Response::dropConnection());
    runTask(auth->signOut());
    EXPECT_TRUE(auth->signOutPersistenceFailed());
    EXPECT_EQ(server.requests("POST", "/revoke").size(), 1) << "revoked although the keychain kept the item";
    // The session in memory is gone even though the keychain item could not be removed.
    EXPECT_EQ(authErrorOf(auth->accessToken()), AuthError::noSession);

    // Signing out again retries the deletion although no session is left in memory. This time it
    // succeeds, which also clears the failure flag.
    runTask(auth->signOut());
    EXPECT_FALSE(auth->signOutPersistenceFailed());
    EXPECT_EQ(keychain->stored(kService, kAccount), std::nullopt);
}

// Restore has three outcomes: true for an authorised session, false when nothing usable is stored,
// and an exception when the item can't be read or decoded.
TEST_F(AuthServiceTest, RestoreReadsOnlyAnAuthorisedStoredSession) {
    EXPECT_FALSE(auth->restoreSession()) << "nothing stored";

    keychain->store(kService, kAccount, "not an archive");
    try {
        (void)auth->restoreSession();
        ADD_FAILURE() << "restored garbage";
    } catch (const AuthError &error) {
        EXPECT_EQ(error, AuthError::invalidArchive);
    }
    EXPECT_EQ(keychain->stored(kService, kAccount), "not an archive") << "the item stays";

    keychain->failNext(Operation::copy, KeychainStatus::interactionNotAllowed);
    try {
        (void)auth->restoreSession();
        ADD_FAILURE() << "restored through a failing keychain";
    } catch (const AuthError &error) {
        EXPECT_EQ(error, AuthError::invalidArchive) << "not a credential-store error";
    }

    // This archive decodes correctly, so it is the recorded refusal that makes restore return
    // false, not damaged data.
    AuthState refused = authorizedState("a");
    refused.recordAuthorizationError(OAuthError(OAuthError::oauthResponse, "invalid_grant"));
    keychain->store(kService, kAccount, refused.archive());
    EXPECT_FALSE(auth->restoreSession());

    const AuthState good = authorizedState("ya29.restored");
    keychain->store(kService, kAccount, good.archive());
    EXPECT_TRUE(auth->restoreSession());
    EXPECT_EQ(runTask(auth->accessToken()), "ya29.restored");
    EXPECT_EQ(tokenRequests(), 0);
    // Items placed with `store` are not counted as writes, so a count of zero speaks for the
    // service alone.
    EXPECT_EQ(keychainWrites(), 0) << "the restored bytes are remembered, so nothing is written back";

    // With no refresh token the call fails before any request is sent, and the error is
    // `authorization` because a session does exist.
    auth->invalidateAccessToken();
    EXPECT_EQ(authErrorOf(auth->accessToken()), AuthError::authorization) << "no refresh token to refresh with";
    EXPECT_EQ(tokenRequests(), 0);
}

TEST_F(AuthServiceTest, TokensAndClientSecretsNeverReachTheLog) {
    // A Qt message handler is a plain function pointer, so the lambda can't capture anything and
    // the list has to be static. It is cleared first because a static keeps its content if the
    // test runs again in the same process.
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { messages.append(message); });

    // The steps cover a successful sign-in, a refused refresh and a failed revocation, so messages
    // from the error paths are collected too.
    signIn("ya29.secret-access");
    auth->invalidateAccessToken();
    server.enqueue("POST", "/token", Response::json(400, R"({"error":"invalid_grant"})"));
    // The result is kept and checked later, once the previous handler is back, so the expectations
    // run with normal logging.
    const std::optional<AuthError::Case> refused = authErrorOf(auth->accessToken());
    server.enqueue("POST", "/revoke", Response::dropConnection());
    runTask(auth->signOut());
    qInstallMessageHandler(previous);

    EXPECT_EQ(refused, AuthError::authorization);
    for (const QString &message : messages)
        for (const QString &secret : {QString("ya29.secret-access"), kRefreshToken, QString("s3cr+t&="), QString("client-1")})
            EXPECT_FALSE(message.contains(secret)) << message.toStdString();
}
