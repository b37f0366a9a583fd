/*
 * Covers the lower layer of the relay client: mapping failures, reading the account from a token,
 * checking names, sending requests and signing proofs. The first three are plain functions and
 * need no server; the rest use the fixture with a made-up path. requestJSON returns the raw body
 * or throws an HTTPFailure with status and code, while requestObject adds the step to a JSON
 * object and to the errors callers see.
 */
#include "RelayClientFixture.h"

#include "Platform/Crypto.h"
#include "Relay/WorkspaceEventsNames.h"

#include "support/P256Verifier.h"
#include "support/Thrown.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

QString base64UrlJson(const QByteArray &json) { return crypto::base64Url(json); }

// The outer two pieces are fixed; the tests vary just the middle one, which holds the claims.
QString tokenWithPayload(const QString &payload) {
    return QStringLiteral("eyJhbGciOiJSUzI1NiJ9.") + payload + QStringLiteral(".c2lnbmF0dXJl");
}

} // namespace

TEST(RelayFailureMapping, MapsStatusAndCodeByTheFirstMatchingRow) {
    // A code counts only together with its own status: "not_invited" under 403 and
    // "invalid_cursor" under 409. Elsewhere the status decides, so 401 with "invalid_cursor" is a
    // plain rejection. The comparison is exact, and a different letter case or a trailing space
    // makes the code unknown.
    const struct {
        int status;
        std::optional<QString> code;
        RelayFailure expected;
    } cases[] = {
        {403, QStringLiteral("not_invited"), RelayClientError::notInvited()},
        {403, std::nullopt, RelayClientError::rejected()},
        {403, QStringLiteral("Not_Invited"), RelayClientError::rejected()},
        {404, QStringLiteral("not_invited"), ChatError::missing()},
        {404, std::nullopt, ChatError::missing()},
        {409, std::nullopt, RelayClientError::unavailable()},
        {409, QStringLiteral("invalid_cursor"), RelayClientError::cursorRejected()},
        {409, QStringLiteral("invalid_cursor "), RelayClientError::unavailable()},
        {401, QStringLiteral("invalid_cursor"), RelayClientError::rejected()},
        {401, std::nullopt, RelayClientError::rejected()},
        {429, std::nullopt, RelayClientError::unavailable()},
        {500, QStringLiteral("not_invited"), RelayClientError::unavailable()},
        {302, std::nullopt, RelayClientError::unavailable()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RelayClient::mapFailure(c.status, c.code), c.expected) << c.status << " " << c.code.value_or("-").toStdString();
}

TEST(RelaySubject, ReadsTheSubClaimOfTheMiddlePiece) {
    const QString payload = base64UrlJson(R"({"sub":"1234","aud":"x"})");
    // The JSON has 24 bytes and so encodes to 32 characters without padding. The refused case
    // below relies on this: one character more leaves a remainder of 1, which no Base64 text can
    // have.
    ASSERT_EQ(payload.size() % 4, 0);
    EXPECT_EQ(RelayClient::subject(tokenWithPayload(payload)), QStringLiteral("1234"));
    // Empty pieces are dropped before counting.
    EXPECT_EQ(RelayClient::subject(QStringLiteral("..a.") + payload + QStringLiteral("..b")), QStringLiteral("1234"));

    // Exactly three pieces must remain once the empty ones are dropped, so "a..payload" counts as
    // two. The claims must be an object whose "sub" is a non-empty string; the number 5 is not
    // converted.
    const QString refused[] = {
        QStringLiteral("a.") + payload,
        QStringLiteral("a.") + payload + QStringLiteral(".b.c"),
        QStringLiteral("a..") + payload,
        // One character too many: no padding can make it Base64.
        tokenWithPayload(payload + QStringLiteral("A")),
        tokenWithPayload(base64UrlJson(R"({"sub":""})")),
        tokenWithPayload(base64UrlJson(R"({"sub":5})")),
        tokenWithPayload(base64UrlJson(R"(["sub"])")),
        tokenWithPayload(base64UrlJson("not json")),
    };
    for (const QString &token : refused)
        EXPECT_EQ(thrownBy<RelayClientError>([&] { (void)RelayClient::subject(token); }), RelayClientError::credentials())
            << token.toStdString();
}

TEST(WorkspaceEventsNames, AcceptOnlyWholeNamesOfTheAllowedShape) {
    // 160 characters after the prefix is the limit; the first refused name below has 161.
    const QString longest = QStringLiteral("subscriptions/") + QString(160, u'a');
    EXPECT_TRUE(isSubscriptionName(longest));
    EXPECT_TRUE(isSubscriptionName(QStringLiteral("subscriptions/A-z_09")));
    // The name ending in a newline is worth keeping: a regular expression that ends in a dollar
    // sign commonly accepts one there, so the whole text has to be matched.
    for (const QString &name : {longest + u'a', QStringLiteral("subscriptions/"), QStringLiteral("subscriptions/a.b"),
                                QStringLiteral("subscriptions/abc\n"), QStringLiteral("xsubscriptions/abc"),
                                QStringLiteral("subscriptions/a/b")}) {
        EXPECT_FALSE(isSubscriptionName(name)) << name.toStdString();
        // Despite its name this check throws on a bad name, while isValidOperationName below
        // returns false.
        EXPECT_EQ(thrownBy<RelayClientError>([&] { isValidSubscriptionName(name); }), RelayClientError::invalidResponse());
    }

    EXPECT_TRUE(isValidOperationName(QStringLiteral("operations/abc")));
    EXPECT_TRUE(isValidOperationName(QStringLiteral("operations/a.b/c~d_e-f")));
    // The prefix has 11 characters, so 501 more make 512 in all, the longest name allowed; 502
    // make 513 and are refused.
    EXPECT_TRUE(isValidOperationName(QStringLiteral("operations/") + QString(501, u'a')));
    // Operation names may contain slashes and dots, but an empty piece or one that is just "." or
    // ".." is refused, since it could change which path a request reaches.
    for (const QString &name : {QStringLiteral("operations/") + QString(502, u'a'), QStringLiteral("operations/a/../b"),
                                QStringLiteral("operations/."), QStringLiteral("operations/a//b"),
                                QStringLiteral("operations/a/"), QStringLiteral("operations/abc\n"),
                                QStringLiteral("operations/a b"), QStringLiteral("subscriptions/abc")})
        EXPECT_FALSE(isValidOperationName(name)) << name.toStdString();
}

TEST_F(RelayClientTest, RequestsCarryTheBearerTokenAJsonBodyAndASortedQuery) {
    const auto client = makeClient();
    relay.enqueue("POST", "/probe", answer({{"ok", true}}));
    // The parameters are passed out of order on purpose and must arrive sorted by name. The plus
    // sign, quotes, space and equals sign check that values are escaped, as a bare plus is often
    // read back as a space.
    const QByteArray body = runTask(client->requestJSON(
        QStringLiteral("/probe"), QStringLiteral("secret"), "POST", QJsonObject{{"a", 1}},
        {{QStringLiteral("pageToken"), QStringLiteral("t+1")}, {QStringLiteral("filter"), QStringLiteral("a=\"b c\"")},
         {QStringLiteral("pageSize"), QStringLiteral("100")}},
        {{"X-Extra", "1"}}, false, CancelToken::none()));
    EXPECT_EQ(body, QByteArray(R"({"ok":true})"));

    const RecordedRequest sent = relay.requests("POST", "/probe").value(0);
    EXPECT_EQ(sent.header("Authorization"), QByteArray("Bearer secret"));
    EXPECT_EQ(sent.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(sent.header("X-Extra"), QByteArray("1"));
    EXPECT_EQ(sent.body, QByteArray(R"({"a":1})"));
    const QList<QPair<QString, QString>> query{
        {"filter", "a=\"b c\""}, {"pageSize", "100"}, {"pageToken", "t+1"}};
    EXPECT_EQ(sent.query, query);

    // An extra header replaces the bearer token; a Workspace Events request goes to its own host.
    workspaceEvents.enqueue("GET", "/v1/probe", answer({}));
    // The extra header is spelled in lower case and still replaces the bearer token, so header
    // names must be matched without regard to case.
    runTask(client->requestJSON(QStringLiteral("/v1/probe"), QStringLiteral("secret"), "GET", std::nullopt, {},
                                {{"authorization", "Bearer other"}}, true, CancelToken::none()));
    const RecordedRequest other = workspaceEvents.requests("GET", "/v1/probe").value(0);
    EXPECT_EQ(other.header("Authorization"), QByteArray("Bearer other"));
    EXPECT_EQ(other.header("Host"), QByteArray(FakeWorkspaceEventsServer::kHost));
}

TEST_F(RelayClientTest, ReadsTheRelaysErrorCodeButNeverAWorkspaceEventsBody) {
    const auto client = makeClient();
    // Catches the HTTPFailure itself, before it is mapped, so that status and code can be checked
    // separately.
    const auto failureOfProbe = [&](bool workspaceEvents) {
        return thrownBy<RelayClient::HTTPFailure>([&] {
            runTask(client->requestJSON(QStringLiteral("/probe"), QStringLiteral("t"), "GET", std::nullopt, {}, {},
                                        workspaceEvents, CancelToken::none()));
        });
    };
    // A code is taken only from an object whose "error" is text. Any other body leaves the code
    // empty but keeps the status, so an unreadable body does not hide the failure. The redirect is
    // reported as status 302, not followed.
    const struct {
        Response response;
        int status;
        std::optional<QString> code;
    } cases[] = {
        {relayError(403, "not_invited"), 403, QStringLiteral("not_invited")},
        {answer({{"error", 5}}, 409), 409, std::nullopt},
        {Response::json(500, "not json"), 500, std::nullopt},
        {Response::json(400, R"(["error"])"), 400, std::nullopt},
        {Response{Response::Kind::answer, 302, {{"Location", "https://elsewhere.test/"}}, {}, std::nullopt}, 302,
         std::nullopt},
    };
    for (const auto &c : cases) {
        relay.enqueue("GET", "/probe", c.response);
        const auto failure = failureOfProbe(false);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->status, c.status);
        EXPECT_EQ(failure->code, c.code);
    }

    // The body is the one that yields a code from the relay. Coming from Workspace Events it must
    // yield none, so requestObject ends in a plain rejection and not in notInvited.
    workspaceEvents.enqueue("GET", "/probe", relayError(403, "not_invited"));
    const auto failure = failureOfProbe(true);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, std::nullopt);
    workspaceEvents.enqueue("GET", "/probe", relayError(403, "not_invited"));
    EXPECT_EQ(failureOf(client->requestObject(QStringLiteral("/probe"), QStringLiteral("t"), "GET", std::nullopt, {}, {},
                                              true, CancelToken::none())),
              RelayFailure(RelayClientError::rejected()));
}

