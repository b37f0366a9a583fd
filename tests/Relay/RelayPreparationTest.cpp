/*
 * Exercises the preparation that keeps an account's event subscription alive, using fake relay and
 * Workspace Events servers and a clock moved by hand. When something is due, the client reads the
 * subscription, renews it with a PATCH, follows the resulting operation if it is not done, and
 * then enrols at the relay again with the subscription's name. A subscription that is gone or
 * suspended skips the renewal and goes straight to enrolment. The tests tell these paths apart by
 * the requests recorded on each server and by the expiry the client holds afterwards.
 */
#include "RelayClientFixture.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

constexpr double kDay = 86400;

class RelayPreparationTest : public RelayClientTest {
protected:
    // The result is true where a subscription the client relied on turned out to be gone, expired
    // or suspended. It is false when nothing was due, after a plain renewal, and after a first
    // enrolment, where there was nothing to lose.
    bool prepare(RelayClient &client, bool revalidate = false) {
        return runTask(client.prepare(revalidate, CancelToken::none()));
    }
    std::optional<RelayFailure> prepareFailure(RelayClient &client, bool revalidate = false) {
        return failureOf(client.prepare(revalidate, CancelToken::none()));
    }

    // An enrolled client whose subscription the relay made seven days ahead.
    std::shared_ptr<RelayClient> enrolledClient() {
        auto client = makeClient();
        enroll(*client);
        return client;
    }
    QString subscriptionOf(const RelayClient &client) const { return *enrollmentOf(client).subscription; }
    // Follows the client's current subscription, so the path changes once an enrolment brings a
    // new name. Needs an enrolled client, since the name is read without a check.
    QString subscriptionPath(const RelayClient &client) const { return "/v1/" + subscriptionOf(client); }

    qsizetype requestCount() const { return relay.requests().size() + workspaceEvents.requests().size(); }
    // Counts by path prefix because each renewal may have an operation of its own. The total
    // covers the whole test, not the latest preparation.
    qsizetype operationReads() const {
        qsizetype reads = 0;
        for (const RecordedRequest &request : workspaceEvents.requests())
            reads += request.path.startsWith(u"/v1/operations/") ? 1 : 0;
        return reads;
    }
    QJsonObject lastEnrolment() const {
        return QJsonDocument::fromJson(relay.requests("POST", "/enroll").last().body).object();
    }
};

} // namespace

TEST_F(RelayPreparationTest, AnOrdinaryPreparationCostsNothing) {
    const auto client = enrolledClient();
    const int calls = tokenCalls;
    const qsizetype requests = requestCount();
    EXPECT_FALSE(prepare(*client));
    // A new subscription has seven days. After 86,399 seconds, six days and one second remain,
    // which is just short of the point where renewal is due.
    clock.advance(kDay - 1);
    EXPECT_FALSE(prepare(*client)) << "six days and a second left";
    EXPECT_EQ(tokenCalls, calls);
    EXPECT_EQ(requestCount(), requests);

    // A new client learns who is signed in first, and then has nothing to do either.
    const auto next = makeClient();
    EXPECT_FALSE(prepare(*next));
    EXPECT_EQ(tokenCalls, calls + 1);
    EXPECT_EQ(requestCount(), requests);
}

TEST_F(RelayPreparationTest, RenewsInTheLastSixDaysAndThenEnrolsAgainWithTheName) {
    const auto client = enrolledClient();
    const QString name = subscriptionOf(*client);
    // Exactly six days remain now, and that already counts as due; a second less on the clock
    // would have cost nothing.
    clock.advance(kDay);
    const qsizetype enrolments = relay.requests("POST", "/enroll").size();
    EXPECT_FALSE(prepare(*client));

    const auto renewal = workspaceEvents.requests("PATCH", subscriptionPath(*client));
    ASSERT_EQ(renewal.size(), 1);
    EXPECT_EQ(renewal[0].queryValue("updateMask"), QStringLiteral("ttl"));
    // 604,800 seconds are seven days, so the renewal asks for a full term again, counted from now
    // and not added to what was left.
    EXPECT_EQ(QJsonDocument::fromJson(renewal[0].body).object(), (QJsonObject{{"name", name}, {"ttl", "604800s"}}));
    EXPECT_EQ(workspaceEvents.requests("GET", subscriptionPath(*client)).size(), 1);
    EXPECT_EQ(operationReads(), 0) << "the renewal was done at once";
    EXPECT_EQ(relay.requests("POST", "/enroll").size(), enrolments + 1);
    EXPECT_EQ(lastEnrolment().value("subscriptionName"), QJsonValue(name));
    EXPECT_EQ(enrollmentOf(*client).subscriptionExpiresAt, now().addingSeconds(7 * kDay));
    // The renewed expiry must reach storage too, or a client started later would judge by the old
    // one.
    EXPECT_EQ(storedDevice(), client->device());

    // Revalidation renews however far away the expiry is.
    clock.advance(1);
    EXPECT_FALSE(prepare(*client, true));
    EXPECT_EQ(workspaceEvents.requests("PATCH", subscriptionPath(*client)).size(), 2);
}

