/*
 * Runs AppModel::signOut() on a signed-in model and checks what is left in the model, the
 * keychain, the cache folder, the settings and the relay. SetUp builds the model with recording
 * notifications and sends its Google authorization traffic to a local server; connect() then
 * brings up a real session through restoreSession() and bootstrap(). The tests arrange a failure,
 * a gate or another kind of session, run the sign-out and compare. Keychain, clock and settings
 * are shared by the model and its helpers, so a test sees directly what the model wrote or
 * removed.
 */
#include "../SessionTestSupport.h"

#include "App/AppModel/Notifications/ChatNotifications.h"
#include "Demo/DemoChatService.h"
#include "Platform/Crypto.h"
#include "Platform/RecordingNotificationCenter.h"
#include "support/HttpsTestServer.h"

#include <QDir>
#include <QFileInfo>

using namespace orvane;
using namespace orvane::modeltest;

namespace {

class SignOut : public SessionTest {
protected:
    void SetUp() override {
        // Some tests call SetUp() again halfway to get a fresh model. The keychain and the
        // settings are not replaced here, so what an earlier model stored is still there for the
        // next one.
        AppModelEnvironment environment = this->environment();
        environment.notifications = &notifications;
        model = makeModel(environment);
        model->service = backEnd;
        // Requests for the routed host land on the local server, which is how the tests can count
        // the calls to /revoke.
        network.route(google);
    }

    // A signed-in session showing kA, with its account remembered and the sign-in stored.
    void connect() {
        // The order matters: restoreSession() reads the stored sign-in, and bootstrap() needs the
        // first page, which the back end files under an empty page token. kA comes first in that
        // page and nothing was selected before, so it becomes the selection.
        storedSignInItem(keychain).write(signedInState().archive());
        ASSERT_TRUE(model->auth->restoreSession());
        backEnd->pages.insert(QString(), page({kA, kB}));
        runTask(model->bootstrap());
        ASSERT_EQ(model->selectedID(), kA.id);
        ASSERT_TRUE(model->loadCachedAccount());
    }

    // The key's entry is named by the SHA-256 hex of the account ID, so the ID itself does not
    // appear as the entry's name; the lookup has to build the same digest.
    [[nodiscard]] bool cacheKeyStored(const QString &accountID = QStringLiteral("users/1")) const {
        return keychain->stored(QStringLiteral("Orvane.database"), crypto::sha256Hex(accountID.toUtf8())).has_value();
    }
    [[nodiscard]] bool signInStored() const { return storedSignInItem(keychain).read(false).has_value(); }

    // When the model holds no relay client, sign-out learns from the "url" in this file which
    // relay's device key to forget. The folder is created first because the file is written into
    // it.
    void writeRelayConfiguration(const QUrl &url) {
        QDir().mkpath(folder.filePath("installed/Config"));
        folder.writeFile("installed/Config/Relay.json",
                         QStringLiteral(R"({"url": "%1", "topic": "t"})").arg(url.toString()).toUtf8());
    }

    // Every write and removal of the entry fails: it can be neither removed nor blanked.
    void lockEntry(const QString &service) {
        // An entry may live under the plain name or under the one ending in ".v2", so both are
        // locked: two names times three operations gives six failure rules. The count of 10
        // outlasts repeated attempts within one sign-out.
        for (const QString &name : {service, service + QStringLiteral(".v2")}) {
            for (const auto operation :
                 {InMemoryKeychain::Operation::remove, InMemoryKeychain::Operation::update, InMemoryKeychain::Operation::add})
                keychain->failNext(operation, KeychainStatus::notAvailable, name, 10);
        }
    }

    const Conversation kA = conversation(QStringLiteral("spaces/A"));
    const Conversation kB = conversation(QStringLiteral("spaces/B"));
    // Must stay above notifications, which is built from it: members are initialized in the order
    // of their declaration.
    RecordingNotificationCenter center;
    ChatNotifications notifications{*defaults, center, clock};
    HttpsTestServer google{{QStringLiteral("oauth2.googleapis.com")}};
};

} // namespace