TEST_F(RelayClientTest, ReadsObjectsAndTurnsEverythingElseIntoErrors) {
    const auto client = makeClient();
    // Queues one answer and starts one request for it, so every call must be run to its end before
    // the next.
    const auto probe = [&](Response response) {
        relay.enqueue("GET", "/probe", std::move(response));
        return client->requestObject(QStringLiteral("/probe"), QStringLiteral("t"), "GET", std::nullopt, {}, {}, false,
                                     CancelToken::none());
    };
    // An empty body counts as an empty object at this level. A poll still refuses one, because the
    // members it needs are missing.
    EXPECT_EQ(runTask(probe(Response::json(200, ""))), QJsonObject());
    EXPECT_EQ(runTask(probe(answer({{"a", "b"}}))), (QJsonObject{{"a", "b"}}));
    // All but the lone brace are valid JSON, but none is an object, so they fail alike.
    for (const QByteArray body : {"[]", "null", "{", "\"text\""})
        EXPECT_EQ(failureOf(probe(Response::json(200, body))), RelayFailure(RelayClientError::invalidResponse())) << body.constData();
    EXPECT_EQ(failureOf(probe(relayError(409, "invalid_cursor"))), RelayFailure(RelayClientError::cursorRejected()));
    // Every attempt is dropped: the network layer may send a read again when a kept-alive
    // connection closes under it.
    relay.setHandler("GET", "/probe", [](const RecordedRequest &) { return Response::dropConnection(); });
    EXPECT_EQ(failureOf(client->requestObject(QStringLiteral("/probe"), QStringLiteral("t"), "GET", std::nullopt, {}, {},
                                              false, CancelToken::none())),
              RelayFailure(RelayClientError::unavailable()));

    // Has to come last, as the relay's host cannot be reached after this. The caller sees the same
    // error as for a dropped connection.
    relay.network().unroute(relay.origin().host());
    EXPECT_EQ(failureOf(probe(answer({}))), RelayFailure(RelayClientError::unavailable()));
}

