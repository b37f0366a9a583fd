/*
 * Runs the loopback listener over real local connections, together with the flow it feeds. SetUp
 * has to start the listener first, because the request must name the port it got; then it creates
 * the flow and attaches it. A test sends a request, the listener hands a matching redirect to the
 * flow, and the flow calls the exchange and then the completion. Both callbacks record into
 * fixture members, which the tests read next to the page the browser got.
 */
#include "Auth/AuthorizationFlow.h"
#include "Auth/LoopbackRedirectListener.h"

#include "AuthTestSupport.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace orvane;
using authtest::browse;

namespace {

// Keeps both completion arguments as they came. There is one entry for each call, so the length of
// the list shows whether the completion ran more than once.
struct Completed {
    std::optional<AuthState> state;
    std::optional<OAuthError> error;
};

// A listener with a flow whose code exchange answers at once, recording what the flow ends with.
class ListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::optional<QUrl> url = listener.start();
        ASSERT_TRUE(url);
        redirectURL = *url;
        request = AuthorizationRequest::make(QUrl("https://accounts.google.com/o/oauth2/v2/auth"),
                                             QUrl("https://oauth2.googleapis.com/token"), "client", std::nullopt,
                                             {"openid"}, redirectURL, "code", {});
        flow = AuthorizationFlow::create(
            request,
            [this](AuthorizationRequest, QString code, CancelToken) -> QCoro::Task<TokenResponse> {
                exchangedCodes.append(code);
                // No scope is set, so the scope of the finished state has to come from the
                // redirect.
                TokenResponse tokens;
                tokens.accessToken = "access";
                tokens.grantType = "authorization_code";
                co_return tokens;
            },
            [this](std::optional<AuthState> state, std::optional<OAuthError> error) {
                completions.append(Completed{std::move(state), std::move(error)});
            });
        listener.setCurrentFlow(flow);
    }

    // Takes a list of pairs and not a map, so a test can leave a parameter out or fix the order.
    [[nodiscard]] QUrl redirect(const QList<std::pair<QString, QString>> &items, const QString &path = "/") const {
        QUrl url = redirectURL;
        url.setPath(path);
        QUrlQuery query;
        query.setQueryItems(items);
        url.setQuery(query);
        return url;
    }

    QUrl redirectURL;
    AuthorizationRequest request;
    QStringList exchangedCodes;
    QList<Completed> completions;
    std::shared_ptr<AuthorizationFlow> flow;
    // Last, so it goes first: its destructor fails the flow, which records the completion.
    LoopbackRedirectListener listener;
};

} // namespace

TEST_F(ListenerTest, ListensOnIpv4LoopbackOnAPortTheSystemPicks) {
    EXPECT_EQ(redirectURL.scheme(), "http");
    EXPECT_EQ(redirectURL.host(), "127.0.0.1");
    EXPECT_GT(redirectURL.port(), 0);
    EXPECT_EQ(redirectURL.path(), "/");
    LoopbackRedirectListener second;
    const std::optional<QUrl> other = second.start();
    ASSERT_TRUE(other);
    // Both listeners are open at the same time, so the system cannot give them the same port.
    EXPECT_NE(other->port(), redirectURL.port());
}

TEST_F(ListenerTest, TheRedirectWithTheRightStateCompletesTheFlowAndEndsListening) {
    // Browsers ask for this icon on their own, and such a request must not use up the flow before
    // the real redirect arrives.
    const authtest::BrowserPage favicon = runTask(browse(redirect({}, "/favicon.ico")));
    EXPECT_EQ(favicon.status, 404);
    EXPECT_TRUE(completions.isEmpty()) << "other paths leave the flow waiting";

    // QUrlQuery leaves the plus sign in the code unescaped. Getting "4/0Ab+c" back below means the
    // listener does not turn it into a space, which would make the code useless for the exchange.
    const authtest::BrowserPage page = runTask(browse(redirect({{"code", "4/0Ab+c"}, {"state", request.state}, {"scope", "openid"}})));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("Authorization complete.")) << page.body.toStdString();
    // The page is no proof that the exchange has finished, so the test waits for the completion
    // and does not check at once.
    ASSERT_TRUE(waitUntil([this] { return !completions.isEmpty(); }));
    EXPECT_EQ(exchangedCodes, QStringList{"4/0Ab+c"});
    ASSERT_EQ(completions.size(), 1);
    ASSERT_TRUE(completions[0].state);
    EXPECT_EQ(completions[0].state->lastAuthorizationResponse.request, request);
    EXPECT_EQ(completions[0].state->lastAuthorizationResponse.authorizationCode, "4/0Ab+c");
    EXPECT_EQ(completions[0].state->scope, "openid");
    EXPECT_FALSE(listener.isListening());
    EXPECT_EQ(runTask(browse(redirect({{"code", "again"}, {"state", request.state}}))).status, 0)
        << "nothing listens after the redirect";
}

