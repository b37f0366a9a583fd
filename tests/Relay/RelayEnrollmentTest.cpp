#include "RelayClientFixture.h"

#include "Chat/GoogleTimestamp.h"
#include "Platform/P256SigningKey.h"
#include "Platform/Uuid.h"

#include "support/P256Verifier.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

const QString kSessionToken(43, u'T');

class RelayEnrollmentTest : public RelayClientTest {
protected:
    // A client whose stored device already holds `enrollment` for the user.
    std::shared_ptr<RelayClient> clientWithEnrollment(const RelayEnrollment &enrollment) {
        RelayDevice device{newUuidString().toLower(), crypto::P256SigningKey::generate().rawRepresentation(), {}};
        device.accounts.insert(user.subject, enrollment);
        KeychainRelayStore(relay.origin()).save(canonicalJson(device.toJson()));
        return makeClient();
    }

    std::optional<RelayFailure> enrollFailure(RelayClient &client, std::optional<QString> name = std::nullopt) {
        return failureOf(client.ensureEnrollment(std::move(name), CancelToken::none()));
    }

    // The stored record's pending flag for the user; nothing when the user has no entry.
    std::optional<bool> storedPending() const {
        const auto device = storedDevice();
        if (!device || !device->accounts.contains(user.subject))
            return std::nullopt;
        return device->accounts.value(user.subject).creationPending;
    }

    // An enrolment answer of the right shape.
    QJsonObject session(const QString &name, double expiresIn = 1800, double subscriptionExpiresIn = 86400) const {
        return QJsonObject{{"sessionToken", kSessionToken},
                           {"expiresAt", googleTime(expiresIn)},
                           {"subscriptionName", name},
                           {"subscriptionExpiresAt", googleTime(subscriptionExpiresIn)}};
    }

    // Notes in `pendingAtEnrolment` the stored pending flag as the enrolment request arrives.
    void watchPendingAtEnrolment() {
        relay.setHandler("POST", "/enroll", [this](const RecordedRequest &) {
            pendingAtEnrolment = storedPending();
            return std::nullopt;
        });
    }
    std::optional<bool> pendingAtEnrolment;

    qsizetype relayRequests(const char *path) const { return relay.requests("POST", QString::fromLatin1(path)).size(); }
};

} // namespace

TEST_F(RelayEnrollmentTest, EnrolsAndRecordsTheSessionAndTheSubscriptionTheRelayMade) {
    const auto client = makeClient();
    watchPendingAtEnrolment();
    enroll(*client);

    EXPECT_EQ(pendingAtEnrolment, true) << "the creation is recorded before it is asked for";
    EXPECT_EQ(workspaceEvents.requests("GET", "/v1/subscriptions").size(), 1);
    const RelayEnrollment enrollment = enrollmentOf(*client);
    ASSERT_TRUE(enrollment.token && enrollment.subscription);
    EXPECT_EQ(enrollment.token->size(), 43);
    EXPECT_EQ(enrollment.expiresAt, now().addingSeconds(3600)) << "the relay's two hours are cut to one";
    EXPECT_TRUE(workspaceEvents.subscription(*enrollment.subscription));
    EXPECT_EQ(enrollment.subscriptionExpiresAt,
              parseGoogleTimestamp(workspaceEvents.subscription(*enrollment.subscription)->value("expireTime").toString()));
    EXPECT_FALSE(enrollment.creationPending);
    EXPECT_EQ(client->currentSubject(), user.subject);
    EXPECT_FALSE(client->isEnrolling());
    EXPECT_EQ(storedDevice(), client->device());
    EXPECT_EQ(relay.liveSessionCount(), 1);

    const RecordedRequest challenge = relay.requests("POST", "/challenge").value(0);
    EXPECT_EQ(challenge.header("Authorization"), "Bearer " + user.idToken.toUtf8());
    const QJsonObject key = QJsonDocument::fromJson(challenge.body).object().value("publicKey").toObject();
    for (const char *coordinate : {"x", "y"}) {
        const QString text = key.value(QLatin1String(coordinate)).toString();
        EXPECT_EQ(text.size(), 43);
        EXPECT_FALSE(text.contains(u'+') || text.contains(u'/') || text.contains(u'='));
    }
    EXPECT_EQ(p256PointOfJwk(key), p256PublicKeyOf(client->device().privateKey));
    const QJsonObject sent = QJsonDocument::fromJson(relay.requests("POST", "/enroll").value(0).body).object();
    EXPECT_FALSE(sent.contains("subscriptionName"));
    EXPECT_EQ(sent.value("accessToken").toString(), user.accessToken);
}

