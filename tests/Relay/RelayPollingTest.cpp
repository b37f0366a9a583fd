/*
 * Exercises a relay client's polling against fake relay and Workspace Events servers, with a clock
 * that the tests move by hand. A test makes a client, usually enrols it, then polls from a cursor
 * and compares the batch or failure with the requests the servers recorded. Answers come either
 * from the relay's own event log or from a queue filled beforehand, which lets a test serve
 * malformed batches. Token calls and recorded requests add up over a whole test, so the checks use
 * running totals or baselines taken after enrolment.
 */
#include "RelayClientFixture.h"

#include "Platform/Uuid.h"
#include "Relay/Sha256Hex.h"

#include "support/P256Verifier.h"

#include <cmath>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Whole numbers up to this one keep their exact value as a double; beyond it neighbours merge, as
// 2^53 and 2^53 + 1 do, so a cursor could silently change on its way through JSON.
constexpr qint64 kLargestCursor = 9007199254740991; // 2^53 - 1
const QString kCreated = QStringLiteral("google.workspace.chat.message.v1.created");

class RelayPollingTest : public RelayClientTest {
protected:
    RelayBatch poll(RelayClient &client, qint64 cursor) { return runTask(client.poll(cursor, CancelToken::none())); }
    // Gives an empty optional when the poll succeeds, so a table of cases can compare accepted and
    // refused answers with one check. The batch itself is dropped.
    std::optional<RelayFailure> pollFailure(RelayClient &client, qint64 cursor) {
        return failureOf(client.poll(cursor, CancelToken::none()));
    }
    qsizetype enrolments() const { return relay.requests("POST", "/enroll").size(); }
    qsizetype polls() const { return relay.requests("GET", "/events").size(); }

    // The sequence is repeated in the resource name and the event ID, so events in one batch
    // differ: 12 gives "spaces/A/messages/12" and "e12".
    QJsonObject event(qint64 sequence) const {
        return RelayEvent{sequence, kCreated, {"spaces/A/messages/" + QString::number(sequence)}, "subscriptions/s",
                          "e" + QString::number(sequence), googleTime(0), 1.0, 2.0}
            .toJson();
    }
    // Does not check that the cursor and the sequences agree, because several tests need answers
    // in which they contradict each other.
    Response batch(qint64 cursor, const QList<qint64> &sequences, bool gap = false, bool more = false) const {
        QJsonArray events;
        for (const qint64 sequence : sequences)
            events.append(event(sequence));
        return answer({{"cursor", cursor}, {"gap", gap}, {"more", more}, {"events", events}});
    }
};

} // namespace

