#include "RelayClientFixture.h"

#include "Chat/KeychainError.h"
#include "Platform/InMemoryKeychain.h"
#include "Platform/P256SigningKey.h"
#include "Platform/Uuid.h"
#include "Relay/Sha256Hex.h"

#include "support/P256Verifier.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

class RelayLogoutTest : public RelayClientTest {
protected:
    // An enrolled client; the subscription the relay made for it.
    std::shared_ptr<RelayClient> enrolledClient() {
        auto client = makeClient();
        enroll(*client);
        return client;
    }

    void logout(RelayClient &client, bool deleteSubscription, CancelToken cancel = CancelToken::none()) {
        runTask(client.logout(deleteSubscription, std::move(cancel)));
    }
    std::optional<RelayFailure> logoutFailure(RelayClient &client, bool deleteSubscription,
                                              CancelToken cancel = CancelToken::none()) {
        return failureOf(client.logout(deleteSubscription, std::move(cancel)));
    }

    void expectWiped(const RelayClient &client) const {
        EXPECT_TRUE(client.isStopped());
        EXPECT_TRUE(client.device().accounts.isEmpty());
        EXPECT_TRUE(client.device().privateKey.isEmpty());
        EXPECT_FALSE(storedDevice());
    }

    qsizetype logouts() const { return relay.requests("POST", "/logout").size(); }
    qsizetype workspaceEventsCalls() const { return workspaceEvents.requests().size(); }
};

} // namespace

TEST_F(RelayLogoutTest, EndsTheSessionDeletesTheSubscriptionAndWipesTheDevice) {
    const auto client = enrolledClient();
    const QString deviceID = client->deviceID();
    const RelayEnrollment enrollment = enrollmentOf(*client);
    const QByteArray publicKey = *p256PublicKeyOf(client->device().privateKey);
    const qint64 generation = client->generation();
    logout(*client, true);

    EXPECT_EQ(client->generation(), generation + 1);
    EXPECT_EQ(client->deviceID(), deviceID);
    EXPECT_EQ(client->currentSubject(), user.subject);
    expectWiped(*client);
    EXPECT_EQ(relay.liveSessionCount(), 0);
    EXPECT_FALSE(workspaceEvents.subscription(*enrollment.subscription));

    const RecordedRequest sent = relay.requests("POST", "/logout").value(0);
    EXPECT_EQ(sent.header("Authorization"), "Bearer " + enrollment.token->toUtf8());
    EXPECT_EQ(QJsonDocument::fromJson(sent.body).object(), (QJsonObject{{"deviceID", deviceID}}));
    const QString nonce = QString::fromLatin1(*sent.header("X-Request-Nonce"));
    const QStringList lines{"orvane-logout-v1", sha256Hex(*enrollment.token), deviceID, nonce,
                            QString::fromLatin1(*sent.header("X-Request-Time"))};
    EXPECT_TRUE(verifyP256Signature(publicKey, lines.join(u'\n').toUtf8(),
                                    QByteArray::fromBase64(*sent.header("X-Device-Proof"), QByteArray::Base64UrlEncoding)));
    EXPECT_TRUE(isUuid(nonce) && nonce == nonce.toLower());

    // A second logout has nothing left to end.
    logout(*client, true);
    EXPECT_EQ(logouts(), 1);
}

TEST_F(RelayLogoutTest, WithoutTokensTheRelayLogoutStillRunsButNotTheDeletion) {
    const auto client = enrolledClient();
    const qsizetype calls = workspaceEventsCalls();
    tokenFailure = std::make_exception_ptr(ChatError::authentication());
    EXPECT_EQ(logoutFailure(*client, true), RelayFailure(RelayClientError::unavailable()));
    EXPECT_EQ(logouts(), 1);
    EXPECT_EQ(workspaceEventsCalls(), calls);
    expectWiped(*client);
}

TEST_F(RelayLogoutTest, AnAccountThatNeverEnrolledHereSendsNothing) {
    enroll(*makeClient());
    const auto client = makeClient();
    tokens = RelayTokens{FakeRelayServer::idTokenFor("someone-else"), "access"};
    logout(*client, true);
    EXPECT_EQ(logouts(), 0);
    expectWiped(*client);
}