TEST_F(RelayEnrollmentTest, AdoptsTheSubscriptionItFindsOrIsGiven) {
    const QString existing = workspaceEvents
                                 .createSubscription(user.subject, RelayClient::allSpacesTarget(), FakeRelayServer::kTopic,
                                                     {"google.workspace.chat.message.v1.created"})
                                 .value("name")
                                 .toString();
    const auto client = makeClient();
    watchPendingAtEnrolment();
    enroll(*client);
    EXPECT_EQ(pendingAtEnrolment, std::nullopt);
    EXPECT_EQ(enrollmentOf(*client).subscription, existing);
    EXPECT_EQ(QJsonDocument::fromJson(relay.requests("POST", "/enroll").value(0).body).object().value("subscriptionName"),
              QJsonValue(existing));

    // A name given or stored is not looked up again.
    const qsizetype listings = workspaceEvents.requests("GET", "/v1/subscriptions").size();
    runTask(client->ensureEnrollment(existing, CancelToken::none()));
    enroll(*client);
    EXPECT_EQ(workspaceEvents.requests("GET", "/v1/subscriptions").size(), listings);
    EXPECT_EQ(relayRequests("/enroll"), 3);
}

TEST_F(RelayEnrollmentTest, RefusesAnotherTargetBeforeAskingForTokens) {
    const auto client = makeClient(QString::fromLatin1(FakeRelayServer::kTopic), QStringLiteral("//chat.googleapis.com/spaces/AAAA"));
    EXPECT_EQ(enrollFailure(*client), RelayFailure(RelayClientError::invalidConfiguration()));
    EXPECT_EQ(tokenCalls, 0);
    EXPECT_FALSE(client->isEnrolling());
}

TEST_F(RelayEnrollmentTest, OneEnrolmentAtATime) {
    const auto client = makeClient();
    tokenGate = Gate();
    auto first = client->ensureEnrollment(std::nullopt, CancelToken::none());
    EXPECT_TRUE(client->isEnrolling());
    EXPECT_EQ(enrollFailure(*client), RelayFailure(RelayClientError::busy()));
    tokenGate->open();
    runTask(std::move(first));
    EXPECT_FALSE(client->isEnrolling());
    enroll(*client);
    EXPECT_EQ(relayRequests("/enroll"), 2);
}

TEST_F(RelayEnrollmentTest, ALogoutDuringTheTokenRequestStopsItBeforeTheChallenge) {
    const auto client = makeClient();
    tokenGate = Gate();
    auto enrolment = client->ensureEnrollment(std::nullopt, CancelToken::none());
    auto logout = client->logout(false, CancelToken::none());
    tokenGate->open();
    runTask(std::move(logout));
    EXPECT_EQ(failureOf(std::move(enrolment)), RelayFailure(RelayClientError::stopped()));
    EXPECT_EQ(workspaceEvents.requests("GET", "/v1/subscriptions").size(), 1) << "the lookup still ran";
    EXPECT_EQ(relayRequests("/challenge"), 0);
    EXPECT_EQ(enrollFailure(*client), RelayFailure(RelayClientError::stopped()));
}

TEST_F(RelayEnrollmentTest, AMalformedStoredNameFailsBeforeAnyRequest) {
    for (const char *name : {"subscriptions/a.b", "subscriptions/abc\n"}) {
        const auto client = clientWithEnrollment(RelayEnrollment{std::nullopt, std::nullopt, QString::fromLatin1(name),
                                                                 std::nullopt, false});
        const int calls = tokenCalls;
        EXPECT_EQ(enrollFailure(*client), RelayFailure(RelayClientError::invalidResponse())) << name;
        EXPECT_EQ(tokenCalls, calls + 1);
        EXPECT_TRUE(relay.requests().isEmpty());
        EXPECT_TRUE(workspaceEvents.requests().isEmpty());
    }
}

