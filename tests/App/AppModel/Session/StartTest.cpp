/*
 * Runs AppModel::start(), with or without an earlier beginStart(), against a fake Google server
 * that records its requests. Most tests seed an encrypted cache, a remembered account and a stored
 * sign-in, then take a snapshot at the first change signal to prove what was shown before any
 * request went out. After start() returns they check the connected session. The others cover the
 * ways start-up can turn aside: no usable sign-in, a cache that fails to open, a sign-out or quit
 * midway, the QA and demo switches, and waking.
 */
#include "../SessionTestSupport.h"

#include "Demo/DemoChatService.h"
#include "Google/GoogleChatService.h"
#include "support/Thrown.h"
#include "support/FakeGoogleServer.h"

#include <QDir>

using namespace orvane;
using namespace orvane::modeltest;

namespace {

class Start : public SessionTest {
protected:
    // A model without launch switches; tests that need a switch replace it through modelWith().
    void SetUp() override { model = modelWith({}); }

    // The model's tasks end with it; they unwind while the server they were talking to still
    // answers, so that none (the metadata sweep's request, say) stays suspended for good.
    void TearDown() override {
        // Taken before the reset, because the model is the way to reach both objects. Weak
        // pointers let the wait see when the last task has released them.
        const std::weak_ptr<EncryptedRepository> cache = model->repository;
        const std::weak_ptr<ChatService> service = model->service;
        model.reset();
        EXPECT_TRUE(waitUntil([&] {
            const std::shared_ptr<ChatService> held = service.lock();
            // The fixture holds backEnd itself, so that service does not expire and is left out of
            // the wait.
            return cache.expired() && (!held || held == backEnd);
        }));
    }

    std::unique_ptr<AppModel> modelWith(const QStringList &arguments) {
        AppModelEnvironment environment = this->environment();
        environment.googleEndpoints = google.endpoints();
        // The model keeps using the client of the fake server, so the server has to outlive it;
        // TearDown() drops the model while google still exists.
        environment.http = &google.client();
        // The switches come from here and not from the command line of the test program.
        environment.launch = LaunchEnvironment(arguments, {});
        return makeModel(environment);
    }

    void storeSignIn() { storedSignInItem(keychain).write(signedInState().archive()); }
    // Looks for a read in the keychain's record of calls. The match is by prefix, so a read under
    // a service name with a suffix counts too.
    [[nodiscard]] bool signInWasRead() const {
        for (const InMemoryKeychain::Call &call : keychain->calls()) {
            if (call.operation == InMemoryKeychain::Operation::copy
                && call.service.startsWith(QString::fromLatin1(KeychainCredentialStore::kService)))
                return true;
        }
        return false;
    }

    // Each matching line adds one, so a result of 1 means that the cached view was given up
    // exactly once.
    [[nodiscard]] static int skippedCachedStarts(const LogCapture &log) {
        int skipped = 0;
        for (const QString &line : relayLines(log))
            skipped += line.startsWith("cached startup skipped: ");
        return skipped;
    }

    FakeGoogleServer google;
};

} // namespace