TEST_F(SignOut, EndsTheSessionAndRemovesWhatTheAccountLeftHere) {
    RelayFixture relay(keychain, clock);
    connect();
    model->relay = relay.enrolledClient();
    // The subscription name, the database path, the polling token, the session number and the
    // notification session are all copied before the sign-out, because the model drops or changes
    // the objects they come from.
    const QString subscription = RelayFixture::subscriptionOf(*model->relay);
    const QString database = model->repository->databaseURL();
    ASSERT_TRUE(QFileInfo::exists(database));
    // Set immediately before the sign-out, so the draft is still fresh when the session ends. It
    // must neither stay in the model nor come back from the cache at the next sign-in.
    model->setDraftText(QStringLiteral("typed just before"));
    model->setFavorites(kB.id);
    model->setUnlistedCreated(QStringLiteral("spaces/NEW"));
    model->setIssue(QStringLiteral("an old problem"));
    model->setSearchText(QStringLiteral("needle"));
    const CancelToken polling = model->pollingTask->token();
    const qint64 session = model->sessionVersion;
    const QString notificationSession = notifications.session();

    runTask(model->signOut());

    EXPECT_EQ(model->status(), "Signed out");
    // A sign-out without a problem of its own leaves an earlier issue standing; it neither clears
    // nor replaces it.
    EXPECT_EQ(model->issue(), "an old problem");
    EXPECT_FALSE(model->signingOut() || model->busy() || model->isDemo());
    EXPECT_FALSE(model->account() || model->repository || model->service || model->selectedID());
    EXPECT_TRUE(model->conversations().isEmpty() && model->messages().isEmpty());
    EXPECT_TRUE(model->draftText().isEmpty());
    EXPECT_TRUE(model->searchText().isEmpty());
    // One step is enough to make waiting work stale: with a session number of 4 before, work
    // started under 4 no longer matches the model's 5.
    EXPECT_EQ(model->sessionVersion, session + 1);
    // Asked through the token kept from before, since the task handle itself is gone by now.
    EXPECT_TRUE(polling.isCancelled());
    EXPECT_FALSE(model->pollingTask);
    // The relay: logged out with the subscription, the client and its device key gone.
    EXPECT_FALSE(model->relay);
    EXPECT_EQ(relay.relay.requests("POST", "/logout").size(), 1);
    EXPECT_FALSE(relay.workspaceEvents.subscription(subscription));
    EXPECT_FALSE(relay.deviceRecordStored());
    // The cache with its key, the remembered account and the stored sign-in.
    EXPECT_FALSE(QFileInfo::exists(database));
    EXPECT_FALSE(cacheKeyStored());
    EXPECT_FALSE(model->loadCachedAccount());
    EXPECT_FALSE(signInStored());
    EXPECT_EQ(google.requests("POST", "/revoke").size(), 1);
    // The number of removals is left open, but at least one must clear everything. The changed
    // session string separates later notifications from those of the ended session.
    EXPECT_GE(center.allRemovals, 1);
    EXPECT_NE(notifications.session(), notificationSession);
    // Settings: only the conversations made here that the server did not list yet are forgotten.
    EXPECT_EQ(storedSettings()->stringValue(QStringLiteral("unlistedConversations")), QString());
    EXPECT_EQ(storedSettings()->stringValue(QStringLiteral("favoriteSpaces")), kB.id);

    // Signing in again to the same account: the draft went with the cache.
    model->service = backEnd;
    runTask(model->bootstrap());
    EXPECT_EQ(model->selectedID(), kA.id);
    EXPECT_TRUE(model->draftText().isEmpty());
}