TEST_F(RelayEnrollmentTest, APendingCreationThatNoLookupConfirmsIsAmbiguous) {
    const auto client = clientWithEnrollment(RelayEnrollment{std::nullopt, std::nullopt, std::nullopt, std::nullopt, true});
    EXPECT_EQ(enrollFailure(*client), RelayFailure(RelayClientError::ambiguousEnrollment()));
    EXPECT_EQ(relayRequests("/challenge"), 0);

    // Once the subscription shows up, it is adopted and the flag goes.
    const QString name = workspaceEvents
                             .createSubscription(user.subject, RelayClient::allSpacesTarget(), FakeRelayServer::kTopic,
                                                 {"google.workspace.chat.message.v1.created"})
                             .value("name")
                             .toString();
    enroll(*client);
    EXPECT_EQ(enrollmentOf(*client).subscription, name);
    EXPECT_EQ(storedPending(), false);
}

TEST_F(RelayEnrollmentTest, AChallengeWithoutAWellFormedNonceSendsNoEnrolment) {
    const auto client = makeClient();
    for (const QString &nonce : {QString(42, u'n'), QString(44, u'n'), QString(42, u'n') + u'+',
                                 QString(42, u'n') + u'=', QString(43, u'n') + u'\n'}) {
        relay.enqueue("POST", "/challenge", answer({{"nonce", nonce}}));
        EXPECT_EQ(enrollFailure(*client), RelayFailure(RelayClientError::invalidResponse())) << nonce.toStdString();
    }
    relay.enqueue("POST", "/challenge", Response::json(200, ""));
    EXPECT_EQ(enrollFailure(*client), RelayFailure(RelayClientError::invalidResponse()));
    relay.enqueue("POST", "/challenge", relayError(403, "not_invited"));
    EXPECT_EQ(enrollFailure(*client), RelayFailure(RelayClientError::notInvited()));
    EXPECT_EQ(relayRequests("/enroll"), 0);
    EXPECT_EQ(storedPending(), std::nullopt);
}

TEST_F(RelayEnrollmentTest, ARefusedCreationIsSettledAndAnOpenOneStaysPending) {
    const struct {
        std::optional<Response> response; // none: the request is cancelled while it waits
        RelayFailure error;
        bool settled;
    } cases[] = {
        {relayError(429, "slow_down"), RelayClientError::unavailable(), true},
        {Response::json(429, ""), RelayClientError::unavailable(), true},
        {relayError(403, "not_invited"), RelayClientError::notInvited(), true},
        {relayError(401, "unauthorized"), RelayClientError::rejected(), true},
        {relayError(400, "invalid_json"), RelayClientError::unavailable(), true},
        {relayError(413, "request_too_large"), RelayClientError::unavailable(), true},
        {relayError(400, "invalid_request"), RelayClientError::unavailable(), true},
        {relayError(401, "invalid_identity"), RelayClientError::rejected(), true},
        {relayError(400, "invalid_challenge"), RelayClientError::unavailable(), true},
        {relayError(401, "invalid_proof"), RelayClientError::rejected(), true},
        {relayError(409, "used_challenge"), RelayClientError::unavailable(), true},
        {relayError(403, "account_mismatch"), RelayClientError::rejected(), true},
        {relayError(400, "Invalid_JSON"), RelayClientError::unavailable(), false},
        {relayError(404, "not_found"), ChatError::missing(), false},
        {relayError(500, "internal"), RelayClientError::unavailable(), false},
        {Response::json(502, "bad gateway"), RelayClientError::unavailable(), false},
        {Response::json(200, "[]"), RelayClientError::invalidResponse(), false},
        {std::nullopt, RelayClientError::stopped(), false},
    };
    for (const auto &c : cases) {
        RelayClient::forgetDevice(relay.origin());
        const auto client = makeClient();
        CancelToken cancel;
        relay.setHandler("POST", "/enroll", [&](const RecordedRequest &) -> std::optional<Response> {
            if (c.response)
                return c.response;
            cancel.cancel();
            return Response::neverAnswer();
        });
        const int status = c.response ? c.response->status : 0;
        EXPECT_EQ(failureOf(client->ensureEnrollment(std::nullopt, cancel)), c.error) << status;
        EXPECT_EQ(storedPending(), !c.settled) << status;
        EXPECT_EQ(enrollmentOf(*client).creationPending, !c.settled) << status;
    }
}