TEST_F(ListenerTest, AWrongMissingOrRepeatedStateFailsTheFlow) {
    // The last case repeats the right state. Even two equal copies are refused, so the listener
    // never has to choose which one counts.
    const QList<QList<std::pair<QString, QString>>> redirects{
        {{"code", "c"}, {"state", "forged"}},
        {{"code", "c"}},
        {{"code", "c"}, {"state", "forged"}, {"state", "x"}},
        {{"code", "c"}, {"state", request.state}, {"state", request.state}},
    };
    for (const auto &items : redirects) {
        // A refused redirect ends its flow, so each case gets a listener and a flow of its own.
        LoopbackRedirectListener other;
        const std::optional<QUrl> url = other.start();
        ASSERT_TRUE(url);
        // The copy keeps the state value that the cases above refer to; only the redirect URL
        // changes, to match this listener's port.
        AuthorizationRequest otherRequest = request;
        otherRequest.redirectURL = *url;
        std::optional<OAuthError> error;
        other.setCurrentFlow(AuthorizationFlow::create(
            otherRequest, [](AuthorizationRequest, QString, CancelToken) -> QCoro::Task<TokenResponse> { co_return TokenResponse{}; },
            [&error](std::optional<AuthState>, std::optional<OAuthError> e) { error = e; }));
        QUrl target = *url;
        QUrlQuery query;
        query.setQueryItems(items);
        target.setQuery(query);
        const authtest::BrowserPage page = runTask(browse(target));
        EXPECT_EQ(page.status, 400);
        EXPECT_TRUE(page.body.contains("Authorization failed."));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), OAuthError::invalidRedirect);
    }
    EXPECT_TRUE(exchangedCodes.isEmpty());
}

TEST_F(ListenerTest, AnErrorRedirectFailsTheFlowWithTheOAuthError) {
    // The state is right, so the redirect passes that check and the flow reports the server's own
    // error code instead of invalidRedirect.
    const authtest::BrowserPage page =
        runTask(browse(redirect({{"error", "access_denied"}, {"state", request.state}})));
    EXPECT_EQ(page.status, 400);
    // No exchange is started for an error, so the completion has already run by the time the page
    // is read.
    ASSERT_EQ(completions.size(), 1);
    ASSERT_TRUE(completions[0].error);
    EXPECT_EQ(completions[0].error->kind(), OAuthError::oauthResponse);
    EXPECT_EQ(completions[0].error->code(), "access_denied");
    EXPECT_TRUE(exchangedCodes.isEmpty());
}

TEST_F(ListenerTest, RefusesWhatIsNoBrowserRedirect) {
    // Code and state are both right here, which leaves the method as the reason for the refusal.
    const QByteArray post = runTask(authtest::sendRaw(redirectURL, "POST /?code=c&state=" + request.state.toLatin1() +
                                                                      " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"));
    EXPECT_TRUE(post.startsWith("HTTP/1.1 400 ")) << post.toStdString();
    // The request line never ends, so the listener has to answer on size alone; waiting for the
    // end of the headers would leave it hanging.
    const QByteArray huge = runTask(authtest::sendRaw(redirectURL, "GET /" + QByteArray(17000, 'a')));
    EXPECT_TRUE(huge.startsWith("HTTP/1.1 431 ")) << huge.left(40).toStdString();
    // Neither refusal touches the flow, so the real redirect can still arrive afterwards.
    EXPECT_TRUE(completions.isEmpty());
    EXPECT_TRUE(listener.isListening());
}

TEST_F(ListenerTest, CancellingStopsListeningAndFailsTheFlow) {
    listener.cancel();
    EXPECT_FALSE(listener.isListening());
    // The completion has run before cancel returns, so there is no waiting here.
    ASSERT_EQ(completions.size(), 1);
    ASSERT_TRUE(completions[0].error);
    EXPECT_EQ(completions[0].error->kind(), OAuthError::flowCanceled);
    EXPECT_EQ(runTask(browse(redirect({{"code", "c"}, {"state", request.state}}))).status, 0);
    // A second cancel finds the flow already ended and must not report it again.
    listener.cancel();
    EXPECT_EQ(completions.size(), 1) << "the completion runs once";
}