TEST_F(Start, ARestoredSignInShowsTheCachedAccountBeforeAnyRequestThenConnects) {
    // The cached account carries the ID that the fake server gives for its own user, so the
    // connected session belongs to the same account as the cached one.
    const ChatAccount cached{google.ownUserName(), QStringLiteral("ann@example.com"), QStringLiteral("Ann"), std::nullopt};
    const SendIntent queued = intent(QStringLiteral("spaces/A"), SendIntent::State::failed, cached.id);
    // Two intents go into the cache, one failed and one confirmed. The confirmed one already has
    // its message, so a single pending operation is expected.
    SendIntent confirmed = intent(QStringLiteral("spaces/A"), SendIntent::State::confirmed, cached.id);
    confirmed.confirmedMessageID = QStringLiteral("spaces/A/messages/1");
    seedCache({conversation(QStringLiteral("spaces/A"))}, {queued, confirmed}, cached.id);
    model->storeCachedAccount(cached);
    storeSignIn();
    struct Shown {
        QStringList conversations;
        qsizetype pending = 0;
        qsizetype requests = 0;
    };
    std::optional<Shown> shown;
    // The signal fires again as the session goes on, so the snapshot is taken once, at the first
    // emission. Counting the server's requests inside the handler is what proves the order; after
    // start() that moment can no longer be seen.
    QObject::connect(model.get(), &AppModel::pendingOperationsChanged, model.get(), [&] {
        if (!shown)
            shown = Shown{ids(model->conversations()), model->pendingOperations().size(), google.requests().size()};
    });

    runTask(model->start());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->conversations, QStringList{"spaces/A"});
    EXPECT_EQ(shown->pending, 1) << "the confirmed intent is published, not pending";
    EXPECT_EQ(shown->requests, 0);
    EXPECT_TRUE(std::dynamic_pointer_cast<GoogleChatService>(model->service));
    EXPECT_EQ(model->account()->id, cached.id);
    // Together with the zero in the snapshot this shows both halves: the cache first, the network
    // afterwards.
    EXPECT_GT(google.requests().size(), 0);
    EXPECT_FALSE(model->busy());
    EXPECT_TRUE(model->started);
    EXPECT_TRUE(reachability->isStarted() && systemEvents->isStarted());
}

TEST_F(Start, ACacheThatCannotOpenIsSkippedAndTheSignInStillConnects) {
    const ChatAccount cached{google.ownUserName(), QStringLiteral("ann@example.com"), QStringLiteral("Ann"), std::nullopt};
    // Seeding needs the cache's key too, so it comes before the failures are queued.
    seedCache({conversation(QStringLiteral("spaces/A"))}, {}, cached.id);
    // The keychain refuses the cache's key once: the cache cannot open for the cached view.
    for (const QString &service : {QStringLiteral("Orvane.database"), QStringLiteral("Orvane.database.v2")}) {
        // Reading, adding and updating are refused under both names, so the key can be neither
        // fetched nor stored anew for the cached view. Each refusal is used up by one call.
        for (const auto operation : {InMemoryKeychain::Operation::copy, InMemoryKeychain::Operation::add,
                                     InMemoryKeychain::Operation::update})
            keychain->failNext(operation, KeychainStatus::notAvailable, service);
    }
    model->storeCachedAccount(cached);
    storeSignIn();
    // Created after the seeding, so that the lines counted below come from start() alone.
    LogCapture log;
    runTask(model->start());

    EXPECT_EQ(skippedCachedStarts(log), 1) << relayLines(log).join('\n').toStdString();
    EXPECT_EQ(model->account()->id, cached.id);
    EXPECT_TRUE(std::dynamic_pointer_cast<GoogleChatService>(model->service));
    EXPECT_TRUE(relayLines(log).contains("startup began"));
    EXPECT_GT(google.requests().size(), 0);
}

