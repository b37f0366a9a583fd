#include "RelayClientFixture.h"

#include "Platform/InMemoryKeychain.h"
#include "Platform/Uuid.h"
#include "Relay/Sha256Hex.h"

#include "support/Thrown.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

using Operation = InMemoryKeychain::Operation;

const QString kService = QString::fromLatin1(KeychainRelayStore::kService);
const QUrl kOrigin(QStringLiteral("https://relay.example.com"));
const QString kAccount = sha256Hex(QStringLiteral("https://relay.example.com"));

RelayTokenProvider noTokens() {
    return [](CancelToken) -> QCoro::Task<RelayTokens> { co_return RelayTokens{}; };
}

std::shared_ptr<RelayClient> clientFor(const QUrl &origin, const std::shared_ptr<KeychainBackend> &keychain,
                                       std::optional<QString> topic = std::nullopt,
                                       QString target = RelayClient::allSpacesTarget()) {
    return RelayClient::create(origin, std::move(topic), std::move(target), noTokens(),
                               std::make_shared<KeychainRelayStore>(origin.adjusted(QUrl::RemovePath | QUrl::RemovePort),
                                                                    keychain));
}

std::optional<RelayClientError> setUpFailure(const std::function<void()> &setUp) {
    return thrownBy<RelayClientError>(setUp);
}

} // namespace

TEST(RelayClientSetup, AcceptsOnlyABareHttpsOriginAndStoresItAsSchemeAndHost) {
    const char *accepted[] = {"https://relay.example.com", "https://relay.example.com/", "https://relay.example.com:443",
                              "https://relay.example.com:443/"};
    for (const char *text : accepted) {
        const auto keychain = std::make_shared<InMemoryKeychain>();
        EXPECT_EQ(clientFor(QUrl(QString::fromLatin1(text)), keychain)->baseURL(), kOrigin) << text;
    }

    const char *refused[] = {"http://relay.example.com",        "https://relay.example.com:8443",
                             "https://user@relay.example.com",  "https://user:secret@relay.example.com",
                             "https://relay.example.com?",      "https://relay.example.com?a=b",
                             "https://relay.example.com#",      "https://relay.example.com/#part",
                             "https://relay.example.com/relay", "https://relay.example.com//",
                             "relay.example.com",               "https:///relay"};
    for (const char *text : refused) {
        const auto keychain = std::make_shared<InMemoryKeychain>();
        const auto error = setUpFailure([&] { (void)clientFor(QUrl(QString::fromLatin1(text)), keychain); });
        EXPECT_EQ(error, RelayClientError::invalidConfiguration()) << text;
        EXPECT_TRUE(keychain->calls().isEmpty()) << text;
    }
}

TEST(RelayClientSetup, ChecksTheTopicAndTheTargetToTheirEnds) {
    const QString target = RelayClient::allSpacesTarget();
    const struct {
        std::optional<QString> topic;
        QString target;
        bool accepted;
    } cases[] = {
        {std::nullopt, target, true},
        {QStringLiteral("projects/p-1/topics/abc"), target, true},
        {QStringLiteral("projects/p_1/topics/a.b~c+d%e-f"), target, true},
        {QStringLiteral("projects/p/topics/ab"), target, false},
        {QStringLiteral("projects/p/topics/1bc"), target, false},
        {QStringLiteral("projects/p/topics/abc\n"), target, false},
        {QStringLiteral("projects/p/topics/abc/x"), target, false},
        {std::nullopt, QStringLiteral("//chat.googleapis.com/spaces/AAAA-b_9"), true},
        {std::nullopt, QStringLiteral("//chat.googleapis.com/spaces/") + QString(227, u'a'), true},
        {std::nullopt, QStringLiteral("//chat.googleapis.com/spaces/") + QString(228, u'a'), false},
        {std::nullopt, QStringLiteral("//chat.googleapis.com/spaces/a/b"), false},
        {std::nullopt, QStringLiteral("//chat.googleapis.com/spaces/a.b"), false},
        {std::nullopt, target + u'\n', false},
        {std::nullopt, QStringLiteral("//chatXgoogleapis.com/spaces/-"), false},
        {std::nullopt, QStringLiteral("//chat.googleapis.test/spaces/-"), false},
    };
    for (const auto &c : cases) {
        const auto keychain = std::make_shared<InMemoryKeychain>();
        const auto error = setUpFailure([&] { (void)clientFor(kOrigin, keychain, c.topic, c.target); });
        EXPECT_EQ(!error, c.accepted) << c.topic.value_or(QStringLiteral("(none)")).toStdString() << " "
                                      << c.target.toStdString();
        if (!c.accepted) {
            EXPECT_EQ(error, RelayClientError::invalidConfiguration());
        }
    }
}

TEST(RelayClientSetup, KeychainFailuresOtherThanAMissingEntryLeaveTheStoredDeviceAlone) {
    for (const std::int32_t status : {KeychainStatus::interactionNotAllowed, KeychainStatus::notAvailable,
                                      KeychainStatus::userCanceled, KeychainStatus::internalComponent}) {
        const auto keychain = std::make_shared<InMemoryKeychain>();
        const QString deviceID = clientFor(kOrigin, keychain)->deviceID();
        const auto stored = keychain->stored(kService, kAccount);
        keychain->failNext(Operation::copy, status);

        EXPECT_EQ(setUpFailure([&] { (void)clientFor(kOrigin, keychain); }), RelayClientError::credentials()) << status;
        EXPECT_EQ(keychain->stored(kService, kAccount), stored);
        EXPECT_EQ(clientFor(kOrigin, keychain)->deviceID(), deviceID);
    }
}