TEST_F(RelayPollingTest, AnOrdinaryPollIsOneSignedRequestWithoutTokens) {
    const auto client = makeClient();
    enroll(*client);
    // Baselines are read after enrolling, so the comparisons below cover the first poll alone.
    // Requests to both servers are summed, so an extra call to either would show.
    const int calls = tokenCalls;
    const qsizetype requests = relay.requests().size() + workspaceEvents.requests().size();

    relay.appendEvent(user.subject, kCreated, {"spaces/A/messages/1"});
    relay.appendEvent(user.subject, "google.workspace.chat.membership.v1.created", {"spaces/A/members/2"});
    const RelayBatch first = poll(*client, 0);
    EXPECT_EQ(tokenCalls, calls);
    EXPECT_EQ(relay.requests().size() + workspaceEvents.requests().size(), requests + 1);
    EXPECT_EQ(first.cursor, 2);
    EXPECT_FALSE(first.gap || first.more);
    ASSERT_EQ(first.events.size(), 2);
    EXPECT_EQ(first.events[0].sequence, 1);
    EXPECT_EQ(first.events[1].resourceNames, QStringList{"spaces/A/members/2"});

    // Polling again from the cursor just returned finds nothing newer: the cursor stays at 2 and
    // the empty batch is a normal result, not a failure.
    const RelayBatch again = poll(*client, 2);
    EXPECT_EQ(again.cursor, 2);
    EXPECT_TRUE(again.events.isEmpty());

    // The request and its proof, checked here with OpenSSL as the relay checks them.
    const RecordedRequest sent = relay.requests("GET", "/events").last();
    const QString token = *enrollmentOf(*client).token;
    const QString nonce = QString::fromLatin1(*sent.header("X-Request-Nonce"));
    const QString time = QString::fromLatin1(*sent.header("X-Request-Time"));
    EXPECT_EQ(sent.header("Authorization"), "Bearer " + token.toUtf8());
    EXPECT_EQ(sent.queryValue("deviceID"), client->deviceID());
    EXPECT_EQ(sent.queryValue("cursor"), QStringLiteral("2"));
    EXPECT_TRUE(isUuid(nonce));
    EXPECT_EQ(nonce, nonce.toLower());
    // Seconds are cut off, not rounded: a clock at 100.9 sends "100".
    EXPECT_EQ(time, QString::number(qint64(std::trunc(now().secondsSince1970()))));
    // The signed text is rebuilt here independently: six values in this order, joined by single
    // newlines, with the token present only as its hash. A client that changed the order, a
    // separator or the letter case of the nonce would fail the signature check.
    const QStringList lines{"orvane-events-v1", sha256Hex(token), client->deviceID(), "2", nonce, time};
    EXPECT_TRUE(verifyP256Signature(*p256PublicKeyOf(client->device().privateKey), lines.join(u'\n').toUtf8(),
                                    QByteArray::fromBase64(*sent.header("X-Device-Proof"), QByteArray::Base64UrlEncoding)));

    // Two polls in one second share the time but never the nonce.
    const RecordedRequest earlier = relay.requests("GET", "/events").first();
    EXPECT_EQ(earlier.header("X-Request-Time"), sent.header("X-Request-Time"));
    EXPECT_NE(earlier.header("X-Request-Nonce"), sent.header("X-Request-Nonce"));
}

// With a limit of 2, the first poll returns events 1 and 2. Dropping everything through 3 then
// removes an event the client has not seen, so the poll from 2 reports a gap and goes on with 4
// and 5.
TEST_F(RelayPollingTest, PagesThroughEventsAndReportsAGap) {
    const auto client = makeClient();
    enroll(*client);
    relay.setBatchLimit(2);
    for (int i = 0; i < 5; ++i)
        relay.appendEvent(user.subject, kCreated, {"spaces/A/messages/x"});
    RelayBatch batch = poll(*client, 0);
    EXPECT_EQ(batch.cursor, 2);
    EXPECT_TRUE(batch.more);

    relay.dropEventsThrough(user.subject, 3);
    batch = poll(*client, batch.cursor);
    EXPECT_TRUE(batch.gap);
    EXPECT_FALSE(batch.more);
    ASSERT_EQ(batch.events.size(), 2);
    EXPECT_EQ(batch.events[0].sequence, 4);
    EXPECT_EQ(batch.cursor, 5);
}

TEST_F(RelayPollingTest, RenewsTheSessionOnlyWithinAMinuteOfItsEnd) {
    const auto client = makeClient();
    EXPECT_EQ(poll(*client, 0).cursor, 0) << "a client that never enrolled enrols first";
    EXPECT_EQ(client->currentSubject(), user.subject);
    EXPECT_EQ(tokenCalls, 2);
    EXPECT_EQ(enrolments(), 1);

    // A session lasts 3600 seconds. After 3539 of them 61 are left and the poll reuses the
    // session; one second later exactly 60 are left, which already counts as due for renewal.
    clock.advance(3600 - 61);
    poll(*client, 0);
    EXPECT_EQ(tokenCalls, 2);
    EXPECT_EQ(enrolments(), 1);

    clock.advance(1);
    poll(*client, 0);
    EXPECT_EQ(tokenCalls, 4) << "the poll's own call and the enrolment's";
    EXPECT_EQ(enrolments(), 2);
    EXPECT_EQ(enrollmentOf(*client).expiresAt, now().addingSeconds(3600));

    // A new client asks who is signed in, but keeps a session that is still good.
    const auto next = makeClient();
    poll(*next, 0);
    // One more token call takes the total from 4 to 5, and the enrolment count staying at 2 shows
    // that the second client took up the session the first one made.
    EXPECT_EQ(tokenCalls, 5);
    EXPECT_EQ(enrolments(), 2);
}

