/*
 * Runs the relay client's subscription deletion against a fake server and checks both the outcome
 * and the requests that led to it. A deletion first reads the subscription, then sends DELETE,
 * polls the returned operation until it is done, and reads the subscription again to prove it
 * gone. If that last read is forbidden, the client pages through the listing instead and accepts
 * the deletion when no page names the subscription. Tests steer this path by queueing answers per
 * method and path. A request without a queued answer is served from the fake server's own model,
 * which the fixture seeds with one subscription.
 */
#include "RelayClientFixture.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

const QString kListPath = QStringLiteral("/v1/subscriptions");

class RelaySubscriptionDeletionTest : public RelayClientTest {
protected:
    RelaySubscriptionDeletionTest() {
        // The event types are given out of order and with one duplicate on purpose. The listing
        // filter checked further down must come out sorted and without repeats, so tidying this
        // list would weaken that test.
        subscription = workspaceEvents.createSubscription(
            user.subject, RelayClient::allSpacesTarget(), FakeRelayServer::kTopic,
            {"google.workspace.chat.message.v1.updated", "google.workspace.chat.message.v1.created",
             "google.workspace.chat.message.v1.updated"});
        name = subscription.value("name").toString();
        path = "/v1/" + name;
    }

    // This is a plain function that hands on the client's task, not a coroutine itself, so the
    // token moves straight into the client call. Without an argument the deletion runs with a
    // token that nobody cancels.
    QCoro::Task<void> deletion(CancelToken cancel = CancelToken::none()) {
        return client->deleteSubscription(name, user.accessToken, user.subject, std::move(cancel));
    }
    std::optional<RelayFailure> deletionFailure() { return failureOf(deletion()); }

    // A deletion that finishes at once and whose read afterwards answers `reread`; the model's
    // subscription stays.
    void rereadAnswers(Response reread) {
        // Two GET answers are queued for the same path, so their order matters: the first feeds
        // the ownership check before the DELETE, the second the proof afterwards. Because the
        // DELETE answer is queued too, the model does not carry it out, and a test can call this
        // repeatedly.
        workspaceEvents.enqueue("GET", path, answer(subscription));
        workspaceEvents.enqueue("DELETE", path, answer({{"done", true}}));
        workspaceEvents.enqueue("GET", path, std::move(reread));
    }
    // With no token given the key is left out, while an empty string is written as an empty token.
    // Both mark the last page. An empty list still produces a "subscriptions" key holding an empty
    // array.
    void enqueueListing(const QList<QJsonObject> &subscriptions, const std::optional<QString> &next = std::nullopt) {
        QJsonArray array;
        for (const QJsonObject &listed : subscriptions)
            array.append(listed);
        QJsonObject page{{"subscriptions", array}};
        if (next)
            page.insert("nextPageToken", *next);
        workspaceEvents.enqueue("GET", kListPath, answer(page));
    }
    // A copy that differs from the fixture's subscription in its name alone. It passes the
    // ownership checks but must not be taken for the one being deleted.
    QJsonObject listed(const QString &id) const {
        QJsonObject other = subscription;
        other.insert("name", "subscriptions/" + id);
        return other;
    }
    qsizetype deletes() const { return workspaceEvents.requests("DELETE", path).size(); }
    // Counts by path prefix over all recorded requests, so reads of different operations within
    // one test add up.
    qsizetype operationReads() const {
        qsizetype reads = 0;
        for (const RecordedRequest &request : workspaceEvents.requests())
            reads += request.path.startsWith(u"/v1/operations/") ? 1 : 0;
        return reads;
    }

    const std::shared_ptr<RelayClient> client = makeClient();
    QJsonObject subscription;
    QString name;
    QString path;
};

} // namespace