TEST_F(RelayClientTest, CancellingAWaitingRequestStopsIt) {
    const auto client = makeClient();
    // The server will not answer, so only the cancellation can end the request. Waiting for it to
    // be recorded makes sure that it was sent before it is cancelled.
    relay.enqueue("GET", "/probe", Response::neverAnswer());
    CancelToken cancel;
    auto request = client->requestObject(QStringLiteral("/probe"), QStringLiteral("t"), "GET", std::nullopt, {}, {},
                                         false, cancel);
    ASSERT_TRUE(waitUntil([&] { return relay.requests("GET", "/probe").size() == 1; }));
    cancel.cancel();
    EXPECT_EQ(failureOf(std::move(request)), RelayFailure(RelayClientError::stopped()));
}

TEST_F(RelayClientTest, ProofsAreFreshSignaturesOfTheDeviceKey) {
    const auto client = makeClient();
    const std::optional<QByteArray> publicKey = p256PublicKeyOf(client->device().privateKey);
    ASSERT_TRUE(publicKey);
    const QString text = QStringLiteral("orvane-events-v1\nline two\n3");
    const QString first = client->signProof(text);
    const QString second = client->signProof(text);
    // An ECDSA signature normally draws a new random value each time, so equal texts give
    // different proofs that are both valid.
    EXPECT_NE(first, second);
    for (const QString &proof : {first, second}) {
        // A P-256 signature in raw form has 64 bytes: 63 of them give 84 characters and the last
        // one gives 2, so 86 without padding.
        EXPECT_EQ(proof.size(), 86);
        EXPECT_FALSE(proof.contains(u'=') || proof.contains(u'+') || proof.contains(u'/'));
        const QByteArray signature = QByteArray::fromBase64(proof.toLatin1(), QByteArray::Base64UrlEncoding);
        EXPECT_TRUE(verifyP256Signature(*publicKey, text.toUtf8(), signature));
        // A single added newline must break the proof, which shows that the signature covers the
        // text to its last character.
        EXPECT_FALSE(verifyP256Signature(*publicKey, (text + u'\n').toUtf8(), signature));
    }
}