// Start-up's opening and reads, begun before the window, are what start-up shows and what the
// run goes on with.
TEST_F(Start, AReadBegunBeforeTheWindowIsTheOneStartUpShowsAndTheRunGoesOnWith) {
    const ChatAccount cached{google.ownUserName(), QStringLiteral("ann@example.com"), QStringLiteral("Ann"), std::nullopt};
    // The server lists the same two spaces as the cache, so the connected list still contains the
    // conversation opened from the cache.
    google.addSpace({{"name", "spaces/A"}, {"displayName", "A"}});
    google.addSpace({{"name", "spaces/G1"}, {"displayName", "One"}});
    const SendIntent queued = intent(QStringLiteral("spaces/A"), SendIntent::State::failed, cached.id);
    seedCache({conversation(QStringLiteral("spaces/A")), conversation(QStringLiteral("spaces/G1"))}, {queued}, cached.id);
    // The last selection is stored per account, with the account's ID at the end of the settings
    // key.
    defaults->setString(QStringLiteral("lastSelectedConversation.") + cached.id, QStringLiteral("spaces/A"));
    model->storeCachedAccount(cached);
    storeSignIn();
    struct Shown {
        QStringList conversations;
        qsizetype pending = 0;
        std::optional<QString> selectedID;
        qsizetype requests = 0;
    };
    std::optional<Shown> shown;
    // This signal is used because the messages belong to the opened conversation: by its first
    // emission the list, the pending operations and the selection must all be in place.
    QObject::connect(model.get(), &AppModel::messagesChanged, model.get(), [&] {
        if (!shown)
            shown = Shown{ids(model->conversations()), model->pendingOperations().size(), model->selectedID(),
                          google.requests().size()};
    });

    // Starts the reading but publishes nothing. The two checks that follow separate these: the
    // sign-in has already been read, yet account and service are still empty.
    model->beginStart();
    EXPECT_TRUE(signInWasRead()) << "the choice is made before the window";
    EXPECT_FALSE(model->account() || model->service) << "nothing shows before start-up";
    runTask(model->start());

    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->conversations, (QStringList{"spaces/A", "spaces/G1"}));
    EXPECT_EQ(shown->pending, 1);
    EXPECT_EQ(shown->selectedID, "spaces/A");
    EXPECT_EQ(shown->requests, 0);
    EXPECT_EQ(model->selectedID(), "spaces/A");
    // The revision counts selections. A value of 2 would mean that the connected session had
    // opened the conversation a second time, on top of the cached view.
    EXPECT_EQ(model->conversationSelectionRevision(), 1) << "opened once";
    EXPECT_TRUE(std::dynamic_pointer_cast<GoogleChatService>(model->service));
    EXPECT_FALSE(model->busy());
}

// Whether the read began with the window or with start-up, a sign-out during it destroys the cache
// it opens and leaves nothing of the account.
TEST_F(Start, ASignOutWhileTheCachedViewOpensTheCacheLeavesNothingOfTheAccount) {
    const ChatAccount cached{google.ownUserName(), QStringLiteral("ann@example.com"), QStringLiteral("Ann"), std::nullopt};
    for (const bool begunWithTheWindow : {false, true}) {
        SCOPED_TRACE(begunWithTheWindow ? "begun with the window" : "begun by start-up");
        // Each pass needs its own model and fresh data, since the sign-out of the pass before
        // removed the cache, the remembered account and the sign-in.
        model = modelWith({});
        seedCache({conversation(QStringLiteral("spaces/A"))}, {}, cached.id);
        model->storeCachedAccount(cached);
        storeSignIn();
        if (begunWithTheWindow)
            model->beginStart();

        // Start-up waits for the cache to open on its worker; the sign-out comes meanwhile.
        Started<void> start(model->start());
        // Makes sure that the two really overlap; had start-up already finished, the sign-out
        // would test nothing of the race.
        ASSERT_FALSE(start.done());
        runTask(model->signOut());
        // Start-up resumes after the sign-out and has to come to its end by itself, without
        // publishing what it had read.
        start.result();

        EXPECT_FALSE(model->account() || model->repository || model->service);
        EXPECT_TRUE(model->conversations().isEmpty());
        EXPECT_EQ(model->status(), "Signed out");
        EXPECT_EQ(google.requests().size(), 0) << "no start-up run after the sign-out";
        // Also covers a file that the pending open could have created late, since the folder is
        // listed after both have ended.
        EXPECT_TRUE(QDir(folder.filePath("accounts")).entryList(QDir::Files).isEmpty()) << "the cache is destroyed";
    }
}

// A quit while start-up's read is under way stops it before the list; the start-up goes on as
// with a cache that cannot be read, and nothing of the read is left open.
TEST_F(Start, AQuitWhileTheReadBegunWithTheWindowIsUnderWayStopsIt) {
    const ChatAccount cached{google.ownUserName(), QStringLiteral("ann@example.com"), QStringLiteral("Ann"), std::nullopt};
    seedCache({conversation(QStringLiteral("spaces/A"))}, {}, cached.id);
    model->storeCachedAccount(cached);
    storeSignIn();
    model->beginStart();
    // Comes between beginStart() and start(), so the quit meets a read that has begun but has not
    // been shown.
    model->applicationWillTerminate();
    LogCapture log;
    runTask(model->start());

    EXPECT_EQ(skippedCachedStarts(log), 1) << relayLines(log).join('\n').toStdString();
    // The lost read costs the cached view alone; the sign-in is still used and the account comes
    // from the server.
    EXPECT_EQ(model->account()->id, cached.id);
}