TEST_F(RelaySubscriptionDeletionTest, DeletesTheSubscriptionAndProvesItGone) {
    // With no delay configured the operation is already done when DELETE answers, so it is never
    // polled. The two GETs counted below are the read before the deletion and the proof after it.
    runTask(deletion());
    EXPECT_FALSE(workspaceEvents.subscription(name));
    EXPECT_EQ(deletes(), 1);
    EXPECT_EQ(operationReads(), 0);
    EXPECT_EQ(workspaceEvents.requests("GET", path).size(), 2);

    // The opening read now finds nothing, which counts as success and ends the deletion before any
    // DELETE is sent.
    runTask(deletion());
    EXPECT_EQ(deletes(), 1) << "a subscription already gone is not deleted again";
    // A name with a dot in its id is refused before anything goes out. The total stays at four
    // requests: GET, DELETE and GET from the first run, and one GET from the second.
    EXPECT_EQ(failureOf(client->deleteSubscription("subscriptions/a.b", user.accessToken, user.subject,
                                                   CancelToken::none())),
              RelayFailure(RelayClientError::invalidResponse()));
    EXPECT_EQ(workspaceEvents.requests().size(), 4);
}

TEST_F(RelaySubscriptionDeletionTest, DeletesNothingThatIsNotTheUsersOrNotThisOne) {
    // Each entry changes one ownership field of an otherwise good subscription: another user, a
    // single space instead of all spaces, or a service account as authority. One mismatch is
    // enough to reject it.
    for (const auto &[key, value] : {qMakePair(QStringLiteral("userAuthority"), QJsonValue("users/999")),
                                     qMakePair(QStringLiteral("targetResource"), QJsonValue("//chat.googleapis.com/spaces/A")),
                                     qMakePair(QStringLiteral("serviceAccountAuthority"), QJsonValue("robot"))}) {
        QJsonObject foreign = subscription;
        foreign.insert(key, value);
        workspaceEvents.enqueue("GET", path, answer(foreign));
        EXPECT_EQ(deletionFailure(), RelayFailure(RelayClientError::rejected())) << key.toStdString();
    }
    // An answer that carries another name, or none, is an invalid response rather than a
    // rejection, because it does not describe the subscription that was asked for.
    QJsonObject other = subscription;
    other.insert("name", "subscriptions/other");
    workspaceEvents.enqueue("GET", path, answer(other));
    EXPECT_EQ(deletionFailure(), RelayFailure(RelayClientError::invalidResponse()));
    other.remove("name");
    workspaceEvents.enqueue("GET", path, answer(other));
    EXPECT_EQ(deletionFailure(), RelayFailure(RelayClientError::invalidResponse()));
    workspaceEvents.enqueue("GET", path, Response::json(401, "{}"));
    EXPECT_EQ(deletionFailure(), RelayFailure(RelayClientError::rejected()));
    // All six failures above arise from the opening read, so none of them may have reached the
    // DELETE.
    EXPECT_EQ(deletes(), 0);
}

TEST_F(RelaySubscriptionDeletionTest, FollowsTheOperationForAtMostTenReads) {
    // Ten is the last value that still succeeds: the tenth read reports the operation as done, and
    // the following test shows that eleven fails.
    workspaceEvents.setOperationReadsUntilDone(10);
    const double started = clock.monotonicNow();
    runTask(deletion());
    EXPECT_EQ(operationReads(), 10);
    // Ten reads take 5.0 seconds on the test clock, an average wait of half a second for each. The
    // clock is simulated, so the test does not really wait.
    EXPECT_EQ(clock.monotonicNow() - started, 5.0);
    EXPECT_FALSE(workspaceEvents.subscription(name));
}

