/*
 * Checks how the relay client finds the user's existing subscription through the filtered listing.
 * The client reads page after page, fails if an entry belongs to someone else, skips those that
 * cannot deliver to its topic, and accepts a result only if exactly one candidate remains. Most
 * tests queue handmade pages built from one fully usable subscription with a single field changed,
 * so a different outcome can be traced to that field. The client is created inside each test
 * because the rules depend on whether it has a topic.
 */
#include "RelayClientFixture.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

const QString kListPath = QStringLiteral("/v1/subscriptions");

class RelaySubscriptionLookupTest : public RelayClientTest {
protected:
    // A subscription the client may use: the user's, of the target and topic, active, metadata only.
    QJsonObject usable(const QString &id) const {
        // This is the baseline for the tables below and has to satisfy every rule at once. If a
        // field here stopped being acceptable, the skip tests would no longer show which change
        // caused the skip.
        return QJsonObject{{"name", "subscriptions/" + id},
                           {"userAuthority", "users/" + user.subject},
                           {"targetResource", RelayClient::allSpacesTarget()},
                           {"notificationEndpoint", QJsonObject{{"pubsubTopic", FakeRelayServer::kTopic}}},
                           {"payloadOptions", QJsonObject{{"includeResource", false}}},
                           {"state", "ACTIVE"},
                           {"expireTime", googleTime(3600)},
                           {"eventTypes", QJsonArray{"google.workspace.chat.message.v1.created",
                                                     "google.workspace.chat.membership.v1.deleted"}}};
    }

    void enqueuePage(const QList<QJsonObject> &subscriptions, const std::optional<QString> &next = std::nullopt) {
        QJsonObject page;
        // An empty page leaves the "subscriptions" key out altogether, so these tests also cover a
        // listing answer without that key.
        if (!subscriptions.isEmpty()) {
            QJsonArray array;
            for (const QJsonObject &subscription : subscriptions)
                array.append(subscription);
            page.insert("subscriptions", array);
        }
        if (next)
            page.insert("nextPageToken", *next);
        workspaceEvents.enqueue("GET", kListPath, answer(page));
    }

    // Used where the lookup should succeed. An empty optional means that no subscription was
    // found, which is a normal result and not a failure.
    std::optional<QString> find(RelayClient &client) {
        return runTask(client.findSubscription(user.subject, user.accessToken, CancelToken::none()));
    }
    std::optional<RelayFailure> findFailure(RelayClient &client) {
        return failureOf(client.findSubscription(user.subject, user.accessToken, CancelToken::none()));
    }

    // Takes the object by value and returns the changed copy, so calls can be nested and the
    // caller's object stays as it was. An existing key is overwritten.
    static QJsonObject with(QJsonObject object, const char *key, const QJsonValue &value) {
        object.insert(QLatin1String(key), value);
        return object;
    }
    static QJsonObject without(QJsonObject object, const char *key) {
        object.remove(QLatin1String(key));
        return object;
    }
};

} // namespace

TEST_F(RelaySubscriptionLookupTest, FindsTheUsersOneSubscriptionWithTheFilteredListing) {
    const auto client = makeClient();
    EXPECT_EQ(find(*client), std::nullopt);

    const QJsonObject created = workspaceEvents.createSubscription(user.subject, RelayClient::allSpacesTarget(),
                                                                   FakeRelayServer::kTopic,
                                                                   {"google.workspace.chat.message.v1.created"});
    // This second subscription lacks the event type that the filter asks for. If it were counted
    // as well, the lookup would end as ambiguous instead of returning the first.
    workspaceEvents.createSubscription(user.subject, RelayClient::allSpacesTarget(), FakeRelayServer::kTopic,
                                       {"google.workspace.chat.message.v1.updated"});
    EXPECT_EQ(find(*client), created.value("name").toString());

    // The last request is taken because the lookup that found nothing has already listed once.
    const RecordedRequest listing = workspaceEvents.requests("GET", kListPath).last();
    EXPECT_EQ(listing.header("Authorization"), "Bearer " + user.accessToken.toUtf8());
    EXPECT_EQ(listing.queryValue("filter"),
              QStringLiteral("event_types:\"google.workspace.chat.message.v1.created\" AND "
                             "target_resource=\"//chat.googleapis.com/spaces/-\""));
    EXPECT_EQ(listing.queryValue("pageSize"), QStringLiteral("100"));
    // The first page is requested without a page token at all, not with an empty one.
    EXPECT_EQ(listing.queryValue("pageToken"), std::nullopt);
}

TEST_F(RelaySubscriptionLookupTest, FollowsPagesAndNeverPicksOneOfSeveral) {
    const auto client = makeClient();
    // A page without entries does not end the listing as long as it carries a token. The match is
    // on the second page.
    enqueuePage({}, QStringLiteral("second"));
    enqueuePage({usable("b")});
    EXPECT_EQ(find(*client), QStringLiteral("subscriptions/b"));
    const auto requests = workspaceEvents.requests("GET", kListPath);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[1].queryValue("pageToken"), QStringLiteral("second"));

    enqueuePage({usable("a"), usable("b")});
    EXPECT_EQ(findFailure(*client), RelayFailure(RelayClientError::ambiguousEnrollment()));
    // Candidates are counted across pages: one on each of two pages is as ambiguous as two on the
    // same page. The lookup therefore cannot stop at its first match.
    enqueuePage({usable("a")}, QStringLiteral("2"));
    enqueuePage({usable("b")});
    EXPECT_EQ(findFailure(*client), RelayFailure(RelayClientError::ambiguousEnrollment()));
    const qsizetype before = workspaceEvents.requests("GET", kListPath).size();
    enqueuePage({usable("a")}, QStringLiteral(""));
    EXPECT_EQ(find(*client), QStringLiteral("subscriptions/a"));
    EXPECT_EQ(workspaceEvents.requests("GET", kListPath).size(), before + 1) << "an empty next-page token ends the listing";

    // The tokens run 1, 2, 1. The repeat would send the client round in a circle, so it gives up
    // with an invalid response.
    enqueuePage({}, QStringLiteral("1"));
    enqueuePage({}, QStringLiteral("2"));
    enqueuePage({}, QStringLiteral("1"));
    EXPECT_EQ(findFailure(*client), RelayFailure(RelayClientError::invalidResponse()));
}