TEST_F(RelayPreparationTest, AnAccountWithoutASubscriptionEnrols) {
    const auto client = makeClient();
    EXPECT_FALSE(prepare(*client));
    // Leaving the name out is how an enrolment asks for a new subscription. As the one it gets is
    // fresh, no renewal follows.
    EXPECT_FALSE(lastEnrolment().contains("subscriptionName"));
    EXPECT_TRUE(enrollmentOf(*client).subscription);
    EXPECT_TRUE(workspaceEvents.requests("PATCH", subscriptionPath(*client)).isEmpty());
}

TEST_F(RelayPreparationTest, AVanishedSubscriptionIsForgottenBeforeAFreshEnrolment) {
    const auto client = enrolledClient();
    const QString old = subscriptionOf(*client);
    workspaceEvents.remove(old);
    std::optional<RelayEnrollment> storedWhileEnrolling;
    // Looks at storage in the middle of the enrolment, and returns no answer of its own so that
    // the fake relay carries on as usual. The account must be blank by then, token included, so
    // that an interruption at this point leaves no dead name to be tried again.
    relay.setHandler("POST", "/challenge", [&](const RecordedRequest &) {
        storedWhileEnrolling = storedDevice()->accounts.value(user.subject);
        return std::nullopt;
    });
    EXPECT_TRUE(prepare(*client, true));
    EXPECT_EQ(storedWhileEnrolling, RelayEnrollment{});
    EXPECT_FALSE(lastEnrolment().contains("subscriptionName"));
    EXPECT_NE(subscriptionOf(*client), old);

    // An expired subscription is gone the same way.
    workspaceEvents.expire(subscriptionOf(*client));
    EXPECT_TRUE(prepare(*client, true));
}

// A suspended subscription still exists, so its name goes along with the enrolment and the relay
// revives the same one. Dropping the name, as for a vanished subscription, would ask for a second
// one.
TEST_F(RelayPreparationTest, ASuspendedSubscriptionIsTakenUpAgainByEnrolling) {
    const auto client = enrolledClient();
    const QString name = subscriptionOf(*client);
    workspaceEvents.setState(name, "SUSPENDED");
    EXPECT_TRUE(prepare(*client, true));
    EXPECT_EQ(lastEnrolment().value("subscriptionName"), QJsonValue(name));
    EXPECT_TRUE(workspaceEvents.requests("PATCH", subscriptionPath(*client)).isEmpty());
    EXPECT_EQ(workspaceEvents.subscription(name)->value("state"), QJsonValue("ACTIVE"));
}

TEST_F(RelayPreparationTest, FollowsTheRenewalForAtMostTenReadsHalfASecondApart) {
    const auto client = enrolledClient();
    const Timestamp expiry = *enrollmentOf(*client).subscriptionExpiresAt;

    // Half a second passes before each read, the first included: 3 reads take 1.5 seconds. The
    // waits run on the test clock, so they can be compared exactly.
    workspaceEvents.setOperationReadsUntilDone(3);
    double started = clock.monotonicNow();
    EXPECT_FALSE(prepare(*client, true));
    EXPECT_EQ(operationReads(), 3);
    EXPECT_EQ(clock.monotonicNow() - started, 1.5);

    // Eleven is one more than the client will read, so it gives up after 10 reads and 5.0 seconds.
    // The read count then stands at 13 because the 3 earlier reads are still in it.
    workspaceEvents.setOperationReadsUntilDone(11);
    const Timestamp renewed = *enrollmentOf(*client).subscriptionExpiresAt;
    // The clock moved on during the first renewal, so a new seven-day term must end later than the
    // one before.
    EXPECT_GT(renewed, expiry);
    const qsizetype enrolments = relay.requests("POST", "/enroll").size();
    started = clock.monotonicNow();
    EXPECT_EQ(prepareFailure(*client, true), RelayFailure(RelayClientError::unavailable()));
    EXPECT_EQ(operationReads(), 3 + 10);
    EXPECT_EQ(clock.monotonicNow() - started, 5.0);
    EXPECT_EQ(enrollmentOf(*client).subscriptionExpiresAt, renewed) << "the old expiry stays";
    EXPECT_EQ(relay.requests("POST", "/enroll").size(), enrolments);
}

