/*
 * Exercises the service's request path end to end: coroutine calls go through a real HTTP client
 * to a fake server, while time comes from a virtual clock. The fixture ties these together: its
 * token and refresh callbacks count their calls, an observer collects response statuses, and the
 * server records requests, so a test can compare what was sent with what was reported. Tests
 * script answers first, then run a task to its end and check the counters. Reads are expected to
 * retry and refresh, whereas writes go out once and report an unclear outcome as ambiguous. Tests
 * of waiting stop the clock from advancing by itself and move it by hand.
 */
#include "Chat/ChatError.h"
#include "Google/GoogleChatService.h"
#include "Google/GoogleFieldMaskRejected.h"
#include "Platform/Json.h"
#include "Platform/VirtualClock.h"

#include "support/AsyncTestHelpers.h"
#include "support/FakeGoogleServer.h"

#include <QJsonDocument>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace orvane;
using Response = HttpsTestServer::Response;
using Query = GoogleChatService::Query;

namespace {

const Timestamp kStart = Timestamp::fromSecondsSince1970(1'714'557'600); // 2024-05-01T10:00:00Z
const QString kMessages = QStringLiteral("/v1/spaces/A/messages");

// The default body is an empty JSON object, so a scripted 200 counts as a usable answer unless a
// case passes something else. Content-Type is appended after the caller's headers, so every answer
// built here claims to be JSON, even one whose body is not.
Response status(int code, const QByteArray &body = "{}", QList<QPair<QByteArray, QByteArray>> headers = {}) {
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return Response{Response::Kind::answer, code, headers, body, std::nullopt};
}

// Takes the header value as raw bytes so that seconds, dates and out-of-range values can all be
// scripted.
Response retryAfter(int code, const QByteArray &value) { return status(code, "{}", {{"Retry-After", value}}); }

class GoogleRequestCoreTest : public ::testing::Test {
protected:
    // With auto-advance on, a sleep on the clock ends without help and retries finish in no real
    // time. Tests that must catch a sleep while it is pending turn it off first.
    GoogleRequestCoreTest() {
        clock.setAutoAdvance(true);
        google.addSpace(QJsonObject{{"name", "spaces/A"}});
        google.addSpace(QJsonObject{{"name", "spaces/B"}});
        service.setResponseStatusObserver([this](int code) { statuses.append(code); });
    }

    // The false flag marks the call as a read, the kind that may be repeated after a failure. The
    // token defaults to one that is not cancelled, so only the cancellation tests pass their own.
    QCoro::Task<GoogleObject> read(QString path, Query query = {}, CancelToken token = CancelToken::none()) {
        return service.request(std::move(path), "GET", std::move(query), std::nullopt, google.endpoints().chatAPI,
                               false, std::move(token));
    }

    // The true flag marks the call as a write, for which the tests expect a single attempt and no
    // token refresh.
    QCoro::Task<GoogleObject> write(QString path = kMessages, CancelToken token = CancelToken::none()) {
        return service.request(std::move(path), "POST", {}, QJsonObject{{"text", "hello"}},
                               google.endpoints().chatAPI, true, std::move(token));
    }

    // A paced write to a conversation, as the send, edit and react operations make them.
    QCoro::Task<GoogleObject> pacedWrite(QString space) {
        // The request starts only after the pacing wait has ended, so the arrival time seen by the
        // server includes that wait. The space is taken by value because the coroutine still needs
        // it after being suspended.
        co_await service.paceWrite(space, CancelToken::none());
        co_return co_await write(QStringLiteral("/v1/") + space + QStringLiteral("/messages"));
    }

    // Notes the monotonic time at which each message post reaches the server.
    void recordArrivals(const QString &path) {
        // The empty optional supplies no scripted answer, which leaves the fake to handle the post
        // normally. The path is copied into the handler because it runs after this method has
        // returned.
        google.setHandler("POST", path, [this, path](const HttpsTestServer::RecordedRequest &) {
            arrivals.append({path, clock.monotonicNow()});
            return std::optional<Response>();
        });
    }

    // A request without the header adds "(none)" instead of being skipped, so the list keeps one
    // entry per request, in the order of google.requests().
    QStringList authorizations() const {
        QStringList all;
        for (const auto &request : google.requests())
            all.append(QString::fromLatin1(request.header("Authorization").value_or("(none)")));
        return all;
    }

    // Declaration order matters: the service is built from the server's client, the endpoints and
    // the clock, and its callbacks use the counters. Being declared last, it is constructed after
    // them and destroyed before them.
    FakeGoogleServer google;
    VirtualClock clock{kStart};
    int tokensAsked = 0;
    int refreshes = 0;
    QList<int> statuses;
    QList<QPair<QString, double>> arrivals;
    // Each ask yields a new number, so an Authorization header shows which ask it came from: the
    // first attempt of a test carries token-1, the next token-2. The refresh callback only counts;
    // the number changes because the service asks again, not because it refreshed.
    GoogleChatService service{
        [this]() -> QCoro::Task<QString> { co_return QStringLiteral("token-%1").arg(++tokensAsked); },
        google.client(),
        [this]() -> QCoro::Task<> {
            ++refreshes;
            co_return;
        },
        google.endpoints(), clock};
};

} // namespace

TEST_F(GoogleRequestCoreTest, ReadCarriesTheBearerTokenAndNoBody) {
    google.enqueue("GET", "/v1/spaces", status(200, R"({"spaces":[{"name":"spaces/A"}]})"));
    const GoogleObject answer = runTask(read(QStringLiteral("/v1/spaces")));
    EXPECT_EQ(answer.objects("spaces").size(), 1);
    const auto request = google.requests().at(0);
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer token-1"));
    EXPECT_EQ(request.header("Host"), google.endpoints().chatAPI.toLatin1());
    // With no body to describe, a read must not carry a Content-Type either.
    EXPECT_EQ(request.header("Content-Type"), std::nullopt);
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_EQ(statuses, QList<int>{200});
}

TEST_F(GoogleRequestCoreTest, WriteSendsCanonicalJsonOnce) {
    const GoogleObject posted = runTask(service.request(kMessages, "POST", {{"requestId", "r-1"}},
                                                        QJsonObject{{"text", "a/b"}, {"n", 1}},
                                                        google.endpoints().chatAPI, true, CancelToken::none()));
    EXPECT_EQ(posted.string("text"), QStringLiteral("a/b"));
    ASSERT_EQ(google.requests().size(), 1);
    const auto request = google.requests().at(0);
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    // The members were given as text, then n, but arrive sorted by key, without spaces and with
    // the slash escaped. Comparing raw bytes pins that form; the parsed answer above shows that
    // the escape does not change the value.
    EXPECT_EQ(request.body, QByteArray(R"({"n":1,"text":"a\/b"})"));
    EXPECT_EQ(request.queryValue("requestId"), QStringLiteral("r-1"));

    // The returned name has no version prefix, so "/v1/" is put in front to form the path. A
    // DELETE is a write without a body, which shows that Content-Type depends on the body and not
    // on the write flag.
    runTask(service.request(posted.string("name").value().prepend("/v1/"), "DELETE", {}, std::nullopt,
                            google.endpoints().chatAPI, true, CancelToken::none()));
    EXPECT_EQ(google.requests().at(1).header("Content-Type"), std::nullopt);
    EXPECT_TRUE(google.requests().at(1).body.isEmpty());
}

TEST_F(GoogleRequestCoreTest, QueryItemsArriveSortedEncodedAndIntact) {
    // Each character would damage the query if sent bare: "+" may be read as a space, "&" starts a
    // new item, and the u-umlaut needs its two UTF-8 bytes, %C3%BC. Reading the value back on the
    // server side proves that it survives.
    const QString token = QStringLiteral("a+b c/=&\u00fc");
    google.enqueue("GET", kMessages, status(200));
    runTask(read(kMessages, {{"pageToken", token}, {"pageSize", "100"}, {"filter", "thread.name = spaces/A/threads/x"}}));
    const auto request = google.requests().at(0);
    EXPECT_EQ(request.target, QByteArray("/v1/spaces/A/messages?filter=thread.name%20%3D%20spaces%2FA%2Fthreads%2Fx"
                                         "&pageSize=100&pageToken=a%2Bb%20c%2F%3D%26%C3%BC"));
    EXPECT_EQ(request.queryValue("pageToken"), token);
}

TEST_F(GoogleRequestCoreTest, ReadRetriesWithBackOffAndJitterOnTheClock) {
    QList<double> sleeps;
    // Records the wait and then hands it to the default sleep. Without that second step the
    // virtual clock would stay at zero and the comparison with the sum of the sleeps would fail.
    service.setRetrySleep([this, &sleeps](double seconds, CancelToken token) {
        sleeps.append(seconds);
        return service.defaultRetrySleep(seconds, std::move(token));
    });
    google.enqueue("GET", "/v1/spaces", status(503));
    google.enqueue("GET", "/v1/spaces", status(503));
    google.enqueue("GET", "/v1/spaces", status(200, R"({"ok":true})"));

    EXPECT_EQ(runTask(read(QStringLiteral("/v1/spaces"))).boolean("ok"), true);
    ASSERT_EQ(sleeps.size(), 2);
    // The wait doubles from 1 s to 2 s, and jitter adds at most a fifth: 1.0 to 1.2 for the first,
    // 2.0 to 2.4 for the second. The bounds are ranges because the jitter is random.
    EXPECT_GE(sleeps[0], 1.0);
    EXPECT_LE(sleeps[0], 1.2);
    EXPECT_GE(sleeps[1], 2.0);
    EXPECT_LE(sleeps[1], 2.4);
    EXPECT_DOUBLE_EQ(clock.monotonicNow(), sleeps[0] + sleeps[1]) << "the sleeps ran on the injected clock";
    EXPECT_EQ(statuses, (QList<int>{503, 503, 200}));
    EXPECT_EQ(tokensAsked, 3) << "a token is asked before every attempt";
}

TEST_F(GoogleRequestCoreTest, ReadGivesUpAfterThreeAttempts) {
    // Three different codes show which failure is reported: the caller gets the last one, 504, not
    // the first.
    for (int code : {500, 502, 504})
        google.enqueue("GET", "/v1/spaces", status(code));
    EXPECT_EQ(runTaskExpecting<ChatError>(read(QStringLiteral("/v1/spaces"))), ChatError::server(504));
    EXPECT_EQ(google.requests().size(), 3);
    EXPECT_EQ(statuses, (QList<int>{500, 502, 504}));

    // A single queued answer is enough here, since 501 ends the request on its first attempt and
    // the total rises from 3 to 4.
    google.enqueue("GET", "/v1/spaces", status(501));
    EXPECT_EQ(runTaskExpecting<ChatError>(read(QStringLiteral("/v1/spaces"))), ChatError::server(501));
    EXPECT_EQ(google.requests().size(), 4) << "501 is not retried";
}

TEST_F(GoogleRequestCoreTest, RetryAfterIsHonouredUpToTenSeconds) {
    QList<double> sleeps;
    // This replacement only records and returns at once, so the virtual clock does not move and
    // the date case below can rely on the wall time it sets.
    service.setRetrySleep([&sleeps](double seconds, CancelToken) -> QCoro::Task<> {
        sleeps.append(seconds);
        co_return;
    });
    for (int i = 0; i < 3; ++i)
        google.enqueue("GET", "/v1/spaces", retryAfter(429, "120"));
    // The cap applies to the wait and not to the report: the error still carries the server's 120
    // seconds while each sleep is exactly 10, so jitter does not lift a wait above the cap.
    EXPECT_EQ(runTaskExpecting<ChatError>(read(QStringLiteral("/v1/spaces"))), ChatError::rateLimited(120));
    EXPECT_EQ(sleeps, (QList<double>{10, 10}));
    EXPECT_EQ(statuses, (QList<int>{429, 429, 429}));

    sleeps.clear();
    // Sun, 06 Nov 1994 08:49:37 GMT is 3 seconds after the wall clock set here.
    clock.setWallNow(Timestamp::fromSecondsSince1970(784111774));
    // The date lies at 784111777, 3 s after the wall clock, and jitter of up to a fifth gives 3.0
    // to 3.6. The second header, -5, is clamped to zero, and a fifth of zero is still zero, hence
    // the exact comparison. The third attempt has no scripted answer and gets the fake's own
    // listing.
    google.enqueue("GET", "/v1/spaces", retryAfter(503, "Sun, 06 Nov 1994 08:49:37 GMT"));
    google.enqueue("GET", "/v1/spaces", retryAfter(503, "-5"));
    runTask(read(QStringLiteral("/v1/spaces")));
    ASSERT_EQ(sleeps.size(), 2);
    EXPECT_GE(sleeps[0], 3.0);
    EXPECT_LE(sleeps[0], 3.6);
    EXPECT_EQ(sleeps[1], 0.0);
}

TEST_F(GoogleRequestCoreTest, ReadRefreshesTheTokenOnceAfterA401) {
    // The first ask gives token-1, which is refused; after the refresh the service asks again and
    // token-2 passes.
    google.setAcceptedTokens({QStringLiteral("token-2")});
    runTask(read(QStringLiteral("/v1/spaces")));
    EXPECT_EQ(statuses, (QList<int>{401, 200}));
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(authorizations(), (QStringList{"Bearer token-1", "Bearer token-2"}));

    statuses.clear();
    // The counters run on from the first half: this request uses token-3 and token-4, both
    // refused. It gets a refresh of its own, so the allowance belongs to a request and not to the
    // service.
    google.setAcceptedTokens({QStringLiteral("never")});
    EXPECT_EQ(runTaskExpecting<ChatError>(read(QStringLiteral("/v1/spaces"))), ChatError::authentication());
    EXPECT_EQ(refreshes, 2) << "once for this request";
    EXPECT_EQ(statuses, (QList<int>{401, 401}));
    EXPECT_EQ(google.requests().size(), 4);
}

TEST_F(GoogleRequestCoreTest, OneRefreshCoversEveryAttemptOfARequest) {
    // The first 401 uses up the refresh, the 503 leads to an ordinary retry, and the second 401
    // then ends the request. A retry in between does not restore the allowance.
    google.enqueue("GET", "/v1/spaces", status(401));
    google.enqueue("GET", "/v1/spaces", status(503));
    google.enqueue("GET", "/v1/spaces", status(401));
    EXPECT_EQ(runTaskExpecting<ChatError>(read(QStringLiteral("/v1/spaces"))), ChatError::authentication());
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(statuses, (QList<int>{401, 503, 401}));
}

TEST_F(GoogleRequestCoreTest, WithoutRefreshCallbackA401FailsAtOnce) {
    // The empty braces pass no refresh callback, so there is nothing to try after a 401.
    GoogleChatService noRefresh([]() -> QCoro::Task<QString> { co_return QStringLiteral("t"); }, google.client(), {},
                                google.endpoints(), clock);
    google.enqueue("GET", "/v1/spaces", status(401));
    EXPECT_EQ(runTaskExpecting<ChatError>(noRefresh.request("/v1/spaces", "GET", {}, std::nullopt,
                                                            google.endpoints().chatAPI, false, CancelToken::none())),
              ChatError::authentication());
    EXPECT_EQ(google.requests().size(), 1);
}

TEST_F(GoogleRequestCoreTest, TokenProviderErrorPassesUnchangedBeforeAnythingIsSent) {
    // The co_return after the throw is never reached, but its presence makes the lambda a
    // coroutine. The error therefore travels through the awaited task, as it would from a real
    // provider, instead of escaping from the plain call.
    GoogleChatService failing([]() -> QCoro::Task<QString> {
        throw ChatError::permission();
        co_return QString();
    }, google.client(), {}, google.endpoints(), clock);
    EXPECT_EQ(runTaskExpecting<ChatError>(failing.request("/v1/spaces", "GET", {}, std::nullopt,
                                                          google.endpoints().chatAPI, false, CancelToken::none())),
              ChatError::permission());
    EXPECT_TRUE(google.requests().isEmpty());
}

TEST_F(GoogleRequestCoreTest, StatusesMapToChatErrors) {
    const ChatError rejected = ChatError::invalidInput(QStringLiteral("Google rejected the request."));
    const ChatError unrecognized = ChatError::unsupported(QStringLiteral("Google returned an unrecognized response."));
    // An empty error means that the call must succeed. Reads answered with 401, 429 or a retryable
    // 5xx are left out because they would reach the server more than once, and every case here
    // must be answered by a single request. For writes, a 5xx or an unreadable 200 is ambiguous
    // since the server may already have acted, while a 4xx is a definite refusal. The redirects
    // are reported as errors and not followed.
    const struct {
        Response response;
        bool isWrite;
        std::optional<ChatError> error;
    } cases[] = {
        {status(400), false, rejected},
        {status(403), false, ChatError::permission()},
        {status(404), false, ChatError::missing()},
        {status(302, "", {{"Location", "https://elsewhere.test/"}}), false, ChatError::server(302)},
        {status(418), false, ChatError::server(418)},
        {status(200, "[1,2]"), false, unrecognized},
        {status(200, "not json"), false, unrecognized},
        {status(400), true, rejected},
        {status(401), true, ChatError::authentication()},
        {status(403), true, ChatError::permission()},
        {status(404), true, ChatError::missing()},
        {retryAfter(429, "30"), true, ChatError::rateLimited(30)},
        {status(429), true, ChatError::rateLimited()},
        {status(500), true, ChatError::ambiguous()},
        {status(501), true, ChatError::ambiguous()},
        {status(503), true, ChatError::ambiguous()},
        {status(302), true, ChatError::server(302)},
        {status(200, "[]"), true, ChatError::ambiguous()},
        {status(204, ""), true, std::nullopt},
        {status(204, ""), false, std::nullopt},
    };
    for (const auto &c : cases) {
        // The server keeps its record across the cases, so each one is measured against the count
        // before it.
        const qsizetype before = google.requests().size();
        const QString path = QStringLiteral("/v1/scripted");
        google.enqueue(c.isWrite ? "POST" : "GET", path, c.response);
        std::optional<ChatError> error;
        std::optional<GoogleObject> answer;
        try {
            answer = runTask(c.isWrite ? write(path) : read(path));
        } catch (const ChatError &thrown) {
            error = thrown;
        }
        EXPECT_EQ(error, c.error) << c.response.status << (c.isWrite ? " write" : " read");
        if (!c.error) {
            EXPECT_EQ(answer, GoogleObject()) << "an empty body is an empty object";
        }
        EXPECT_EQ(google.requests().size(), before + 1) << c.response.status << " is answered once";
    }
}

TEST_F(GoogleRequestCoreTest, WritesAreNeverRetriedOrRefreshed) {
    google.enqueue("POST", kMessages, status(503));
    EXPECT_EQ(runTaskExpecting<ChatError>(write()), ChatError::ambiguous());
    // The two writes ask for token-1 and token-2, so token-3 is what a further attempt would
    // carry. Refreshing and repeating the second write would succeed, which makes the expected
    // authentication error proof that neither happens.
    google.setAcceptedTokens({QStringLiteral("token-3")});
    EXPECT_EQ(runTaskExpecting<ChatError>(write()), ChatError::authentication());
    EXPECT_EQ(google.requests().size(), 2);
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(statuses, (QList<int>{503, 401}));
}

TEST_F(GoogleRequestCoreTest, DroppedWriteIsAmbiguousAndUnsentWriteIsANetworkError) {
    google.enqueue("POST", kMessages, Response::dropConnection());
    EXPECT_EQ(runTaskExpecting<ChatError>(write()), ChatError::ambiguous());
    EXPECT_EQ(google.requests().size(), 1) << "the write reached the server before the connection dropped";

    // A port where nobody listens: the connection is refused before a byte leaves.
    QTcpServer closed;
    // Listening lets the system choose a free port, and closing the socket leaves a number on
    // which a connection attempt is refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    google.network().route(QStringLiteral("refused.googleapis.test"), port);
    EXPECT_EQ(runTaskExpecting<ChatError>(service.request(kMessages, "POST", {}, QJsonObject{},
                                                          QStringLiteral("refused.googleapis.test"), true,
                                                          CancelToken::none())),
              ChatError::network());
    // Since nothing was sent, the write is as certain to have failed as the read, and both report
    // the same error. Ambiguity is kept for writes that may have arrived.
    EXPECT_EQ(runTaskExpecting<ChatError>(service.request(kMessages, "GET", {}, std::nullopt,
                                                          QStringLiteral("refused.googleapis.test"), false,
                                                          CancelToken::none())),
              ChatError::network());
}

TEST_F(GoogleRequestCoreTest, DroppedReadIsANetworkError) {
    // Qt may repeat a read on a dropped connection by itself; every attempt drops.
    google.setHandler("GET", "/v1/spaces", [](const HttpsTestServer::RecordedRequest &) {
        return std::optional(Response::dropConnection());
    });
    EXPECT_EQ(runTaskExpecting<ChatError>(read(QStringLiteral("/v1/spaces"))), ChatError::network());
}

TEST_F(GoogleRequestCoreTest, CancellationStopsReadsAndLeavesWritesAmbiguous) {
    CancelToken early;
    early.cancel();
    // A cancelled write normally has an unknown outcome, but here the token is cancelled before
    // the call, so plain cancellation is the truthful result.
    EXPECT_THROW(runTask(write(kMessages, early)), CancellationError);
    EXPECT_TRUE(google.requests().isEmpty()) << "nothing is sent once cancelled";

    CancelToken readToken;
    google.enqueue("GET", "/v1/spaces", Response::neverAnswer());
    auto pendingRead = read(QStringLiteral("/v1/spaces"), {}, readToken);
    // Cancelling before the server has recorded the request would only repeat the case above. The
    // task holds a copy of the token, and cancelling the original reaches it because copies share
    // their state.
    ASSERT_TRUE(waitUntil([this] { return google.requests().size() == 1; }));
    readToken.cancel();
    EXPECT_THROW(runTask(std::move(pendingRead)), CancellationError);

    CancelToken writeToken;
    google.enqueue("POST", kMessages, Response::neverAnswer());
    auto pendingWrite = write(kMessages, writeToken);
    ASSERT_TRUE(waitUntil([this] { return google.requests().size() == 2; }));
    writeToken.cancel();
    // This write is already with the server when it is cancelled, so the caller is told that the
    // outcome is unknown and not that the write was stopped.
    EXPECT_EQ(runTaskExpecting<ChatError>(std::move(pendingWrite)), ChatError::ambiguous());
}

TEST_F(GoogleRequestCoreTest, CancellationDuringARetrySleepEndsTheRead) {
    // With auto-advance on, the back-off would end at once and there would be no sleep left to
    // cancel.
    clock.setAutoAdvance(false);
    CancelToken token;
    google.enqueue("GET", "/v1/spaces", status(503));
    auto pending = read(QStringLiteral("/v1/spaces"), {}, token);
    // One pending sleep shows that the 503 has been handled and the read is between attempts. The
    // request count of 1 afterwards proves that no second attempt followed.
    ASSERT_TRUE(waitUntil([this] { return clock.pendingSleepCount() == 1; }));
    token.cancel();
    EXPECT_THROW(runTask(std::move(pending)), CancellationError);
    EXPECT_EQ(google.requests().size(), 1);
}

TEST_F(GoogleRequestCoreTest, RefusedFieldMaskIsReportedOnlyForRequestsWithFields) {
    google.setRejectFieldMasks(true);
    // The query has a "fields" item, so the 400 becomes its own exception type, which a caller can
    // tell apart from other rejected input. It is also final: only one status is seen.
    EXPECT_THROW(runTask(read(kMessages, {{"fields", "messages(createTime)"}})), GoogleFieldMaskRejected);
    EXPECT_EQ(statuses, QList<int>{400});

    // The text names a field mask, but the request sent none, so the answer stays an ordinary
    // rejection.
    const QByteArray body = R"({"error":{"code":400,"message":"Invalid field mask"}})";
    google.enqueue("GET", kMessages, status(400, body));
    EXPECT_EQ(runTaskExpecting<ChatError>(read(kMessages)),
              ChatError::invalidInput(QStringLiteral("Google rejected the request.")));
}

TEST_F(GoogleRequestCoreTest, WritesToOneConversationLeaveASecondApart) {
    clock.setAutoAdvance(false);
    recordArrivals(QStringLiteral("/v1/spaces/A/messages"));
    recordArrivals(QStringLiteral("/v1/spaces/B/messages"));
    // QCoro tasks start when called, so the order of these lines decides who gets which slot: the
    // first write to A goes at 0.0, the second must wait for 1.0, and B has a pace of its own.
    auto first = pacedWrite(QStringLiteral("spaces/A"));
    auto second = pacedWrite(QStringLiteral("spaces/A"));
    auto other = pacedWrite(QStringLiteral("spaces/B"));
    // Both immediate posts must arrive before the clock moves, or they would be noted at 1.0
    // instead of 0.0.
    ASSERT_TRUE(waitUntil([this] { return arrivals.size() == 2; }));
    EXPECT_EQ(clock.pendingSleepCount(), 1);
    clock.advance(1.0);
    runTask(std::move(first));
    runTask(std::move(second));
    runTask(std::move(other));
    ASSERT_EQ(arrivals.size(), 3);
    // Only the last place is certain. The two posts at 0.0 travel independently and may arrive in
    // either order, so they are looked up by content.
    EXPECT_EQ(arrivals[2], qMakePair(QStringLiteral("/v1/spaces/A/messages"), 1.0));
    EXPECT_TRUE(arrivals.contains(qMakePair(QStringLiteral("/v1/spaces/A/messages"), 0.0)));
    EXPECT_TRUE(arrivals.contains(qMakePair(QStringLiteral("/v1/spaces/B/messages"), 0.0)));
}

TEST_F(GoogleRequestCoreTest, PacingIgnoresAWallClockSetBack) {
    clock.setAutoAdvance(false);
    recordArrivals(QStringLiteral("/v1/spaces/A/messages"));
    runTask(pacedWrite(QStringLiteral("spaces/A")));
    // The first write went at 0.0. After 0.4 s the wall clock drops by an hour, and 0.6 s must
    // still remain; a wait measured on wall time would last an hour longer.
    clock.advance(0.4);
    clock.setWallNow(clock.wallNow().addingSeconds(-3600));
    auto next = pacedWrite(QStringLiteral("spaces/A"));
    ASSERT_TRUE(waitUntil([this] { return clock.pendingSleepCount() == 1; }));
    clock.advance(0.6);
    ASSERT_EQ(clock.pendingSleepCount(), 0) << "the write is due 1.0 s after the first, whatever the wall clock says";
    runTask(std::move(next));
    ASSERT_EQ(arrivals.size(), 2);
    EXPECT_DOUBLE_EQ(arrivals[1].second, 1.0);
}

TEST_F(GoogleRequestCoreTest, CancelledPacingKeepsItsReservation) {
    clock.setAutoAdvance(false);
    // The first call takes the slot at 0.0, the one to be cancelled takes 1.0, and the third
    // therefore gets 2.0. Cancelling ends the wait but does not hand the slot back.
    runTask(service.paceWrite(QStringLiteral("spaces/A"), CancelToken::none()));
    CancelToken token;
    auto waiting = service.paceWrite(QStringLiteral("spaces/A"), token);
    token.cancel();
    EXPECT_THROW(runTask(std::move(waiting)), CancellationError);
    auto third = service.paceWrite(QStringLiteral("spaces/A"), CancelToken::none());
    // Had the cancelled slot been released, the third call would be due now and no sleep would be
    // pending.
    clock.advance(1.0);
    ASSERT_TRUE(waitUntil([this] { return clock.pendingSleepCount() == 1; })) << "the third write waits for 2.0";
    clock.advance(1.0);
    runTask(std::move(third));
}

TEST_F(GoogleRequestCoreTest, PagingThroughAListingOfTheFake) {
    for (int i = 1; i <= 5; ++i)
        google.addMember(QStringLiteral("spaces/A"), QJsonObject{{"name", QStringLiteral("users/%1").arg(i)}, {"type", "HUMAN"}});
    QStringList names;
    // The page function captures by reference, which holds because runTask finishes the whole
    // listing before the statement ends.
    runTask(GoogleChatService::forEachPage([&](std::optional<QString> pageToken) -> QCoro::Task<std::optional<GoogleObject>> {
        Query query{{"pageSize", "2"}};
        if (pageToken)
            query.insert("pageToken", *pageToken);
        GoogleObject page = co_await read(QStringLiteral("/v1/spaces/A/members"), query);
        for (const GoogleObject &membership : page.objects("memberships"))
            names.append(membership.object("member")->string("name").value_or(QString()));
        co_return page;
    }));
    EXPECT_EQ(names, (QStringList{"users/1", "users/2", "users/3", "users/4", "users/5"}));
    // Five members at two per page come as 2, 2 and 1, and the last page has no further token.
    EXPECT_EQ(google.requests().size(), 3);

    // The first answer hands out "same" and the request made with it gets "same" again. The
    // listing stops there with an error instead of looping, after two requests on top of the
    // earlier three.
    google.enqueue("GET", "/v1/spaces/B/members", status(200, R"({"nextPageToken":"same"})"));
    google.enqueue("GET", "/v1/spaces/B/members", status(200, R"({"nextPageToken":"same"})"));
    EXPECT_EQ(runTaskExpecting<ChatError>(GoogleChatService::forEachPage(
                  [&](std::optional<QString> pageToken) -> QCoro::Task<std::optional<GoogleObject>> {
                      Query query;
                      if (pageToken)
                          query.insert("pageToken", *pageToken);
                      co_return co_await read(QStringLiteral("/v1/spaces/B/members"), query);
                  })),
              ChatError::unsupported(QStringLiteral("Google repeated a pagination cursor.")));
    EXPECT_EQ(google.requests().size(), 5);
}

TEST_F(GoogleRequestCoreTest, NoCookieComesBack) {
    google.enqueue("GET", "/v1/spaces", status(200, "{}", {{"Set-Cookie", "session=secret; Path=/"}}));
    runTask(read(QStringLiteral("/v1/spaces")));
    runTask(read(QStringLiteral("/v1/spaces")));
    // The second request goes to the same host and path, for which the cookie was valid, so its
    // absence shows that the client does not store cookies.
    EXPECT_EQ(google.requests().at(1).header("Cookie"), std::nullopt);
}
