/*
 * Checks when live sync starts and what a start leaves behind, using a fake relay whose servers
 * are routed into the test network. A start first clears the previous run's state, then needs a
 * session outside the demo, a cache and a usable relay configuration before it creates a client
 * and a loop. The remaining tests cover a repeated start, the token provider handed to the client
 * and the environment the application itself builds.
 */
#include "LiveSyncTestSupport.h"

#include "Auth/AuthError.h"
#include "Platform/BootClock.h"

using namespace orvane;
using namespace orvane::modeltest;

namespace {

class LiveSyncStart : public LiveSyncTest {
protected:
    void SetUp() override {
        LiveSyncTest::SetUp();
        network.route(relay.relay.server());
        network.route(relay.workspaceEvents.server());
    }

    RelayFixture relay{keychain, clock};
};

} // namespace

TEST_F(LiveSyncStart, InTheDemoOrWithoutACacheItOnlyResetsAndSaysSo) {
    // These are the leftovers of an earlier run: a healthy flag, a notice and a loop asleep on the
    // test's clock.
    model->relayHealthy = true;
    model->relayInviteNotice = QStringLiteral("invite only");
    model->relayTask = TaskHandle::start([this](CancelToken token) { return clock.sleep(60, token); });
    const CancelToken running = model->relayTask->token();
    // Only 30 of the loop's 60 seconds pass, so it is still asleep and its cancellation has to
    // come from startLiveSync(). The move also sets the new start time apart from the time the
    // loop began.
    clock.advance(30);
    model->setIsDemo(true);
    LogCapture log;

    model->startLiveSync();
    EXPECT_TRUE(running.isCancelled());
    EXPECT_FALSE(model->relayHealthy || model->relayInviteNotice);
    EXPECT_EQ(model->relayStartedAt, clock.wallNow());
    // With the demo off and the repository gone, the second start is refused for the other reason
    // alone, as the two log lines show.
    model->setIsDemo(false);
    model->repository.reset();
    model->startLiveSync();

    EXPECT_EQ(relayLines(log), (QStringList{"live sync not started: demo=true store=true",
                                            "live sync not started: demo=false store=false"}));
    EXPECT_FALSE(model->relay);
    EXPECT_EQ(model->status(), "Connecting…");
}

// A configuration without a usable url means live sync is simply not set up: {} and an empty url
// log nothing and leave the status alone. A missing file, a url that is a number, plain http or
// the topic "nope" counts as a failure, with one log line and the unavailable status. Only the
// last case, the fake relay's own origin, starts a loop.
TEST_F(LiveSyncStart, TheRelayConfigurationDecidesWhetherItStarts) {
    const QString unavailable = QStringLiteral("Live sync unavailable · selected conversation still refreshes");
    struct Case {
        const char *what;
        std::optional<QByteArray> configuration;
        bool logged;
        QString status;
        bool started;
    };
    const QByteArray origin = relay.relay.origin().toString().toUtf8();
    const QList<Case> cases{
        {"no file", std::nullopt, true, unavailable, false},
        {"not an object of texts", R"({"url": 5})", true, unavailable, false},
        {"empty", "{}", false, "Connecting…", false},
        {"no url", R"({"topic": "projects/p/topics/t"})", false, "Connecting…", false},
        {"an empty url", R"({"url": ""})", false, "Connecting…", false},
        {"plain http", R"({"url": "http://relay.example"})", true, unavailable, false},
        {"a malformed topic", R"({"url": ")" + origin + R"(", "topic": "nope"})", true, unavailable, false},
        {"the relay", R"({"url": ")" + origin + R"("})", false, "Connecting…", true},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        restart();
        // Writing replaces whatever the file held before, while the case without a configuration
        // needs the file to be absent.
        if (test.configuration)
            writeRelayConfiguration(*test.configuration);
        else
            QFile::remove(folder.filePath("installed/Config/Relay.json"));
        LogCapture log;
        model->startLiveSync();
        const QStringList lines = relayLines(log).filter("live sync unavailable: ");
        EXPECT_EQ(lines.size(), test.logged ? 1 : 0);
        EXPECT_EQ(model->status(), test.status);
        EXPECT_EQ(bool(model->relay), test.started);
        // The loop must exist and still be running; a task that had already ended would not count
        // as started.
        EXPECT_EQ(model->relayTask && !model->relayTask->isFinished(), test.started);
        model->relayTask.reset();
    }
}

TEST_F(LiveSyncStart, TwoStartsLeaveOneLoopWithItsOwnClient) {
    writeRelayConfiguration(R"({"url": ")" + relay.relay.origin().toString().toUtf8() + R"("})");
    model->startLiveSync();
    const CancelToken first = model->relayTask->token();
    // Holding the first client keeps its address in use, so the comparison of pointers below can't
    // be fooled by a new client allocated in the same place.
    const std::shared_ptr<RelayClient> firstClient = model->relay;
    model->startLiveSync();
    EXPECT_TRUE(first.isCancelled());
    EXPECT_FALSE(model->relayTask->token().isCancelled());
    EXPECT_NE(model->relay, firstClient);
    EXPECT_EQ(model->relay->deviceID(), firstClient->deviceID()) << "one device record per origin, in the keychain";
    EXPECT_TRUE(relay.deviceRecordStored());
    model->relayTask.reset();
}

TEST_F(LiveSyncStart, TheTokenProviderServesOnlyTheSessionAndCacheItWasMadeFor) {
    // The provider is made before there is any sign-in, bound to the current session version and
    // to this cache object. It looks up the tokens when called, which is why the same provider
    // succeeds after the session is restored.
    const auto tokens = model->relayToken(model->sessionVersion, cache);
    EXPECT_EQ(runTaskExpecting<AuthError>(tokens(CancelToken::none())).errorCase(), AuthError::noSession)
        << "the sign-in service's own error";

    storedSignInItem(keychain).write(relaySignIn(relay.user, clock.wallNow()).archive());
    ASSERT_TRUE(model->auth->restoreSession());
    const RelayTokens served = runTask(tokens(CancelToken::none()));
    EXPECT_EQ(served.accessToken, relay.user.accessToken);
    EXPECT_EQ(RelayClient::subject(served.idToken), relay.user.subject);

    // The new cache belongs to the same account, yet the provider refuses: it compares the cache
    // object, not the account.
    model->repository = freshCache();
    EXPECT_EQ(runTaskExpecting<ChatError>(tokens(CancelToken::none())), ChatError::authentication());
    // The original cache goes back first, so that the changed session version is the only reason
    // left for the next refusal.
    model->repository = cache;
    ++model->sessionVersion;
    EXPECT_EQ(runTaskExpecting<ChatError>(tokens(CancelToken::none())), ChatError::authentication());
}

TEST(LiveSyncProduction, TheApplicationsEnvironmentGivesLiveSyncWhatItNeeds) {
    RecordingUrlOpener opener;
    const AppModelEnvironment environment = AppModelEnvironment::system(opener);
    EXPECT_EQ(environment.bootClock, &BootClock::system()) << "pauses that count the machine's sleep";
    EXPECT_EQ(environment.http, &HttpClient::shared());
    EXPECT_TRUE(environment.keychain) << "the device key's keychain";
    EXPECT_EQ(environment.workspaceEvents.host, "workspaceevents.googleapis.com");
    EXPECT_TRUE(environment.installedDataDirectory.endsWith("/share/velquor"))
        << "where Config/Relay.json is read: " << environment.installedDataDirectory.toStdString();
}