TEST_F(RelaySubscriptionLookupTest, ASubscriptionOfSomeoneElseEndsTheLookupAsRejected) {
    const auto client = makeClient();
    // Ownership must match exactly. A trailing newline after the right user id fails, and a
    // service account key counts even when its value is null. Without a usable "userAuthority" the
    // older-style "authority" field would have to name the user, and in these entries it is absent
    // or names someone else.
    const QList<QJsonObject> foreign{
        with(usable("x"), "userAuthority", "users/999"),
        with(without(usable("x"), "userAuthority"), "authority", "users/999"),
        with(usable("x"), "userAuthority", "users/" + user.subject + "\n"),
        with(usable("x"), "targetResource", "//chat.googleapis.com/spaces/AAAA"),
        with(usable("x"), "serviceAccountAuthority", QJsonValue::Null),
        without(usable("x"), "userAuthority"),
        with(usable("x"), "userAuthority", 5),
    };
    for (const QJsonObject &subscription : foreign) {
        // A usable entry comes first, to show that a good match does not outweigh a foreign one in
        // the same listing.
        enqueuePage({usable("a"), subscription});
        EXPECT_EQ(findFailure(*client), RelayFailure(RelayClientError::rejected()))
            << QJsonDocument(subscription).toJson().constData();
    }
    // A "userAuthority" that is not a string falls back to "authority", which names the user here,
    // so the entry is accepted. The last case in the table above has the same number but no
    // fallback and is rejected.
    enqueuePage({with(with(usable("y"), "userAuthority", 5), "authority", "users/" + user.subject)});
    EXPECT_EQ(find(*client), QStringLiteral("subscriptions/y"));
}

TEST_F(RelaySubscriptionLookupTest, WithATopicSkipsSubscriptionsThatCannotDeliverToIt) {
    const auto client = makeClient();
    // Each entry belongs to the user but fails one delivery rule. A missing state is treated like
    // a suspended one, an unreadable expiry like a past one, and one unsupported event type spoils
    // the list even beside a supported one.
    const QList<QJsonObject> skipped{
        with(usable("s"), "state", "SUSPENDED"),
        without(usable("s"), "state"),
        with(usable("s"), "expireTime", googleTime(-1)),
        with(usable("s"), "expireTime", "soon"),
        with(usable("s"), "eventTypes", QJsonArray()),
        with(usable("s"), "eventTypes", QJsonArray{"google.workspace.chat.message.v1.created", "google.workspace.drive.file.v1.created"}),
        with(usable("s"), "payloadOptions", QJsonObject{{"includeResource", true}}),
        with(usable("s"), "payloadOptions", QJsonObject{{"fieldMask", "message.text"}}),
        with(usable("s"), "notificationEndpoint", QJsonObject{{"pubsubTopic", "projects/other/topics/abc"}}),
        without(usable("s"), "notificationEndpoint"),
        without(usable("s"), "name"),
    };
    for (const QJsonObject &subscription : skipped) {
        // The skipped entry shares a page with a good one. Finding the good one shows that a skip
        // neither ends the lookup nor counts towards ambiguity.
        enqueuePage({subscription, usable("kept")});
        EXPECT_EQ(find(*client), QStringLiteral("subscriptions/kept")) << QJsonDocument(subscription).toJson().constData();
    }

    // A subscription that is kept must have a well-formed name.
    for (const char *name : {"subscriptions/a.b", "subscriptions/abc\n", "operations/abc"}) {
        enqueuePage({with(usable("s"), "name", name)});
        EXPECT_EQ(findFailure(*client), RelayFailure(RelayClientError::invalidResponse())) << name;
    }
}

TEST_F(RelaySubscriptionLookupTest, WithoutATopicAcceptsAnyOwnedSubscriptionWithAGoodName) {
    // Without a topic the delivery rules fall away. This entry is suspended, includes the
    // resource, and has no endpoint, expiry or event types, yet it is found because owner, target
    // and name are right.
    const auto client = makeClient(std::nullopt);
    QJsonObject bare{{"name", "subscriptions/bare"},
                     {"userAuthority", "users/" + user.subject},
                     {"targetResource", RelayClient::allSpacesTarget()},
                     {"state", "SUSPENDED"},
                     {"payloadOptions", QJsonObject{{"includeResource", true}}}};
    enqueuePage({bare});
    EXPECT_EQ(find(*client), QStringLiteral("subscriptions/bare"));

    workspaceEvents.enqueue("GET", kListPath, Response::json(403, "{}"));
    EXPECT_EQ(findFailure(*client), RelayFailure(RelayClientError::rejected()));
    // The body is valid JSON but an array where an object is expected, so it must not be read as
    // an empty listing.
    workspaceEvents.enqueue("GET", kListPath, Response::json(200, "[]"));
    EXPECT_EQ(findFailure(*client), RelayFailure(RelayClientError::invalidResponse()));
}