// Failures are told in two places: a cache that cannot be removed sets the issue, a keychain entry
// that cannot be removed changes the final status. The row with both shows that neither hides the
// other, and the relay's refusal is reported in neither.
TEST_F(SignOut, NoFailureStopsItAndOnlyTheCacheAndTheKeychainReport) {
    RelayFixture relay(keychain, clock);
    struct Row {
        const char *name;
        // Runs after connect(), because the entries have to be written before they are locked and
        // the relay client has to go into the model of this row.
        std::function<void()> arrange;
        std::optional<QString> issue;
        QString status;
    };
    const QString cacheText =
        QStringLiteral("Managed data could not be removed. Sign-out will still remove Google authorization.");
    const QString keyringText = QStringLiteral("Signed out, but some keyring items could not be removed");
    const QList<Row> rows{
        {"the cache key cannot be removed",
         [this] { lockEntry(QStringLiteral("Orvane.database")); },
         cacheText, QStringLiteral("Signed out")},
        {"the remembered account cannot be removed",
         [this] { lockEntry(QStringLiteral("Orvane.cachedAccount")); },
         std::nullopt, keyringText},
        {"the stored sign-in cannot be removed",
         [this] { lockEntry(QString::fromLatin1(KeychainCredentialStore::kService)); },
         std::nullopt, keyringText},
        {"both",
         [this] {
             lockEntry(QStringLiteral("Orvane.database"));
             lockEntry(QStringLiteral("Orvane.cachedAccount"));
         },
         cacheText, keyringText},
        {"the relay refuses the logout",
         [this, &relay] {
             model->relay = relay.enrolledClient();
             relay.relay.enqueue("POST", "/logout", FakeRelayServer::Response::json(503, QJsonObject{}));
         },
         std::nullopt, QStringLiteral("Signed out")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Failures not used up in one row would otherwise spill into the next, as lockEntry()
        // queues ten for each operation. SetUp() must follow, so that the new model is built on
        // the new keychain.
        keychain = std::make_shared<InMemoryKeychain>();
        SetUp();
        connect();
        row.arrange();
        runTask(model->signOut());
        EXPECT_EQ(model->issue(), row.issue);
        EXPECT_EQ(model->status(), row.status);
        // Holds for each row: whatever could not be removed outside, the model itself no longer
        // holds the account, the cache or the relay client.
        EXPECT_FALSE(model->account() || model->repository || model->relay);
        EXPECT_FALSE(model->signingOut());
    }
}

TEST_F(SignOut, TheDemoLeavesTheAccountRecordTheSignInAndTheRelayKeyAlone) {
    RelayFixture relay(keychain, clock);
    // Enrolling leaves a device record in the keychain, and the configuration written next points
    // to the same relay. A sign-out that looked there would find the key, so its survival shows
    // that the demo does not look.
    relay.enrolledClient();
    writeRelayConfiguration(relay.relay.origin());
    model->storeCachedAccount(account());
    storedSignInItem(keychain).write(signedInState().archive());
    model->service = std::make_shared<DemoChatService>(clock);
    model->setIsDemo(true);
    runTask(model->bootstrap());

    runTask(model->signOut());
    EXPECT_EQ(model->status(), "Signed out");
    EXPECT_FALSE(model->isDemo());
    EXPECT_TRUE(relay.deviceRecordStored());
    EXPECT_TRUE(model->loadCachedAccount());
    EXPECT_TRUE(signInStored());
    // No revocation either, although a stored sign-in was there to revoke.
    EXPECT_TRUE(google.requests().isEmpty());
}

TEST_F(SignOut, WithoutARelayClientTheConfiguredRelaysDeviceKeyIsForgotten) {
    RelayFixture relay(keychain, clock);
    // The client is dropped at once and the model gets none; the record it left can be found
    // through the configuration file alone.
    relay.enrolledClient();
    ASSERT_TRUE(relay.deviceRecordStored());
    writeRelayConfiguration(relay.relay.origin());
    // No cache either: nothing to store the draft in or destroy.
    runTask(model->signOut());
    EXPECT_FALSE(relay.deviceRecordStored());
    EXPECT_EQ(model->status(), "Signed out");
    EXPECT_FALSE(model->issue());

    // A configuration without a usable "url" forgets nothing and still signs out.
    SetUp();
    // The first half removed the device record, so it is stored again before the sign-out that
    // must leave it in place.
    relay.enrolledClient();
    QDir().mkpath(folder.filePath("installed/Config"));
    folder.writeFile("installed/Config/Relay.json", R"({"url": "no url at all", "topic": "t"})");
    runTask(model->signOut());
    EXPECT_TRUE(relay.deviceRecordStored());
    EXPECT_EQ(model->status(), "Signed out");
}

TEST_F(SignOut, ASecondSignOutWhileOneRunsChangesNothing) {
    RelayFixture relay(keychain, clock);
    connect();
    model->relay = relay.enrolledClient();
    const Gate tokens;
    relay.tokenGate = tokens;
    Started<void> first(model->signOut());
    // One waiter at the gate means that the first sign-out is suspended inside its relay logout,
    // so the second call surely overlaps it.
    ASSERT_TRUE(waitUntil([&] { return tokens.waitingCount() == 1; }));
    const qint64 session = model->sessionVersion;
    Started<void> second(model->signOut());
    // The second call returns without waiting for the first, even though the gate is still closed.
    EXPECT_TRUE(second.done());
    EXPECT_EQ(model->sessionVersion, session);
    EXPECT_TRUE(model->account()) << "the first one has not reached its reset";
    tokens.open();
    first.result();
    EXPECT_EQ(model->status(), "Signed out");
}

TEST_F(SignOut, ABootstrapWaitingDuringSignOutShowsNothingOfItsSession) {
    connect();
    const Gate list;
    // Set after connect(), whose own bootstrap reads the same first page and would otherwise wait
    // here.
    backEnd->pageGates.insert(QString(), list);
    Started<void> run(model->bootstrap());
    ASSERT_TRUE(waitUntil([&] { return list.waitingCount() == 1; }));
    // A weak pointer, so that the test does not keep the cache alive itself and can see when the
    // last holder lets go.
    const std::weak_ptr<EncryptedRepository> runCache = model->repository;

    runTask(model->signOut());
    EXPECT_TRUE(runCache.expired() == false) << "the waiting run still holds its cache";
    list.open();
    run.result();
    // The page arrives after the session number has changed, so the resumed run drops it instead
    // of filling the signed-out model.
    EXPECT_TRUE(model->conversations().isEmpty());
    EXPECT_FALSE(model->account() || model->repository || model->pollingTask);
    EXPECT_EQ(model->status(), "Signed out");
    EXPECT_FALSE(model->busy());
    EXPECT_TRUE(runCache.expired());
}

TEST_F(SignOut, TheRelayDeviceKeyIsForgottenEvenWhenTheLogoutCouldNotRemoveIt) {
    RelayFixture relay(keychain, clock);
    connect();
    model->relay = relay.enrolledClient();
    // The logout's own removal of the device record fails once, blanking included.
    const QString service = QString::fromLatin1(KeychainRelayStore::kService);
    // Each of the two failures serves a single call. The record can therefore be gone afterwards
    // only if sign-out removes it once more after the logout.
    keychain->failNext(InMemoryKeychain::Operation::remove, KeychainStatus::notAvailable, service);
    keychain->failNext(InMemoryKeychain::Operation::update, KeychainStatus::notAvailable, service);

    runTask(model->signOut());

    EXPECT_EQ(relay.relay.requests("POST", "/logout").size(), 1);
    EXPECT_FALSE(relay.deviceRecordStored());
    EXPECT_EQ(model->status(), "Signed out");
}