TEST_F(RelayPollingTest, RefusesCursorsOutsideTheExactRangeOfAJsonNumber) {
    const auto client = makeClient();
    // One value just below the range, one just above it and the largest qint64. The client has not
    // enrolled, so a refusal that came too late would show up as a token call or a request.
    for (const qint64 cursor : {qint64(-1), kLargestCursor + 1, std::numeric_limits<qint64>::max()})
        EXPECT_EQ(pollFailure(*client, cursor), RelayFailure(RelayClientError::invalidResponse())) << cursor;
    EXPECT_EQ(tokenCalls, 0);
    EXPECT_TRUE(relay.requests().isEmpty());

    // The largest is sent; this relay has no such event.
    EXPECT_EQ(pollFailure(*client, kLargestCursor), RelayFailure(RelayClientError::cursorRejected()));
    // The query must carry all sixteen digits; a number written in exponent form or rounded would
    // not match.
    EXPECT_EQ(relay.requests("GET", "/events").value(0).queryValue("cursor"), QString::number(kLargestCursor));
}

TEST_F(RelayPollingTest, ReturnsOnlyBatchesThatAreSafeToApply) {
    const auto client = makeClient();
    enroll(*client);
    QList<qint64> hundred;
    for (qint64 sequence = 11; sequence <= 110; ++sequence)
        hundred.append(sequence);
    // Each answer is for a poll from cursor 10. The new cursor must not fall below 10, and every
    // sequence must lie above 10 and at or below the new cursor: with cursor 12, both 11 and 12
    // pass, in either order, while 10 and 13 fail. A hundred events are the most a batch may hold.
    // A missing member, a fractional cursor or an incomplete event spoils the whole batch.
    const struct {
        Response answer;
        bool accepted;
    } cases[] = {
        {batch(10, {}), true},
        {batch(110, hundred, true, true), true},
        {batch(12, {12, 11}), true},
        {batch(9, {}), false},
        {batch(111, hundred + QList<qint64>{111}), false},
        {batch(12, {10, 12}), false},
        {batch(12, {11, 13}), false},
        {batch(kLargestCursor + 1, {}), false},
        {answer({{"cursor", 10}, {"more", false}, {"events", QJsonArray()}}), false},
        {answer({{"cursor", 10.5}, {"gap", false}, {"more", false}, {"events", QJsonArray()}}), false},
        {answer({{"cursor", 11}, {"gap", false}, {"more", false}, {"events", QJsonArray{QJsonObject{{"sequence", 11}}}}}), false},
        {Response::json(200, ""), false},
        {Response::json(200, "[]"), false},
    };
    for (const auto &c : cases) {
        relay.enqueue("GET", "/events", c.answer);
        const auto failure = pollFailure(*client, 10);
        EXPECT_EQ(failure, c.accepted ? std::nullopt : std::optional(RelayFailure(RelayClientError::invalidResponse())))
            << c.answer.body.constData();
    }
    // An accepted case is served once more because pollFailure says nothing about the batch, and
    // the order of events has to be looked at.
    relay.enqueue("GET", "/events", batch(12, {12, 11}, false, true));
    const RelayBatch kept = poll(*client, 10);
    EXPECT_EQ(kept.events[0].sequence, 12) << "the relay's order stays";
    EXPECT_TRUE(kept.more);
}