TEST_F(Start, WithoutACachedAccountNothingIsShownBeforeTheBootstrap) {
    storeSignIn();
    bool shownBeforeService = false;
    // An account announced while the model has no service could come only from the cached view.
    // The flag is joined with ||, so a later emission with a service cannot clear an earlier hit.
    QObject::connect(model.get(), &AppModel::accountChanged, model.get(),
                     [&] { shownBeforeService = shownBeforeService || !model->service; });
    runTask(model->start());
    EXPECT_FALSE(shownBeforeService);
    EXPECT_EQ(model->account()->id, google.ownUserName());
}

TEST_F(Start, TheWelcomeStatesWithoutARestorableSignIn) {
    runTask(model->start());
    EXPECT_EQ(model->status(), "Ready when you are");
    EXPECT_FALSE(model->service || model->issue());

    // A model starts only once, so the second case needs a new one. The entry now exists but
    // cannot be restored, which gives an issue and another status than having no entry.
    model = modelWith({});
    storedSignInItem(keychain).write("not an archive");
    runTask(model->start());
    EXPECT_EQ(model->status(), "Sign in to connect");
    EXPECT_EQ(model->issue(), "Stored session is invalid. Sign in again.");
    EXPECT_FALSE(model->service);

    // The watchers run from here on: the network's state reaches the model.
    reachability->report(Reachability::Status::unsatisfied);
    // The report reaches the model through the event loop, so the test waits for it instead of
    // reading the state at once.
    ASSERT_TRUE(waitUntil([&] { return !model->online(); }));
    EXPECT_EQ(model->status(), "Offline · drafts stay on this computer");
}

TEST_F(Start, RunsOnceAndAMissingQATestSpaceStopsItBeforeAnyWatcher) {
    // The switch is given while no configuration file exists, which ends start-up before a watcher
    // or a sign-in is touched.
    model = modelWith({QStringLiteral("--qa-space")});
    runTask(model->start());
    EXPECT_EQ(model->issue(),
              "Private QA configuration is missing. Launch from the project directory with Config/TestSpace.json.");
    EXPECT_EQ(model->status(), "QA stopped before sign-in");
    EXPECT_FALSE(reachability->isStarted() || systemEvents->isStarted());
    reachability->report(Reachability::Status::unsatisfied);
    // Gives a wrongly connected watcher the chance to deliver its report; without this the check
    // for being online would pass too early.
    runPendingEvents();
    EXPECT_TRUE(model->online());

    // Not tried again, also once the configuration is there.
    QDir().mkpath(folder.filePath("work/Config"));
    folder.writeFile("work/Config/TestSpace.json", R"({"spaceID": "spaces/T"})");
    // A marker: a second start-up would overwrite this status, and with the file now in place
    // nothing else would hold it back.
    model->setStatus(QStringLiteral("after"));
    runTask(model->start());
    EXPECT_EQ(model->status(), "after");
    EXPECT_FALSE(reachability->isStarted());

    // A new model has not started yet, so it reads the configuration that the earlier one missed.
    model = modelWith({QStringLiteral("--qa-space")});
    runTask(model->start());
    EXPECT_TRUE(reachability->isStarted()) << "a configured test space goes on";
}

TEST_F(Start, TheDemoSwitchStartsTheDemoWithoutAskingForASignIn) {
    // A real sign-in lies ready, so the check that it was not read says something.
    storeSignIn();
    model = modelWith({QStringLiteral("--demo")});
    runTask(model->start());
    EXPECT_TRUE(model->isDemo());
    EXPECT_TRUE(std::dynamic_pointer_cast<DemoChatService>(model->service));
    EXPECT_FALSE(signInWasRead());
    EXPECT_TRUE(google.requests().isEmpty());
}