TEST_F(RelayEnrollmentTest, AnUnconfirmedCreationMakesTheNextEnrolmentWaitForTheLookup) {
    auto client = makeClient();
    relay.enqueue("POST", "/enroll", relayError(500, "internal"));
    EXPECT_EQ(enrollFailure(*client), RelayFailure(RelayClientError::unavailable()));
    client = makeClient();
    EXPECT_EQ(enrollFailure(*client), RelayFailure(RelayClientError::ambiguousEnrollment()));
    EXPECT_EQ(relayRequests("/enroll"), 1);
}

TEST_F(RelayEnrollmentTest, AnEnrolmentThatNeverLeftSettlesThePendingCreation) {
    const auto client = makeClient();
    relay.setHandler("POST", "/challenge", [&](const RecordedRequest &) {
        relay.network().unroute(relay.origin().host());
        return std::nullopt;
    });
    EXPECT_EQ(enrollFailure(*client), RelayFailure(RelayClientError::unavailable()));
    EXPECT_EQ(relayRequests("/enroll"), 0);
    EXPECT_EQ(storedPending(), false);

    relay.setHandler("POST", "/challenge", [](const RecordedRequest &) { return std::nullopt; });
    relay.network().route(relay.server());
    enroll(*client);
    EXPECT_TRUE(enrollmentOf(*client).subscription);
}

TEST_F(RelayEnrollmentTest, ANamedEnrolmentNeverTouchesThePendingFlag) {
    const auto client = makeClient();
    relay.enqueue("POST", "/enroll", relayError(429, "slow_down"));
    EXPECT_EQ(enrollFailure(*client, QStringLiteral("subscriptions/known")), RelayFailure(RelayClientError::unavailable()));
    EXPECT_FALSE(client->device().accounts.contains(user.subject));
    EXPECT_EQ(storedPending(), std::nullopt);
}

TEST_F(RelayEnrollmentTest, ChecksTheAnswerAndCapsTheSessionAtAnHour) {
    const QString name = QStringLiteral("subscriptions/named");
    const struct {
        QJsonObject answer;
        std::optional<Timestamp> storedExpiry;
    } cases[] = {
        {session(name, 7200), now().addingSeconds(3600)},
        {session(name, 600), now().addingSeconds(600)},
        {session(name, 600, -86400), now().addingSeconds(600)},
        {session(name, -1), std::nullopt},
        {session(name, 0), std::nullopt},
        {session(QStringLiteral("subscriptions/other")), std::nullopt},
        {session(QStringLiteral("subscriptions/a.b")), std::nullopt},
        {[&] { auto a = session(name); a.remove("subscriptionExpiresAt"); return a; }(), std::nullopt},
        {[&] { auto a = session(name); a.insert("expiresAt", "tomorrow"); return a; }(), std::nullopt},
        {[&] { auto a = session(name); a.insert("sessionToken", QString(42, u'T')); return a; }(), std::nullopt},
        {[&] { auto a = session(name); a.insert("sessionToken", QString(43, u'T') + u'\n'); return a; }(), std::nullopt},
        {[&] { auto a = session(name); a.insert("subscriptionName", 7); return a; }(), std::nullopt},
    };
    for (const auto &c : cases) {
        const auto client = makeClient();
        relay.enqueue("POST", "/enroll", answer(c.answer));
        const auto failure = enrollFailure(*client, name);
        const RelayEnrollment enrollment = enrollmentOf(*client);
        if (c.storedExpiry) {
            EXPECT_EQ(failure, std::nullopt);
            EXPECT_EQ(enrollment.expiresAt, c.storedExpiry);
            EXPECT_EQ(enrollment.token, kSessionToken);
            EXPECT_EQ(enrollment.subscriptionExpiresAt, parseGoogleTimestamp(c.answer.value("subscriptionExpiresAt").toString()));
            EXPECT_EQ(storedDevice(), client->device());
        } else {
            EXPECT_EQ(failure, RelayFailure(RelayClientError::invalidResponse())) << QJsonDocument(c.answer).toJson().constData();
            EXPECT_EQ(enrollment, RelayEnrollment{});
            EXPECT_EQ(client->currentSubject(), std::nullopt);
        }
        RelayClient::forgetDevice(relay.origin());
    }
}