TEST_F(RelaySubscriptionDeletionTest, AnOperationThatNeverEndsWellLeavesItUnavailable) {
    workspaceEvents.setOperationReadsUntilDone(11);
    EXPECT_EQ(deletionFailure(), RelayFailure(RelayClientError::unavailable()));
    EXPECT_EQ(operationReads(), 10);
    // The single GET is the opening one. Giving up on the operation skips the proof, since nothing
    // has been confirmed that could be proved.
    EXPECT_EQ(workspaceEvents.requests("GET", path).size(), 1) << "no read after the deletion";

    // Finishing with an error on the third read ends the polling there.
    const QString operation = QStringLiteral("operations/del-1");
    // The DELETE answer itself is not finished, so three reads follow. The first says false, the
    // second has no "done" field and counts as unfinished, and the third is done with an error. An
    // empty error object is still an error.
    workspaceEvents.enqueue("DELETE", path, answer({{"name", operation}, {"done", false}}));
    workspaceEvents.enqueue("GET", "/v1/" + operation, answer({{"name", operation}, {"done", false}}));
    workspaceEvents.enqueue("GET", "/v1/" + operation, answer({{"name", operation}}));
    workspaceEvents.enqueue("GET", "/v1/" + operation, answer({{"name", operation}, {"done", true}, {"error", QJsonObject()}}));
    EXPECT_EQ(deletionFailure(), RelayFailure(RelayClientError::unavailable()));
    EXPECT_EQ(workspaceEvents.requests("GET", "/v1/" + operation).size(), 3);

    // Answers to DELETE that cannot be followed: an error on an unfinished operation, a missing
    // name, an empty object, and a name whose path segments would lead the poll elsewhere. All end
    // at once as invalid.
    const struct {
        QJsonObject operation;
        RelayFailure error;
    } started[] = {
        {{{"name", operation}, {"done", false}, {"error", QJsonObject()}}, RelayClientError::invalidResponse()},
        {{{"done", false}}, RelayClientError::invalidResponse()},
        {{}, RelayClientError::invalidResponse()},
        {{{"name", "operations/../x"}}, RelayClientError::invalidResponse()},
    };
    for (const auto &c : started) {
        workspaceEvents.enqueue("DELETE", path, answer(c.operation));
        EXPECT_EQ(deletionFailure(), c.error) << QJsonDocument(c.operation).toJson().constData();
    }
    // A 404 here is reported as missing, unlike a 404 on the opening read, which means the work is
    // already done.
    workspaceEvents.enqueue("DELETE", path, Response::json(404, "{}"));
    EXPECT_EQ(deletionFailure(), RelayFailure(ChatError::missing()));
}

TEST_F(RelaySubscriptionDeletionTest, ASubscriptionStillReadableAfterwardsIsNotGone) {
    rereadAnswers(answer(subscription));
    EXPECT_EQ(deletionFailure(), RelayFailure(RelayClientError::unavailable()));
    // A server error on the proof read says nothing about whether the subscription is gone, so it
    // gives the same result as one that is still there.
    rereadAnswers(Response::json(500, "{}"));
    EXPECT_EQ(deletionFailure(), RelayFailure(RelayClientError::unavailable()));
}

TEST_F(RelaySubscriptionDeletionTest, WhenItMayNoLongerBeReadTheListingMustNotNameIt) {
    rereadAnswers(Response::json(403, "{}"));
    enqueueListing({listed("a")}, QStringLiteral("next"));
    // The first page's token leads to this second page, and its empty token ends the listing.
    // Neither page names the subscription, so the deletion succeeds.
    enqueueListing({listed("b")}, QStringLiteral(""));
    runTask(deletion());
    const auto listings = workspaceEvents.requests("GET", kListPath);
    ASSERT_EQ(listings.size(), 2);
    // The fixture's three event types appear here as two, sorted and joined with OR. The
    // parentheses keep the AND with the target applying to both.
    EXPECT_EQ(listings[0].queryValue("filter"),
              QStringLiteral("( event_types:\"google.workspace.chat.message.v1.created\" OR "
                             "event_types:\"google.workspace.chat.message.v1.updated\" ) AND "
                             "target_resource=\"//chat.googleapis.com/spaces/-\""));
    EXPECT_EQ(listings[0].queryValue("pageSize"), QStringLiteral("100"));
    EXPECT_EQ(listings[1].queryValue("pageToken"), QStringLiteral("next"));

    // One page decides each case: the subscription itself is still listed, an entry belongs to
    // another user, or an entry has a malformed name. A bad entry is an error even though it is
    // not the one being deleted.
    const struct {
        QList<QJsonObject> page;
        RelayFailure error;
    } cases[] = {
        {{listed("a"), subscription}, RelayClientError::unavailable()},
        {{[&] { auto o = listed("a"); o.insert("userAuthority", "users/999"); return o; }()}, RelayClientError::rejected()},
        {{listed("a.b")}, RelayClientError::invalidResponse()},
    };
    for (const auto &c : cases) {
        rereadAnswers(Response::json(403, "{}"));
        enqueueListing(c.page);
        EXPECT_EQ(deletionFailure(), c.error);
    }
    rereadAnswers(Response::json(403, "{}"));
    // Wrong JSON types are not skipped. A number among the subscriptions fails the listing, and so
    // does a numeric page token below.
    workspaceEvents.enqueue("GET", kListPath, answer({{"subscriptions", QJsonArray{listed("a"), 5}}}));
    EXPECT_EQ(deletionFailure(), RelayFailure(RelayClientError::invalidResponse()));
    rereadAnswers(Response::json(403, "{}"));
    workspaceEvents.enqueue("GET", kListPath, answer({{"nextPageToken", 5}}));
    EXPECT_EQ(deletionFailure(), RelayFailure(RelayClientError::invalidResponse()));
}