TEST_F(RelayPollingTest, RefusesAnswersBeyondItsBounds) {
    const auto client = makeClient();
    enroll(*client);
    // Starts from a complete event and replaces just its resource names, so nothing else in the
    // answer gives a reason to refuse it.
    const auto batchNaming = [this](const QStringList &names) {
        QJsonObject only = event(11);
        only.insert("resourceNames", QJsonArray::fromStringList(names));
        return answer({{"cursor", 11}, {"gap", false}, {"more", false}, {"events", QJsonArray{only}}});
    };
    QStringList hundred;
    for (int index = 0; index < 100; ++index)
        hundred.append("spaces/A/messages/" + QString::number(index));
    // The oversized answer names a single resource, so the limit on names cannot be what refuses
    // it. That name alone has 4,194,304 characters after its prefix, which puts the whole body
    // past four MiB.
    const struct {
        const char *what;
        Response answer;
        bool accepted;
    } cases[] = {
        {"an event naming 100 resources", batchNaming(hundred), true},
        {"an event naming 101 resources", batchNaming(hundred + QStringList{"spaces/A/messages/100"}), false},
        {"an answer over four MiB", batchNaming({"spaces/A/messages/" + QString(4 * 1024 * 1024, u'x')}), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        relay.enqueue("GET", "/events", c.answer);
        EXPECT_EQ(pollFailure(*client, 10),
                  c.accepted ? std::nullopt : std::optional(RelayFailure(RelayClientError::invalidResponse())));
    }
}

TEST_F(RelayPollingTest, MapsTheRelaysRefusals) {
    const auto client = makeClient();
    enroll(*client);
    // Status 409 splits by its code: "invalid_cursor" means the position is lost, while another
    // code counts as a passing failure. Status 404 comes out as a ChatError, which RelayFailure
    // can hold as well as a RelayClientError.
    const struct {
        Response answer;
        RelayFailure error;
    } cases[] = {
        {relayError(409, "invalid_cursor"), RelayClientError::cursorRejected()},
        {relayError(409, "conflict"), RelayClientError::unavailable()},
        {relayError(403, "not_invited"), RelayClientError::notInvited()},
        {relayError(401, "unauthorized"), RelayClientError::rejected()},
        {relayError(404, "not_found"), ChatError::missing()},
        {relayError(429, "slow_down"), RelayClientError::unavailable()},
    };
    for (const auto &c : cases) {
        relay.enqueue("GET", "/events", c.answer);
        EXPECT_EQ(pollFailure(*client, 0), c.error) << c.answer.status;
    }

    // No answer is queued here; the fake relay itself refuses the account once its invitation is
    // withdrawn.
    relay.setInvited(user.subject, false);
    EXPECT_EQ(pollFailure(*makeClient(), 0), RelayFailure(RelayClientError::notInvited()));
}

TEST_F(RelayPollingTest, ALogoutWhileAPollWaitsStopsIt) {
    const auto client = makeClient();
    enroll(*client);
    const Gate answered;
    // The held answer is a valid batch, so the failure below can come only from the logout.
    // Waiting until the relay has recorded the poll makes sure that the logout meets a request
    // already under way.
    relay.enqueue("GET", "/events", batch(0, {}).heldAt(answered));
    auto polling = client->poll(0, CancelToken::none());
    ASSERT_TRUE(waitUntil([&] { return polls() == 1; }));
    runTask(client->logout(false, CancelToken::none()));
    answered.open();
    EXPECT_EQ(failureOf(std::move(polling)), RelayFailure(RelayClientError::stopped()));
    // The stop outlasts the interrupted poll: a later poll on the same client fails in the same
    // way.
    EXPECT_EQ(pollFailure(*client, 0), RelayFailure(RelayClientError::stopped()));
}

TEST_F(RelayPollingTest, ALogoutWhileAskingForTokensLeavesNoSessionToUse) {
    // The first client leaves a usable session behind. The second must still ask who is signed in,
    // and the gate holds it at that question while the logout begins. The poll then fails for want
    // of credentials, and no request for events may reach the relay.
    enroll(*makeClient());
    const auto client = makeClient();
    tokenGate = Gate();
    auto polling = client->poll(0, CancelToken::none());
    auto logout = client->logout(false, CancelToken::none());
    tokenGate->open();
    EXPECT_EQ(failureOf(std::move(polling)), RelayFailure(RelayClientError::credentials()));
    runTask(std::move(logout));
    EXPECT_EQ(polls(), 0);
}