TEST_F(RelayPreparationTest, JudgesTheOperationItIsGiven) {
    const auto client = enrolledClient();
    const QString path = subscriptionPath(*client);
    const Timestamp expiry = *enrollmentOf(*client).subscriptionExpiresAt;
    // A finished operation without an error is a success even if it lacks a name or its response
    // holds no usable time. An unfinished one needs a well-formed name, because the name becomes
    // the path of the next read. Done must be the boolean true; the text "true" does not count.
    const struct {
        QJsonObject operation;
        std::optional<RelayFailure> error;
    } cases[] = {
        {{{"name", "operations/r1"}, {"done", true}, {"error", QJsonObject{{"code", 13}}}}, RelayClientError::unavailable()},
        {{{"name", "operations/r1"}, {"done", true}}, std::nullopt},
        {{{"done", true}, {"response", QJsonObject{{"expireTime", "later"}}}}, std::nullopt},
        {{{"done", true}, {"response", "2030-01-01T00:00:00Z"}}, std::nullopt},
        {{{"name", "operations/a/../b"}, {"done", false}}, RelayClientError::invalidResponse()},
        {{{"name", "operations/r1\n"}, {"done", false}}, RelayClientError::invalidResponse()},
        {{{"done", false}}, RelayClientError::invalidResponse()},
        // Not done, so it is read: the fake knows no such operation.
        {{{"name", "operations/r1"}, {"done", "true"}}, ChatError::missing()},
    };
    for (const auto &c : cases) {
        const qsizetype enrolments = relay.requests("POST", "/enroll").size();
        workspaceEvents.enqueue("PATCH", path, answer(c.operation));
        EXPECT_EQ(prepareFailure(*client, true), c.error) << QJsonDocument(c.operation).toJson().constData();
        // None of these operations carries a usable new expiry, so the earlier one must stay,
        // whether or not the enrolment goes ahead.
        EXPECT_EQ(enrollmentOf(*client).subscriptionExpiresAt, expiry);
        EXPECT_EQ(relay.requests("POST", "/enroll").size(), enrolments + (c.error ? 0 : 1));
    }
}

TEST_F(RelayPreparationTest, RefusesASubscriptionThatIsNotTheUsers) {
    const auto client = enrolledClient();
    const QString path = subscriptionPath(*client);
    // A copy of the real subscription with only its owner changed, so ownership alone decides the
    // refusal.
    QJsonObject foreign = *workspaceEvents.subscription(subscriptionOf(*client));
    foreign.insert("userAuthority", "users/999");
    workspaceEvents.enqueue("GET", path, answer(foreign));
    EXPECT_EQ(prepareFailure(*client, true), RelayFailure(RelayClientError::rejected()));
    workspaceEvents.enqueue("GET", path, Response::json(403, "{}"));
    EXPECT_EQ(prepareFailure(*client, true), RelayFailure(RelayClientError::rejected()));
    // A server failure says nothing about the subscription, so it is reported as unavailable. Like
    // the two refusals above, it ends the preparation before any PATCH.
    workspaceEvents.enqueue("GET", path, Response::json(503, "{}"));
    EXPECT_EQ(prepareFailure(*client, true), RelayFailure(RelayClientError::unavailable()));
    EXPECT_TRUE(workspaceEvents.requests("PATCH", path).isEmpty());
}

TEST_F(RelayPreparationTest, ALogoutDuringTheReadStopsThePreparation) {
    const auto client = enrolledClient();
    const QString path = subscriptionPath(*client);
    const Gate answered;
    // The held answer is the healthy subscription, which would otherwise lead on to a renewal. The
    // logout is sent once the read has been recorded, so it falls between the question and its
    // answer.
    workspaceEvents.enqueue("GET", path, answer(*workspaceEvents.subscription(subscriptionOf(*client))).heldAt(answered));
    auto preparing = client->prepare(true, CancelToken::none());
    ASSERT_TRUE(waitUntil([&] { return workspaceEvents.requests("GET", path).size() == 1; }));
    runTask(client->logout(false, CancelToken::none()));
    answered.open();
    EXPECT_EQ(failureOf(std::move(preparing)), RelayFailure(RelayClientError::stopped()));
    // Without revalidation a preparation would have nothing to do here, yet it fails, because a
    // logged-out client stays stopped.
    EXPECT_EQ(prepareFailure(*client), RelayFailure(RelayClientError::stopped()));
}