TEST(RelayClientSetup, ARecordBlankedByAFailedRemovalMakesWayForANewDevice) {
    const auto keychain = std::make_shared<InMemoryKeychain>();
    const QString first = clientFor(kOrigin, keychain)->deviceID();
    keychain->failNext(Operation::remove, KeychainStatus::notAvailable, {}, 2);
    RelayClient::forgetDevice(kOrigin, keychain);
    ASSERT_EQ(keychain->stored(kService, kAccount), QByteArray());

    const QString second = clientFor(kOrigin, keychain)->deviceID();
    EXPECT_NE(second, first);
    EXPECT_EQ(clientFor(kOrigin, keychain)->deviceID(), second);
}

TEST(RelayClientSetup, FailsWhenANewDeviceCannotBeSavedOrTheStoreCannotLoad) {
    const auto keychain = std::make_shared<InMemoryKeychain>();
    keychain->failNext(Operation::add, KeychainStatus::notAvailable, {}, 2);
    EXPECT_EQ(setUpFailure([&] { (void)clientFor(kOrigin, keychain); }), RelayClientError::credentials());

    struct Unreadable : std::exception {};
    struct BrokenStore final : RelayLocalStore {
        std::optional<QByteArray> load() override { throw Unreadable(); }
        void save(const QByteArray &) override {}
        void remove() override {}
    };
    EXPECT_TRUE(thrownBy<Unreadable>([] {
        (void)RelayClient::create(kOrigin, std::nullopt, RelayClient::allSpacesTarget(), noTokens(),
                                  std::make_shared<BrokenStore>());
    }));
}

TEST(RelayClientSetup, ForgettingAnOriginDeletesItsRecordOrFailsAsCredentials) {
    const auto keychain = std::make_shared<InMemoryKeychain>();
    (void)clientFor(kOrigin, keychain);
    RelayClient::forgetDevice(QUrl(QStringLiteral("https://relay.example.com:443/")), keychain);
    EXPECT_EQ(keychain->entryCount(), 0);
    RelayClient::forgetDevice(kOrigin, keychain);

    (void)clientFor(kOrigin, keychain);
    keychain->failNext(Operation::remove, KeychainStatus::notAvailable, {}, 2);
    keychain->failNext(Operation::update, KeychainStatus::notAvailable, {}, 2);
    keychain->failNext(Operation::add, KeychainStatus::notAvailable, {}, 2);
    EXPECT_EQ(thrownBy<RelayClientError>([&] { RelayClient::forgetDevice(kOrigin, keychain); }),
              RelayClientError::credentials());
}

// ---- On the real Secret Service ------------------------------------------------------------

TEST_F(RelayClientTest, TheFirstClientOfAnOriginCreatesTheDeviceAndLaterOnesLoadIt) {
    ASSERT_FALSE(storedDevice());
    const auto first = makeClient();
    EXPECT_EQ(first->deviceID().size(), 36);
    EXPECT_TRUE(isUuid(first->deviceID()));
    EXPECT_EQ(first->deviceID(), first->deviceID().toLower());
    EXPECT_EQ(first->device().privateKey.size(), 32);
    EXPECT_TRUE(first->device().accounts.isEmpty());
    EXPECT_EQ(storedDevice(), first->device());

    QUrl spelledOut = relay.origin();
    spelledOut.setPort(443);
    spelledOut.setPath(QStringLiteral("/"));
    const auto second = RelayClient::create(spelledOut, std::nullopt, RelayClient::allSpacesTarget(), tokenProvider(),
                                            {}, &relay.client(), workspaceEvents.endpoint(), clock);
    EXPECT_EQ(second->device(), first->device());
    EXPECT_EQ(second->baseURL(), relay.origin());

    RelayClient::forgetDevice(spelledOut);
    EXPECT_FALSE(storedDevice());
    RelayClient::forgetDevice(relay.origin());
}

TEST_F(RelayClientTest, AStoredKeyThatIsNoP256KeyFailsAsCredentialsAndStaysStored) {
    RelayDevice device{QStringLiteral("5d0a1f3e-7c2b-4e8a-9f61-0b3c4d5e6f70"), QByteArray(31, '\x01'), {}};
    const QList<QByteArray> unusable{canonicalJson(device.toJson()), QByteArray("{\"id\":\"x\"}"), QByteArray("not json")};
    device.privateKey = QByteArray(32, '\xFF');
    for (const QByteArray &record : unusable + QList<QByteArray>{canonicalJson(device.toJson())}) {
        KeychainRelayStore(relay.origin()).save(record);
        EXPECT_EQ(setUpFailure([&] { (void)makeClient(); }), RelayClientError::credentials()) << record.constData();
        EXPECT_EQ(KeychainRelayStore(relay.origin()).load(), record);
    }
}