TEST_F(RelayLogoutTest, WithoutASubjectOnlyASingleEnrolmentIsLoggedOut) {
    const auto second = relay.addUser("second");
    RelayDevice device{newUuidString().toLower(), crypto::P256SigningKey::generate().rawRepresentation(), {}};
    device.accounts.insert(user.subject, RelayEnrollment{QString(43, u'a'), now().addingSeconds(600),
                                                         QStringLiteral("subscriptions/one"), std::nullopt, false});
    device.accounts.insert(second.subject, RelayEnrollment{QString(43, u'b'), now().addingSeconds(600),
                                                           QStringLiteral("subscriptions/two"), std::nullopt, false});
    KeychainRelayStore(relay.origin()).save(canonicalJson(device.toJson()));
    tokenFailure = std::make_exception_ptr(ChatError::network());
    const auto client = makeClient();
    logout(*client, true);
    EXPECT_EQ(logouts(), 0);
    EXPECT_EQ(workspaceEventsCalls(), 0);
    expectWiped(*client);

    device.accounts.remove(second.subject);
    KeychainRelayStore(relay.origin()).save(canonicalJson(device.toJson()));
    const auto single = makeClient();
    EXPECT_EQ(logoutFailure(*single, false), RelayFailure(RelayClientError::unavailable()))
        << "the relay knows no such session";
    EXPECT_EQ(relay.requests("POST", "/logout").value(0).header("Authorization"), QByteArray("Bearer ") + QByteArray(43, 'a'));
}

TEST_F(RelayLogoutTest, ReportsAnyStepThatFailedButWipesAnyway) {
    const struct {
        std::optional<Response> logoutAnswer;
        std::optional<Response> deletionAnswer;
        bool deleteSubscription;
        std::optional<RelayFailure> error;
    } cases[] = {
        {relayError(500, "internal"), std::nullopt, true, RelayClientError::unavailable()},
        {Response::json(200, ""), std::nullopt, true, std::nullopt},
        {Response::json(200, "[]"), std::nullopt, false, RelayClientError::unavailable()},
        {std::nullopt, Response::json(403, "{}"), true, RelayClientError::unavailable()},
        {std::nullopt, Response::json(403, "{}"), false, std::nullopt},
    };
    for (const auto &c : cases) {
        RelayClient::forgetDevice(relay.origin());
        const auto client = enrolledClient();
        const QString path = "/v1/" + *enrollmentOf(*client).subscription;
        if (c.logoutAnswer)
            relay.enqueue("POST", "/logout", *c.logoutAnswer);
        if (c.deletionAnswer)
            workspaceEvents.enqueue("GET", path, *c.deletionAnswer);
        EXPECT_EQ(logoutFailure(*client, c.deleteSubscription), c.error) << c.logoutAnswer.value_or(Response()).status;
        expectWiped(*client);
        EXPECT_EQ(workspaceEvents.requests("DELETE", path).size(), c.deleteSubscription && !c.deletionAnswer ? 1 : 0);
    }
}

TEST_F(RelayLogoutTest, AStoreThatCannotDeleteIsWhatTheCallerHears) {
    const auto keychain = std::make_shared<InMemoryKeychain>();
    const auto client = makeClient(QString::fromLatin1(FakeRelayServer::kTopic), RelayClient::allSpacesTarget(),
                                   std::make_shared<KeychainRelayStore>(relay.origin(), keychain));
    enroll(*client);
    relay.enqueue("POST", "/logout", relayError(500, "internal"));
    keychain->failNext(InMemoryKeychain::Operation::remove, KeychainStatus::notAvailable, {}, 2);
    keychain->failNext(InMemoryKeychain::Operation::update, KeychainStatus::notAvailable, {}, 2);
    keychain->failNext(InMemoryKeychain::Operation::add, KeychainStatus::notAvailable, {}, 2);
    EXPECT_EQ(logoutFailure(*client, false), RelayFailure(RelayClientError::credentials()));
    EXPECT_TRUE(client->device().accounts.isEmpty());
    EXPECT_TRUE(client->device().privateKey.isEmpty());
}

TEST_F(RelayLogoutTest, WithoutASubscriptionOnlyTheRelayHearsOfIt) {
    RelayDevice device{newUuidString().toLower(), crypto::P256SigningKey::generate().rawRepresentation(), {}};
    device.accounts.insert(user.subject, RelayEnrollment{QString(43, u'a'), now().addingSeconds(600), std::nullopt,
                                                         std::nullopt, false});
    KeychainRelayStore(relay.origin()).save(canonicalJson(device.toJson()));
    const auto client = makeClient();
    relay.enqueue("POST", "/logout", answer({}));
    logout(*client, true);
    EXPECT_EQ(logouts(), 1);
    EXPECT_EQ(workspaceEventsCalls(), 0);
}

TEST_F(RelayLogoutTest, ACancelledLogoutStillWipesAndDeletesTheRecord) {
    const auto client = enrolledClient();
    CancelToken cancel;
    cancel.cancel();
    EXPECT_EQ(logoutFailure(*client, true, cancel), RelayFailure(RelayClientError::unavailable()));
    expectWiped(*client);
    EXPECT_EQ(relay.liveSessionCount(), 1) << "nothing reached the relay";
}

TEST_F(RelayLogoutTest, TwoLogoutsNeverShareANonce) {
    enroll(*makeClient());
    const auto first = makeClient();
    logout(*first, false);
    enroll(*makeClient());
    logout(*makeClient(), false);
    const auto sent = relay.requests("POST", "/logout");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_NE(sent[0].header("X-Request-Nonce"), sent[1].header("X-Request-Nonce"));
}