TEST_F(Start, WakingAndQuittingReachTheModel) {
    runTask(model->start());
    // Without a stored sign-in start() leaves no service behind. The back end is put in so that
    // the wake has something to connect to.
    model->service = backEnd;
    Q_EMIT systemEvents->didWake();
    // One account call shows that a connection began, and the model no longer being busy that it
    // has ended; the cache taken next is then the one of the finished session.
    ASSERT_TRUE(waitUntil([&] { return backEnd->accountCalls == 1 && !model->busy(); }))
        << "a wake without a running session connects";

    // The test holds the cache itself, so the object is still there after the quit. The exception
    // then comes from a closed cache and not from a missing one.
    const std::shared_ptr<EncryptedRepository> cache = model->repository;
    Q_EMIT systemEvents->willTerminate();
    EXPECT_TRUE(thrownBy<std::exception>([&] { runTask(cache->conversations()); })) << "the cache is closed";
}

// The conversation left open comes back from the cache with the cached list, before any request;
// the session that follows keeps it open and only brings in its newest page.
TEST_F(Start, TheConversationLeftOpenShowsFromTheCacheBeforeAnyRequestAndStaysOpen) {
    const ChatAccount cached{google.ownUserName(), QStringLiteral("ann@example.com"), QStringLiteral("Ann"), std::nullopt};
    google.addSpace({{"name", "spaces/G1"}, {"displayName", "One"}});
    google.addSpace({{"name", "spaces/G2"}, {"displayName", "Two"}});
    google.addMessage(QStringLiteral("spaces/G2"), {{"text", "from the server"}});
    seedCache({conversation(QStringLiteral("spaces/G1")), conversation(QStringLiteral("spaces/G2"))}, {}, cached.id);
    ChatMessage kept = message(QStringLiteral("spaces/G2/messages/cached"), QStringLiteral("spaces/G2"));
    kept.createdAt = clock.wallNow().addingSeconds(-60);
    {
        // The inner scope releases this handle to the cache before start-up opens the same one.
        // The generation is read first and passed both to the lease and to the store, so that both
        // name the same one.
        const auto cache = accountCache(cached.id);
        const qint64 generation = runTask(cache->accessGeneration(kept.spaceID));
        runTask(cache->validateLease(kept.spaceID, generation, clock.wallNow()));
        runTask(cache->storeMessages({kept}, {{kept.spaceID, generation}}));
    }
    defaults->setString(QStringLiteral("lastSelectedConversation.") + cached.id, kept.spaceID);
    model->storeCachedAccount(cached);
    storeSignIn();
    struct Opened {
        std::optional<QString> selectedID;
        QList<ChatMessage> messages;
        qsizetype requests = 0;
    };
    std::optional<Opened> opened;
    // The first emission must already carry the selection and the cached message; later ones bring
    // the server's page.
    QObject::connect(model.get(), &AppModel::messagesChanged, model.get(), [&] {
        if (!opened)
            opened = Opened{model->selectedID(), model->messages(), google.requests().size()};
    });

    runTask(model->start());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->selectedID, kept.spaceID);
    // Exactly the cached message: the text that the server holds for this space is not there yet.
    EXPECT_EQ(opened->messages, QList<ChatMessage>{kept});
    EXPECT_EQ(opened->requests, 0);
    EXPECT_EQ(model->selectedID(), kept.spaceID);
    EXPECT_EQ(model->conversationSelectionRevision(), 1) << "opened once";
    // The flag gathers over the whole list, so the position of the server's message does not
    // matter.
    bool fromServer = false;
    for (const ChatMessage &message : model->messages())
        fromServer = fromServer || message.text == "from the server";
    EXPECT_TRUE(fromServer) << "the newest page followed";
    EXPECT_FALSE(model->busy());
    // This background task can outlast start(), so the test lets it finish before the model is
    // taken down. Having no task at all counts as finished.
    ASSERT_TRUE(waitUntil([&] { return !model->identityTask || model->identityTask->isFinished(); }));
}