TEST_F(RelaySubscriptionDeletionTest, TheListingEndsWithinTenPages) {
    rereadAnswers(Response::json(403, "{}"));
    // The third page hands out token "1" again. Following it would loop, so a repeated token ends
    // the listing as invalid.
    enqueueListing({}, QStringLiteral("1"));
    enqueueListing({}, QStringLiteral("2"));
    enqueueListing({}, QStringLiteral("1"));
    EXPECT_EQ(deletionFailure(), RelayFailure(RelayClientError::invalidResponse()));

    rereadAnswers(Response::json(403, "{}"));
    // Ten distinct tokens get past the repeat check, so the page limit is what stops the listing.
    // The tenth page still promises more, which leaves the deletion unproved and therefore
    // unavailable.
    for (int page = 1; page <= 10; ++page)
        enqueueListing({}, QString::number(page));
    const qsizetype before = workspaceEvents.requests("GET", kListPath).size();
    EXPECT_EQ(deletionFailure(), RelayFailure(RelayClientError::unavailable()));
    EXPECT_EQ(workspaceEvents.requests("GET", kListPath).size(), before + 10);
}

TEST_F(RelaySubscriptionDeletionTest, ListsNothingForEventTypesItCannotFilterBy) {
    QJsonArray tooMany;
    for (int i = 0; i < 33; ++i)
        tooMany.append("google.workspace.chat.message.v1.t" + QString::number(i));
    // The cases are too many types, a type from another service, a trailing newline, an empty
    // list, and a string in place of an array. Such values must not be built into a filter string.
    for (const QJsonValue &types : {QJsonValue(tooMany), QJsonValue(QJsonArray{"google.workspace.drive.file.v1.created"}),
                                    QJsonValue(QJsonArray{"google.workspace.chat.message.v1.created\n"}),
                                    QJsonValue(QJsonArray()), QJsonValue("google.workspace.chat.message.v1.created")}) {
        QJsonObject odd = subscription;
        odd.insert("eventTypes", types);
        workspaceEvents.enqueue("GET", path, answer(odd));
        // The deletion still goes through, because the event types matter only once the 403 below
        // makes a listing necessary.
        workspaceEvents.enqueue("DELETE", path, answer({{"done", true}}));
        workspaceEvents.enqueue("GET", path, Response::json(403, "{}"));
        EXPECT_EQ(deletionFailure(), RelayFailure(RelayClientError::invalidResponse()));
    }
    EXPECT_TRUE(workspaceEvents.requests("GET", kListPath).isEmpty());
}

TEST_F(RelaySubscriptionDeletionTest, ACancelledWaitEndsWithTheCancellationItself) {
    // With the clock held still, the wait between operation reads stays pending until the test
    // acts on it.
    clock.setAutoAdvance(false);
    workspaceEvents.setOperationReadsUntilDone(5);
    CancelToken cancel;
    auto deleting = deletion(cancel);
    // One pending sleep shows that the deletion has passed the DELETE and is waiting before its
    // first operation read. Cancelling earlier would test a different point.
    ASSERT_TRUE(waitUntil([&] { return clock.pendingSleepCount() == 1; }));
    cancel.cancel();
    // The cancellation must surface as its own exception type and not be turned into a relay
    // failure such as unavailable.
    runTaskExpecting<CancellationError>(std::move(deleting));
    EXPECT_EQ(operationReads(), 0);
}
