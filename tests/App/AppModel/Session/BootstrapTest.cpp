/*
 * Runs AppModel's bootstrap against a fake back end and an encrypted cache, and checks what
 * start-up shows, saves and leaves running. A run goes from the account to the cache, then through
 * the back end's pages by cursor, and ends with the restored selection and polling. Gates hold a
 * run at a chosen wait, so that a test can inspect or change the model in the middle of it. A run
 * that finds sessionVersion moved on stops writing to the model. The identity pass a selection
 * starts can outlast the run, which is why several tests wait for it before they end.
 */
#include "../SessionTestSupport.h"

#include "Chat/KeychainItem.h"
#include "Demo/DemoChatService.h"
#include "Google/GoogleChatService.h"
#include "Platform/Crypto.h"
#include "Platform/UserDefaults.h"
#include "support/FakeGoogleServer.h"

#include <QDir>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>

using namespace orvane;
using namespace orvane::modeltest;

namespace {

// The base fixture supplies a model already wired to backEnd. A test that makes another model has
// to set its service again, because a new model does not take over the old one's.
class Bootstrap : public SessionTest {
protected:
    // A model whose list comes from `google`, as a signed-in session's does.
    void useGoogle(FakeGoogleServer &google) {
        // The model and the service each get the client and the endpoints, so that requests made
        // by either reach the same fake server. Both refer to the client owned by `google`, so
        // background passes that use it have to end before that object is destroyed.
        AppModelEnvironment googleEnvironment = environment();
        googleEnvironment.http = &google.client();
        googleEnvironment.googleEndpoints = google.endpoints();
        model = makeModel(googleEnvironment);
        model->service = std::make_shared<GoogleChatService>(
            []() -> QCoro::Task<QString> { co_return QStringLiteral("token"); }, google.client(), nullptr,
            google.endpoints(), clock);
    }
};

const Conversation kA = conversation(QStringLiteral("spaces/A"), QStringLiteral("Alpha"));
const Conversation kB = conversation(QStringLiteral("spaces/B"), QStringLiteral("Bravo"));
const Conversation kC = conversation(QStringLiteral("spaces/C"), QStringLiteral("Charlie"));

} // namespace

// The sign-out check comes before everything else: such a run logs nothing and asks for no
// account. A run without a service gets far enough to log its start and its end, but goes no
// further.
TEST_F(Bootstrap, DoesNothingWhileSigningOutAndOnlyLogsWithoutABackEnd) {
    model->setSigningOut(true);
    {
        LogCapture log;
        runTask(model->bootstrap());
        EXPECT_TRUE(relayLines(log).isEmpty());
    }
    EXPECT_EQ(backEnd->accountCalls, 0);

    model->setSigningOut(false);
    model->service.reset();
    // Busy is raised by hand to show that a run without a service leaves the flag to whoever set
    // it. Clearing it on the way out would end the busy state of other work.
    model->setBusy(true);
    LogCapture log;
    runTask(model->bootstrap());
    EXPECT_EQ(relayLines(log), (QStringList{"startup began", "startup ended; live sync running: false"}));
    EXPECT_TRUE(model->busy());
    EXPECT_EQ(model->sessionVersion, 0);
}

// One full run is looked at in three places. Held at the first page it shows the cached A and Z.
// Held at the second it shows A and B, Z having gone because the first page does not name it. When
// it has finished, A, B and C are listed and saved, and C is open.
TEST_F(Bootstrap, ShowsTheCacheFirstThenEveryPageAndStartsTheSession) {
    Conversation cachedA = kA;
    cachedA.lastActivity = Timestamp{700'000'100};
    // The two intents take different ways when the cache is loaded. The failed one becomes a
    // pending operation. The confirmed one does not, and only leaves an entry that maps its server
    // message to the intent's own id, written in upper case without braces.
    const SendIntent queued = intent(kA.id, SendIntent::State::failed);
    SendIntent confirmed = intent(kA.id, SendIntent::State::confirmed);
    confirmed.confirmedMessageID = QStringLiteral("spaces/A/messages/sent");
    seedCache({cachedA, conversation(QStringLiteral("spaces/Z"))}, {queued, confirmed});
    // The remembered selection is kept per account, with the account id in the key. C is in
    // neither the cache nor the first page, so it can be restored only after the second page has
    // arrived.
    defaults->setString(QStringLiteral("lastSelectedConversation.users/1"), kC.id);
    // Pages are keyed by the cursor that asks for them, the default QString being the first
    // request, which pageRequests records as nullopt. Here the first page names t1 as the next
    // cursor, and the page for t1 names none, which ends the loop.
    backEnd->pages.insert(QString(), page({kA, kB}, QStringLiteral("t1")));
    backEnd->pages.insert(QStringLiteral("t1"), page({kC}));
    backEnd->history.insert(kC.id, {message(QStringLiteral("spaces/C/messages/1"), kC.id)});
    const Gate firstPage, secondPage;
    backEnd->pageGates.insert(QString(), firstPage);
    backEnd->pageGates.insert(QStringLiteral("t1"), secondPage);
    model->setIssue(QStringLiteral("an old problem"));
    StatusHistory statuses(*model);
    LogCapture log;

    Started<void> run(model->bootstrap());
    // Busy is raised and the old issue cleared before the run first suspends, so both can be
    // checked straight after the start, without turning the event loop.
    EXPECT_TRUE(model->busy());
    EXPECT_FALSE(model->issue());
    ASSERT_TRUE(waitUntil([&] { return firstPage.waitingCount() == 1; }));
    EXPECT_EQ(model->account(), backEnd->accountValue);
    EXPECT_EQ(ids(model->conversations()), (QStringList{"spaces/A", "spaces/Z"})) << "the cache, before any page";
    ASSERT_EQ(model->pendingOperations().size(), 1);
    EXPECT_EQ(model->pendingOperations().constFirst().id(), queued.id());
    EXPECT_EQ(model->messageRenderIDs().value(*confirmed.confirmedMessageID),
              confirmed.id().toString(QUuid::WithoutBraces).toUpper());

    firstPage.open();
    ASSERT_TRUE(waitUntil([&] { return secondPage.waitingCount() == 1; }));
    EXPECT_EQ(ids(model->conversations()), (QStringList{"spaces/A", "spaces/B"})) << "shown after the first page";
    secondPage.open();
    run.result();

    EXPECT_EQ(ids(model->conversations()), (QStringList{"spaces/A", "spaces/B", "spaces/C"}));
    const QStringList saved = ids(runTask(model->repository->conversations()));
    for (const char *id : {"spaces/A", "spaces/B", "spaces/C"})
        EXPECT_TRUE(saved.contains(id)) << "the list is saved";
    EXPECT_EQ(backEnd->pageRequests, (QList<std::optional<QString>>{std::nullopt, QStringLiteral("t1")}));
    EXPECT_EQ(model->selectedID(), kC.id) << "the remembered selection is restored";
    EXPECT_EQ(model->messages().size(), 1);
    EXPECT_TRUE(statuses.values.contains("Connected · checking selected conversation"));
    EXPECT_EQ(model->loadCachedAccount(), backEnd->accountValue) << "the account is remembered for the next start";
    // Polling has been started although the closing log line reports that live sync is not
    // running: the one does not depend on the other.
    EXPECT_TRUE(model->pollingTask && !model->pollingTask->isFinished());
    EXPECT_FALSE(model->busy() || model->connectFailed);
    const QStringList lines = relayLines(log);
    EXPECT_EQ(lines.constFirst(), "startup began");
    EXPECT_EQ(lines.constLast(), "startup ended; live sync running: false");
    // The restored selection resolves its senders in the background; let it end with the test.
    ASSERT_TRUE(waitUntil([&] { return !model->identityTask || model->identityTask->isFinished(); }));
}

TEST_F(Bootstrap, ARunOvertakenAtAnyWaitWritesNothingMoreAndLeavesBusyToTheNewerOne) {
    // A newer run, sign-in or sign-out begins by moving the session on; that is all a stale run
    // may see of it.
    struct Row {
        const char *wait;
        // Installs the hook that calls `overtake` just before or during the wait named in the row.
        // It has to be called after the round's model and back end have been made, because it
        // connects to that model and scripts that back end.
        std::function<void(std::function<void()> overtake)> arm;
    };
    const QList<Row> rows{
        {"the account",
         [this](std::function<void()> overtake) {
             // Copies of a gate share one state, so the back end and the callback can each hold
             // one after `arm` has returned. The account call first moves the session on and then
             // opens its own gate, so the account comes back to a run that has already been
             // overtaken.
             const Gate gate;
             backEnd->accountGate = gate;
             backEnd->onAccount = [gate, overtake] {
                 overtake();
                 gate.open();
             };
         }},
        {"the read markers (the account is shown just before)",
         [this](std::function<void()> overtake) {
             // No gate is needed here. The signal is emitted from inside the run, so the session
             // has moved on by the time the run reaches the wait that follows.
             QObject::connect(model.get(), &AppModel::accountChanged, model.get(), overtake);
         }},
        {"the send intents (the cached list is shown just before)",
         [this](std::function<void()> overtake) {
             QObject::connect(model.get(), &AppModel::conversationsChanged, model.get(), overtake);
         }},
        {"the first page (the unsent messages are shown just before)",
         [this](std::function<void()> overtake) {
             QObject::connect(model.get(), &AppModel::pendingOperationsChanged, model.get(), overtake);
         }},
        {"the next page",
         [this](std::function<void()> overtake) {
             const Gate gate;
             backEnd->pageGates.insert(QStringLiteral("t1"), gate);
             QObject::connect(model.get(), &AppModel::conversationsChanged, model.get(), [gate, overtake, this] {
                 // The signal also fires for the cached list, which holds only B. Looking for A in
                 // front makes the overtake wait for the first page, and opening the gate
                 // afterwards lets the request for t1 return, so the run can end.
                 if (model->conversations().constFirst().id == "spaces/A") {
                     overtake();
                     gate.open();
                 }
             });
         }},
        {"the restored selection's cached snapshot",
         [this](std::function<void()> overtake) {
             QObject::connect(model.get(), &AppModel::isLoadingConversationChanged, model.get(), overtake);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.wait);
        // Each row gets a new model and back end. The connections made by the row before have its
        // model as their context and go with it, so an old hook cannot fire in a later round.
        model = makeModel();
        backEnd = std::make_shared<FakeChatService>();
        model->service = backEnd;
        seedCache({kB}, {intent(kB.id, SendIntent::State::failed)});
        backEnd->pages.insert(QString(), page({kA}, QStringLiteral("t1")));
        backEnd->pages.insert(QStringLiteral("t1"), page({kC}));

        struct Seen {
            QList<Conversation> conversations;
            std::optional<QString> selectedID;
            QString status;
            int pendingOperations = 0;
        };
        std::optional<Seen> atOvertake;
        bool overtaken = false;
        row.arm([this, &atOvertake, &overtaken] {
            // The signal behind a hook may fire more than once. A second call would replace the
            // snapshot with a later one, and a write made by the overtaken run in between would
            // then go unnoticed.
            if (overtaken)
                return;
            overtaken = true;
            ++model->sessionVersion;
            atOvertake = Seen{model->conversations(), model->selectedID(), model->status(),
                              int(model->pendingOperations().size())};
        });
        LogCapture log;
        runTask(model->bootstrap());

        // Shows that the hook really fired. Without a snapshot the run would have ended normally,
        // and the comparisons below would have nothing to read.
        ASSERT_TRUE(atOvertake);
        EXPECT_EQ(ids(model->conversations()), ids(atOvertake->conversations));
        EXPECT_EQ(model->selectedID(), atOvertake->selectedID);
        EXPECT_EQ(model->status(), atOvertake->status);
        EXPECT_EQ(model->pendingOperations().size(), atOvertake->pendingOperations);
        // This run raised busy itself, and only a run that is still current may lower it. The test
        // moves the version on without starting another run, so nobody lowers the flag and it
        // stays up.
        EXPECT_TRUE(model->busy()) << "busy belongs to the newer run";
        EXPECT_FALSE(model->pollingTask);
        EXPECT_FALSE(model->connectFailed || model->connectRetryTask);
        EXPECT_EQ(relayLines(log).constLast(), "startup ended; live sync running: false");
    }
}

TEST_F(Bootstrap, ASecondRunWhileTheFirstWaitsForTheAccountIsTheOneThatCounts) {
    const Gate firstAccount;
    backEnd->accountGate = firstAccount;
    backEnd->accountError = std::make_exception_ptr(ChatError::network());
    Started<void> first(model->bootstrap());
    ASSERT_EQ(firstAccount.waitingCount(), 1);

    // The first run keeps waiting on firstAccount after the gate is taken out of the back end.
    // Clearing the field only lets the second run's account call pass without stopping.
    backEnd->accountGate.reset();
    backEnd->accountError = nullptr;
    backEnd->pages.insert(QString(), page({kA}));
    Started<void> second(model->bootstrap());
    second.result();
    EXPECT_FALSE(model->busy());
    // The second run's final status is kept, so that a late write by the first run, let go below,
    // would show up as a difference.
    const QString status = model->status();

    firstAccount.open();
    first.result();
    EXPECT_FALSE(model->issue()) << "the first run's failure is not shown";
    EXPECT_EQ(model->status(), status);
    EXPECT_FALSE(model->connectFailed);
    EXPECT_EQ(ids(model->conversations()), QStringList{"spaces/A"});
}

TEST_F(Bootstrap, AServiceReplacedWhileItsCallWaitsLivesUntilThatCallReturns) {
    const Gate account;
    backEnd->accountGate = account;
    // The test keeps only a weak pointer. Once the model and the fixture have both let go of the
    // old service, the suspended run is its one remaining owner, and expired() tells exactly when
    // the run gives it up.
    std::weak_ptr<FakeChatService> replaced = backEnd;
    Started<void> run(model->bootstrap());
    ASSERT_EQ(account.waitingCount(), 1);

    // What sign-in does while a run waits: a new back end, the old one released.
    model->service = std::make_shared<FakeChatService>();
    backEnd.reset();
    EXPECT_FALSE(replaced.expired()) << "the waiting run holds it";
    // Moving the version on makes the waiting run an old one. Its account call still returns
    // normally, but the account it brings is not put into the model.
    ++model->sessionVersion;
    account.open();
    run.result();
    EXPECT_TRUE(replaced.expired());
    EXPECT_FALSE(model->account());
}

// Weak pointers follow the cache objects of successive runs for one account. The first run's
// object goes when the second run puts its own in place, and the second's goes once the third has
// replaced it and the second run has ended. The account stays the same, so the saved list is still
// there for the last object to read.
TEST_F(Bootstrap, EveryRunOpensANewCacheAndAStaleRunDropsItsOwn) {
    backEnd->pages.insert(QString(), page({kA}));
    runTask(model->bootstrap());
    // The selection's identity pass holds its cache until it ends.
    ASSERT_TRUE(waitUntil([&] { return model->identityTask && model->identityTask->isFinished(); }));
    const std::weak_ptr<EncryptedRepository> firstCache = model->repository;

    // The older run, with its cache in place, waits for its first page while the newer one
    // replaces that cache object; the cache opens away from this thread, so both are waited for.
    const Gate olderPage;
    backEnd->pageGates.insert(QString(), olderPage);
    Started<void> older(model->bootstrap());
    ASSERT_TRUE(waitUntil([&] { return olderPage.waitingCount() == 1; }));
    const std::weak_ptr<EncryptedRepository> olderCache = model->repository;
    ASSERT_FALSE(olderCache.expired());
    EXPECT_TRUE(firstCache.expired()) << "the previous cache object is dropped, not kept";
    // The older run already waits on this gate, so taking it out of the back end does not release
    // that run. It lets the newer run's request for the same page through, and the newer run can
    // overtake.
    backEnd->pageGates.remove(QString());
    Started<void> newer(model->bootstrap());
    // If the older cache has already gone, lock() gives null and the comparison still holds. The
    // check for a repository comes first, so that a moment without any cache is not taken for the
    // new one.
    ASSERT_TRUE(waitUntil([&] { return model->repository && model->repository != olderCache.lock(); }));
    olderPage.open();
    older.result();
    newer.result();
    EXPECT_TRUE(olderCache.expired());
    EXPECT_EQ(ids(runTask(model->repository->conversations())), QStringList{"spaces/A"});
    EXPECT_FALSE(model->busy());
}

TEST_F(Bootstrap, TheRelayClientStaysForTheSameAccountAndLogsOutForAnother) {
    RelayFixture relay(keychain, clock);
    // The model is given the very account that the back end is about to report. The run therefore
    // sees no change of account and must leave the relay client as it is.
    model->setAccount(backEnd->accountValue);
    model->relay = relay.enrolledClient();
    const std::shared_ptr<RelayClient> same = model->relay;
    runTask(model->bootstrap());
    EXPECT_EQ(model->relay, same);
    EXPECT_FALSE(same->isStopped());

    // Another account: the old client logs out keeping the subscription, and is gone meanwhile.
    const QString subscription = RelayFixture::subscriptionOf(*same);
    model->relayHealthy = true;
    // A sleeping task plays the part of the relay loop. Its token is taken on the next line
    // because the model has dropped the handle by the time the cancellation is checked, and the
    // token is then the only way left to see it.
    model->relayTask = TaskHandle::start([this](CancelToken token) { return clock.sleep(3'600, token); });
    const CancelToken loop = model->relayTask->token();
    backEnd->accountValue = account(QStringLiteral("users/2"), QStringLiteral("Bo"));
    // The relay answers the logout with 503. Even so the client must be stopped, its device record
    // erased and the run carried on to the new account, with no issue shown to the user.
    relay.relay.enqueue("POST", "/logout", FakeRelayServer::Response::json(503, QJsonObject{}));
    const Gate tokens;
    // Holding the token request freezes the run while the logout is under way. By then the model
    // must already have let go of the client, its task and its healthy flag, so that nothing uses
    // the old account's relay in the meantime.
    relay.tokenGate = tokens;
    Started<void> run(model->bootstrap());
    ASSERT_TRUE(waitUntil([&] { return tokens.waitingCount() == 1; }));
    EXPECT_FALSE(model->relay);
    EXPECT_FALSE(model->relayTask || model->relayHealthy);
    EXPECT_TRUE(loop.isCancelled());
    tokens.open();
    run.result();
    EXPECT_TRUE(same->isStopped());
    EXPECT_EQ(relay.relay.requests("POST", "/logout").size(), 1);
    EXPECT_TRUE(relay.workspaceEvents.subscription(subscription)) << "the subscription stays";
    EXPECT_FALSE(relay.deviceRecordStored());
    EXPECT_EQ(model->account()->id, "users/2") << "a failed logout does not stop the run";
    EXPECT_FALSE(model->issue());
}

TEST_F(Bootstrap, TheDemoKeepsItsAccountToItselfAndStartsOnlyPolling) {
    model->service = std::make_shared<DemoChatService>(clock);
    model->setIsDemo(true);
    LogCapture log;
    runTask(model->bootstrap());

    EXPECT_EQ(model->status(), "Demo workspace · stays on this computer");
    EXPECT_FALSE(model->loadCachedAccount());
    EXPECT_TRUE(model->pollingTask);
    // Only the start of each line is compared. The closing line "startup ended; live sync running:
    // false" contains the same words and is expected here.
    for (const QString &line : relayLines(log))
        EXPECT_FALSE(line.startsWith("live sync")) << line.toStdString();
    // Plain demo: the default cache folder, keyed from the keychain under the demo account.
    const QString accountID = model->account()->id;
    // The cache key is filed in the keychain under the SHA-256 of the account id, in hex, and not
    // under the id itself.
    EXPECT_TRUE(keychain->stored(QStringLiteral("Orvane.database"), crypto::sha256Hex(accountID.toUtf8())));
    EXPECT_TRUE(QFileInfo(model->repository->databaseURL()).path().startsWith(folder.filePath("accounts")));
    // Every demo conversation's first page went into the cache.
    for (const Conversation &conversation : model->conversations())
        EXPECT_TRUE(runTask(model->repository->hasValidLease(conversation.id, clock.wallNow()))) << conversation.id.toStdString();
}

TEST_F(Bootstrap, TheEndToEndQADemoUsesTheQAFolderAndKey) {
    const QString qaFolder = folder.filePath("qa");
    AppModelEnvironment qa = environment();
    // The QA cache needs both parts: the argument that turns the mode on and the variable that
    // names the folder. The key comes from the defaults, where the test puts 32 bytes of its own,
    // so that it can open the cache with the same key later.
    qa.launch = LaunchEnvironment({QStringLiteral("--qa-e2e")}, {{QStringLiteral("ORVANE_QA_DIRECTORY"), qaFolder}});
    const QByteArray key(32, 'q');
    defaults->setData(QString::fromLatin1(AppModel::kQAEndToEndCacheKeyKey), key);
    model = makeModel(qa);
    model->service = std::make_shared<DemoChatService>(clock);
    model->setIsDemo(true);
    runTask(model->bootstrap());

    EXPECT_TRUE(model->repository->databaseURL().startsWith(qaFolder));
    EXPECT_FALSE(keychain->stored(QStringLiteral("Orvane.database"), crypto::sha256Hex(model->account()->id.toUtf8())))
        << "no keychain key for the QA cache";
    const QString accountID = model->account()->id;
    // The model gives up its cache before the test opens the same files through a repository of
    // its own. Reading back as many conversations as the model lists shows that the configured key
    // is the one the cache was written with.
    model->repository.reset();
    EXPECT_EQ(runTask(EncryptedRepository(accountID, qaFolder, key).conversations()).size(),
              model->conversations().size())
        << "the cache opens with the configured key";
}

// Three lists pass through the run: an empty one from the back end, an empty one from the demo,
// and one of three conversations that is cut down to a single QA space. The first two must give
// the same status text.
TEST_F(Bootstrap, AnEmptyListAndTheQATestSpaceShapeWhatIsShownAndSaved) {
    {
        StatusHistory statuses(*model);
        runTask(model->bootstrap());
        EXPECT_TRUE(statuses.values.contains("No accessible conversations returned by Google"));
    }
    model->service = std::make_shared<DemoChatService>(QList<Conversation>{}, QList<ChatMessage>{}, clock);
    model->setIsDemo(true);
    runTask(model->bootstrap());
    EXPECT_EQ(model->status(), "No accessible conversations returned by Google") << "the demo says the same";
    model->setIsDemo(false);

    // The restriction comes from the argument together with the spaceID in the configuration file.
    // The back end lists A, B and C, but the file names spaces/B, so B alone is shown and B alone
    // is saved. The folder has to be made before the file can be written into it.
    AppModelEnvironment qa = environment();
    qa.launch = LaunchEnvironment({QStringLiteral("--qa-space")}, {});
    QDir().mkpath(folder.filePath("work/Config"));
    folder.writeFile("work/Config/TestSpace.json", R"({"spaceID": "spaces/B"})");
    model = makeModel(qa);
    model->service = backEnd;
    backEnd->pages.insert(QString(), page({kA, kB, kC}));
    runTask(model->bootstrap());
    EXPECT_EQ(ids(model->conversations()), QStringList{"spaces/B"});
    EXPECT_EQ(ids(runTask(model->repository->conversations())), QStringList{"spaces/B"});
}

TEST_F(Bootstrap, TheUsersOwnSelectionDuringTheRunIsNotReplaced) {
    defaults->setString(QStringLiteral("lastSelectedConversation.users/1"), kA.id);
    backEnd->pages.insert(QString(), page({kA, kB}));
    const Gate list;
    backEnd->pageGates.insert(QString(), list);
    Started<void> run(model->bootstrap());
    ASSERT_TRUE(waitUntil([&] { return list.waitingCount() == 1; }));
    // The user's choice is made by hand while the run waits for its page: the selection version
    // moves on and the id is set. A is both remembered for this account and listed by the page, so
    // without that choice the run would open A.
    ++model->selectionVersion;
    model->setSelectedID(kB.id);
    list.open();
    run.result();
    EXPECT_EQ(model->selectedID(), kB.id);
}

// The list read from the cache is the size of the back end's list again: the rest of the run (the
// selection, storing) must not go on holding it once every page has been merged with it.
TEST_F(Bootstrap, TheListReadFromTheCacheIsLetGoOnceEveryPageHasMetIt) {
    seedCache({kA, kB});
    defaults->setString(QStringLiteral("lastSelectedConversation.users/1"), kA.id);
    backEnd->pages.insert(QString(), page({kA, kB, kC}));
    const Gate list;
    backEnd->pageGates.insert(QString(), list);
    const Gate selection;
    // This gate stops the run while it opens the restored conversation, which comes after the last
    // page. The run is still alive at that point, so any list it kept would still be held.
    backEnd->historyGate = selection;

    Started<void> run(model->bootstrap());
    ASSERT_TRUE(waitUntil([&] { return list.waitingCount() == 1; }));
    // Before the first page the list shown is the one read from the cache; taking it shares it, so
    // that whether anyone else still holds it can be told.
    const QList<Conversation> readFromCache = model->conversations();
    ASSERT_EQ(readFromCache.size(), 2);
    list.open();
    ASSERT_TRUE(waitUntil([&] { return selection.waitingCount() == 1; }));
    EXPECT_EQ(ids(model->conversations()), (QStringList{"spaces/A", "spaces/B", "spaces/C"}));
    // Lists are let go on the pool.
    QThreadPool::globalInstance()->waitForDone();
    // Copies of a QList share their data, and isDetached() is true once no other copy is left. The
    // model shows the three fetched conversations by now, so a shared state here would mean that
    // the run still held the two from the cache.
    EXPECT_TRUE(readFromCache.isDetached()) << "the run holds no list from before the last page";
    selection.open();
    run.result();
    ASSERT_TRUE(waitUntil([&] { return !model->identityTask || model->identityTask->isFinished(); }));
}

TEST_F(Bootstrap, ARepeatedPageCursorFailsTheRunKeepingThePagesSoFarUnsaved) {
    // The scripted back end repeats itself; the Google client notices first and says so its way.
    backEnd->pages.insert(QString(), page({kA}, QStringLiteral("t1")));
    // The page for t1 names t1 again, so following the cursors would never end. B has been merged
    // by the time the repeat is noticed, which leaves A and B on show. The list is saved only
    // after the last page, so the cache stays empty.
    backEnd->pages.insert(QStringLiteral("t1"), page({kB}, QStringLiteral("t1")));
    runTask(model->bootstrap());
    EXPECT_EQ(model->issue(), "Google returned a repeated page cursor. Refresh to try again.");
    EXPECT_EQ(ids(model->conversations()), (QStringList{"spaces/A", "spaces/B"}));
    EXPECT_TRUE(runTask(model->repository->conversations()).isEmpty());

    FakeGoogleServer google;
    google.addSpace({{"name", "spaces/G1"}, {"displayName", "One"}});
    google.addSpace({{"name", "spaces/G2"}, {"displayName", "Two"}});
    // Both replies carry the cursor "again". This time the client notices the repeat while it
    // handles the second reply and throws before returning a page, so G2 never reaches the model
    // and only G1 is listed.
    google.enqueue("GET", "/v1/spaces",
                   FakeGoogleServer::Response::json(200, QJsonObject{{"spaces", QJsonArray{QJsonObject{{"name", "spaces/G1"}}}},
                                                                     {"nextPageToken", "again"}}));
    google.enqueue("GET", "/v1/spaces",
                   FakeGoogleServer::Response::json(200, QJsonObject{{"spaces", QJsonArray{QJsonObject{{"name", "spaces/G2"}}}},
                                                                     {"nextPageToken", "again"}}));
    useGoogle(google);
    runTask(model->bootstrap());
    EXPECT_EQ(model->issue(), "Google returned a repeated page cursor. Refresh to try again.");
    EXPECT_EQ(ids(model->conversations()), QStringList{"spaces/G1"}) << "the page that repeated was refused whole";
    EXPECT_TRUE(runTask(model->repository->conversations()).isEmpty());
    // The selection's identity pass talks to this server: let it end before the server goes.
    ASSERT_TRUE(waitUntil([&] { return !model->identityTask || model->identityTask->isFinished(); }));
}

// Each conversation of an id merges with the last one of the id in the list shown: a list naming
// one conversation twice is merged once more at the end, so the earlier entry takes the later one's
// name over its placeholder.
TEST_F(Bootstrap, AConversationListedTwiceIsNamedByItsLastEntry) {
    FakeGoogleServer google;
    // G1 comes without a display name on the first page and as "Two" on page p2. The list does not
    // drop the duplicate: it keeps two entries with the same id, and both end up with the title
    // "Two".
    google.enqueue("GET", "/v1/spaces",
                   FakeGoogleServer::Response::json(200, QJsonObject{{"spaces", QJsonArray{QJsonObject{{"name", "spaces/G1"}}}},
                                                                     {"nextPageToken", "p2"}}));
    google.enqueue("GET", "/v1/spaces",
                   FakeGoogleServer::Response::json(
                       200, QJsonObject{{"spaces", QJsonArray{QJsonObject{{"name", "spaces/G1"}, {"displayName", "Two"}}}}}));
    useGoogle(google);
    runTask(model->bootstrap());
    ASSERT_EQ(ids(model->conversations()), (QStringList{"spaces/G1", "spaces/G1"}));
    EXPECT_EQ(model->conversations().at(0).title, "Two");
    EXPECT_EQ(model->conversations().at(1).title, "Two");
    // The session's passes talk to this server: they end before it goes.
    const auto ended = [](const std::optional<TaskHandle> &task) { return !task || task->isFinished(); };
    // A pass that was never started counts as ended, so the wait cannot hang on one that this
    // session did not need.
    ASSERT_TRUE(waitUntil([&] {
        return ended(model->identityTask) && ended(model->conversationNamesTask) && ended(model->inventoryMetadataTask);
    }));
    // The local server is destroyed before the fixture's members are. The model holds a pointer to
    // the server's client, so it has to go first.
    model.reset();
}

// A page is merged away from the main thread; a change that lands before or during that merge is
// in the list the page shows, as it is in the final one.
TEST_F(Bootstrap, AChangeWhileAPageIsMergedIsMergedIn) {
    // Each change touches something that the merge reads besides the page itself: the favourites
    // or the local read marks. The last one writes straight into the model's table and so gives no
    // signal of its own.
    struct Change {
        const char *name;
        std::function<void(AppModel &)> apply;
    };
    const QList<Change> changes{
        {"a favourite starred", [](AppModel &model) { model.toggleFavorite(kA.id); }},
        {"the favourites rewritten", [](AppModel &model) { model.setFavorites(kB.id); }},
        {"a conversation read here",
         [](AppModel &model) { model.locallyReadThrough.insert(kB.id, Timestamp{800'000'000}); }},
    };
    Conversation unreadB = kB;
    unreadB.unread = true;
    const QList<Conversation> firstPage{kA, unreadB};
    for (const Change &change : changes) {
        // No turn: while the page is applied, before the merge starts. One: while it waits to run.
        for (const int turns : {0, 1}) {
            SCOPED_TRACE(std::string(change.name) + ", event loop turns: " + std::to_string(turns));
            // Every round starts clean: no favourites, and a cache of its own holding only A.
            defaults->setString(QStringLiteral("favoriteSpaces"), QString());
            model = makeModel();
            backEnd = std::make_shared<FakeChatService>();
            // Caches are kept per account, so the id is built from the round, such as "users/a
            // favourite starred-0". No round can then see what an earlier one stored.
            backEnd->accountValue.id = QStringLiteral("users/%1-%2").arg(change.name).arg(turns);
            model->service = backEnd;
            seedCache({kA}, {}, backEnd->accountValue.id);
            backEnd->pages.insert(QString(), page(firstPage, QStringLiteral("t1")));
            backEnd->pages.insert(QStringLiteral("t1"), page({kC}));
            const Gate secondPage;
            backEnd->pageGates.insert(QStringLiteral("t1"), secondPage);
            // A conversation made here and not listed: applying the first page forgets it.
            model->setUnlistedCreated(QStringLiteral("spaces/Q"));
            const QList<Conversation> bothPages{kA, unreadB, kC};
            bool pageShown = false;
            // Taken when the whole list is first shown: the restored selection marks one read later.
            std::optional<bool> wholeListMerged;
            QObject::connect(model.get(), &AppModel::conversationsChanged, model.get(), [&] {
                // The cache holds only A, so a list with the ids A and B can only be the first
                // page's. The flag stays up once it has been set, whatever is shown later.
                pageShown = pageShown || ids(model->conversations()) == ids(firstPage);
                // The expected list is merged afresh inside the signal, from the favourites and
                // read marks as they are at that moment. Equality therefore means that the list on
                // show already contains the change.
                if (!wholeListMerged && ids(model->conversations()) == ids(bothPages))
                    wholeListMerged = model->conversations() == model->mergeConversations(bothPages);
            });
            // Records whether the change landed before the page was shown. It is asserted later,
            // so that a round whose timing slipped fails instead of passing without having tested
            // anything.
            bool changedBeforeThePageWasShown = false;
            const auto applyChange = [&] {
                changedBeforeThePageWasShown = !pageShown;
                change.apply(*model);
            };
            // Applying the first page clears the unlisted id, and the signal for that is the
            // test's way in between the arrival of the page and its merge. The connection is made
            // after the id was set above, so that setting it does not set off the hook, and it
            // fires only once.
            QObject::connect(model.get(), &AppModel::unlistedCreatedChanged, model.get(), [&] {
                if (turns == 0) {
                    applyChange();
                    return;
                }
                // The merge waits behind a busy pool until the change has landed.
                QThreadPool &pool = *QThreadPool::globalInstance();
                // As many jobs as the pool has threads block on this semaphore, so a merge started
                // afterwards has to queue behind them. It is held by a shared pointer because the
                // jobs and the timer outlive this function call.
                const auto released = std::make_shared<QSemaphore>();
                for (int thread = 0; thread < pool.maxThreadCount(); ++thread)
                    pool.start([released] { released->acquire(); });
                // The timer runs on a later turn of the event loop, after the run has queued its
                // merge. It applies the change first and then frees one permit for each blocked
                // job; releasing fewer would leave pool threads stuck.
                QTimer::singleShot(0, model.get(), [&applyChange, released, threads = pool.maxThreadCount()] {
                    applyChange();
                    released->release(threads);
                });
            }, Qt::SingleShotConnection);

            Started<void> run(model->bootstrap());
            ASSERT_TRUE(waitUntil([&] { return secondPage.waitingCount() == 1; }));
            ASSERT_TRUE(changedBeforeThePageWasShown);
            // The expected list is merged now, with the change in place. A merge that had used the
            // earlier state would differ from it, for instance by showing B as unread after it was
            // read here.
            EXPECT_EQ(model->conversations(), model->mergeConversations(firstPage));
            secondPage.open();
            run.result();
            // Comparing the optional with true also fails when it is empty, so a run that never
            // showed the whole list does not pass.
            EXPECT_EQ(wholeListMerged, true);
        }
    }
}

// The last page is merged with the list shown then, which holds every conversation of the pages
// before it: the list that page shows is the one kept, unless what it was merged with changes
// before the run goes on. Then the pages are merged once more.
TEST_F(Bootstrap, TheListTheLastPageShowsIsKeptUnlessSomethingChangesBeforeTheRunGoesOn) {
    Conversation unreadB = kB;
    unreadB.unread = true;
    // Both layouts hold the same three conversations in the same order. With one page the last
    // page is also the first; with two it is merged into a list that already shows A and B. The
    // outcome must be the same for both.
    const QList<QList<Conversation>> onePage{{kA, unreadB, kC}};
    const QList<QList<Conversation>> twoPages{{kA, unreadB}, {kC}};
    for (const auto &pages : {onePage, twoPages}) {
        for (const bool readMeanwhile : {false, true}) {
            SCOPED_TRACE(std::to_string(pages.size()) + " pages" + (readMeanwhile ? ", B read meanwhile" : ""));
            model = makeModel();
            backEnd = std::make_shared<FakeChatService>();
            // The page count and the flag make up the account id, so users/2-1 is the round with
            // two pages and B read meanwhile. Each of the four rounds thus has its own cache and
            // its own remembered selection.
            backEnd->accountValue.id = QStringLiteral("users/%1-%2").arg(pages.size()).arg(readMeanwhile);
            model->service = backEnd;
            // Opening B would read it.
            defaults->setString(QStringLiteral("lastSelectedConversation.") + backEnd->accountValue.id, kA.id);
            // Builds the chain of cursors. The first page is keyed by the default string, later
            // ones by their position, and the last one names no successor. Two pages give a first
            // page that leads to t1, and a t1 that ends the chain.
            for (qsizetype at = 0; at < pages.size(); ++at) {
                const QString token = at == 0 ? QString() : QStringLiteral("t%1").arg(at);
                const std::optional<QString> next =
                    at + 1 < pages.size() ? std::optional(QStringLiteral("t%1").arg(at + 1)) : std::nullopt;
                backEnd->pages.insert(token, page(pages.at(at), next));
            }
            QList<Conversation> shownWhole;
            QObject::connect(model.get(), &AppModel::conversationsChanged, model.get(), [&] {
                if (!shownWhole.isEmpty() || ids(model->conversations()) != ids({kA, kB, kC}))
                    return;
                // Taken at the first signal that shows all three. The copy shares its data with
                // the model's list, which lets isSharedWith tell later whether the run kept that
                // list or built another. Once it is filled, the hook ignores further signals.
                shownWhole = model->conversations();
                if (!readMeanwhile)
                    return;
                // A read mark that lands while the run goes on from the last page: what it does on
                // the pool waits behind a busy pool until then.
                QThreadPool &pool = *QThreadPool::globalInstance();
                const auto released = std::make_shared<QSemaphore>();
                for (int thread = 0; thread < pool.maxThreadCount(); ++thread)
                    pool.start([released] { released->acquire(); });
                // The mark goes straight into the model's table while the pool is blocked, so no
                // signal announces it. The run has to find out for itself, when it goes on, that
                // the list it merged is out of date.
                QTimer::singleShot(0, model.get(), [this, released, threads = pool.maxThreadCount()] {
                    model->locallyReadThrough.insert(kB.id, Timestamp{800'000'000});
                    released->release(threads);
                });
            });

            runTask(model->bootstrap());
            ASSERT_EQ(ids(model->conversations()), ids({kA, kB, kC}));
            // When nothing changed, the final list is the very data shown with the last page and B
            // is still unread. With the mark set, the pages are merged again, which gives a
            // separate list in which B is read.
            EXPECT_EQ(model->conversations().isSharedWith(shownWhole), !readMeanwhile)
                << "kept as the last page showed it, not copied";
            EXPECT_EQ(model->conversations().at(1).unread, !readMeanwhile);
            EXPECT_EQ(ids(runTask(model->repository->conversations())), ids({kA, kB, kC})) << "and saved";
        }
    }
}

// Start-up's cached view opens the remembered conversation from the cache before the back end has
// answered anything. The run after it keeps that conversation, asking the server only for its
// newest page, unless the user chose another meanwhile or the fetched list no longer holds it.
TEST_F(Bootstrap, TheConversationTheCachedViewOpenedStaysUnlessTheUserOrTheListChoseAnother) {
    const auto chooseA = [this] { runTask(model->selectConversation(kA.id)); };
    struct Row {
        const char *name;
        QList<Conversation> listed;
        // Either hook may be empty. The first acts between the cached view and the run, the second
        // while the run is held at its only page, so a choice by the user is tried on both sides
        // of the start.
        std::function<void()> beforeTheRun;
        std::function<void()> whileTheListWaits;
        QString selected;
    };
    const QList<Row> rows{
        {"nobody chooses", {kA, kB}, {}, {}, kB.id},
        {"the user chooses before the run", {kA, kB}, chooseA, {}, kA.id},
        {"the user chooses while the list is fetched", {kA, kB}, {}, chooseA, kA.id},
        {"the list no longer holds it: the first listed opens", {kA, kC}, {}, {}, kA.id},
    };
    // Within the cache's window of recent messages.
    ChatMessage cached = message(QStringLiteral("spaces/B/messages/1"), kB.id);
    cached.createdAt = clock.wallNow().addingSeconds(-60);
    ChatMessage newer = message(QStringLiteral("spaces/B/messages/2"), kB.id);
    newer.createdAt = clock.wallNow().addingSeconds(-30);
    int round = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A cache of its own for every row.
        model = makeModel();
        backEnd = std::make_shared<FakeChatService>();
        backEnd->accountValue.id = QStringLiteral("users/%1").arg(++round);
        const QString accountID = backEnd->accountValue.id;
        seedCache({kA, kB}, {}, accountID);
        {
            const auto cache = accountCache(accountID);
            // The generation is read first because both the lease and the stored message have to
            // name it. The enclosing block lets go of this extra cache before the model opens its
            // own.
            const qint64 generation = runTask(cache->accessGeneration(kB.id));
            runTask(cache->validateLease(kB.id, generation, clock.wallNow()));
            runTask(cache->storeMessages({cached}, {{kB.id, generation}}));
        }
        defaults->setString(QStringLiteral("lastSelectedConversation.") + accountID, kB.id);
        backEnd->history.insert(kB.id, {cached, newer});
        backEnd->pages.insert(QString(), page(row.listed));
        const Gate list;
        backEnd->pageGates.insert(QString(), list);

        // The back end is not given to the model until after this call, so everything shown here
        // comes from the cache. The result carries that cache and is passed to the run, which goes
        // on using the same object.
        const std::optional<AppModel::CachedStart> cachedStart =
            runTask(model->showCachedStart(backEnd->accountValue, std::nullopt, std::nullopt));
        ASSERT_TRUE(cachedStart);
        EXPECT_EQ(model->selectedID(), kB.id);
        ASSERT_EQ(model->messages().size(), 1);
        EXPECT_EQ(model->messages().constFirst().id, cached.id) << "from the cache";
        EXPECT_EQ(backEnd->accountCalls, 0);
        EXPECT_TRUE(backEnd->messageRequests.isEmpty());
        if (row.beforeTheRun)
            row.beforeTheRun();
        // Taken after the choice a user may have made before the run, so that only a selection
        // made from here on can raise it.
        const qint64 revision = model->conversationSelectionRevision();

        model->service = backEnd;
        Started<void> run(model->bootstrap(cachedStart));
        ASSERT_TRUE(waitUntil([&] { return list.waitingCount() == 1; }));
        EXPECT_EQ(model->repository, cachedStart->cache) << "the view's cache is taken, not opened again";
        if (row.whileTheListWaits)
            row.whileTheListWaits();
        list.open();
        run.result();

        EXPECT_EQ(model->selectedID(), row.selected);
        EXPECT_EQ(model->repository, cachedStart->cache);
        // Only the first row ends with B. It makes a single message request, for B, and the newer
        // message joins the cached one, which takes the list from one message to two without the
        // conversation being opened again.
        if (row.selected == kB.id) {
            EXPECT_EQ(model->conversationSelectionRevision(), revision) << "not opened a second time";
            EXPECT_EQ(backEnd->messageRequests, QStringList{kB.id});
            EXPECT_EQ(model->messages().size(), 2) << "the server's newest page followed";
        }
        ASSERT_TRUE(waitUntil([&] { return !model->identityTask || model->identityTask->isFinished(); }));
    }
}

// Start-up's cached view has read the read marks and the list. The run that goes on with its cache
// shows what a run reading them itself would show, without reading the list a second time: what
// reached the file after the view (here through another connection) waits for the server's list.
TEST_F(Bootstrap, TheRunAfterTheCachedViewKeepsItsReadStateInsteadOfReadingTheListAgain) {
    Conversation readHere = kA;
    readHere.unread = true;
    Conversation unread = kB;
    unread.unread = true;
    // The mark reaches exactly to A's last activity, so it covers the whole conversation. The
    // cached A still says unread, which means the mark has to win over the saved flag.
    const Timestamp marked = readHere.lastActivity;
    // Holds copies of the list and the read state at one moment. The first round's model is
    // replaced by the second's, so the comparison at the end cannot read from the models
    // themselves.
    struct Shown {
        QList<Conversation> conversations;
        QHash<QString, Timestamp> locallyRead;
        QHash<QString, Timestamp> persistedRead;
        QSet<QString> awaitingServer;
    };
    const auto shownBy = [](const AppModel &model) {
        return Shown{model.conversations(), model.locallyReadThrough, model.persistedReadThrough,
                     model.pendingUnreadValidation};
    };
    QList<Shown> beforeThePage;
    QList<Shown> afterTheRun;
    // The plain run goes first and sets the standard. Index 0 in both result lists is that run,
    // and index 1 is the one that follows the cached view.
    for (const bool cachedView : {false, true}) {
        SCOPED_TRACE(cachedView ? "after the cached view" : "alone");
        model = makeModel();
        backEnd = std::make_shared<FakeChatService>();
        backEnd->accountValue.id = QStringLiteral("users/view-%1").arg(cachedView);
        const QString accountID = backEnd->accountValue.id;
        seedCache({readHere, unread}, {}, accountID);
        runTask(accountCache(accountID)->recordLocalRead(readHere.id, marked));
        // Both runs open the same conversation, so that neither marks another one read.
        defaults->setString(QStringLiteral("lastSelectedConversation.") + accountID, readHere.id);
        backEnd->pages.insert(QString(), page({kA, unread}));
        const Gate list;
        backEnd->pageGates.insert(QString(), list);

        std::optional<AppModel::CachedStart> cachedStart;
        if (cachedView) {
            cachedStart = runTask(model->showCachedStart(backEnd->accountValue, std::nullopt, std::nullopt));
            ASSERT_TRUE(cachedStart);
            // Another connection writes C to the file once the view has read the list. If the run
            // read the list again, its state before the page would no longer match the plain
            // run's.
            runTask(accountCache(accountID)->saveConversations({kC}));
        }
        model->service = backEnd;
        Started<void> run(model->bootstrap(cachedStart));
        ASSERT_TRUE(waitUntil([&] { return list.waitingCount() == 1; }));
        if (cachedView) {
            EXPECT_EQ(model->repository, cachedStart->cache);
        }
        beforeThePage.append(shownBy(*model));
        list.open();
        run.result();
        afterTheRun.append(shownBy(*model));
        ASSERT_TRUE(waitUntil([&] { return !model->identityTask || model->identityTask->isFinished(); }));
    }
    ASSERT_EQ(beforeThePage.size(), 2);
    const QHash<QString, Timestamp> marks{{readHere.id, marked}};
    // The rounds are compared at two moments, before the server's page and after the run. A
    // difference that the page would even out is therefore still caught.
    for (const QList<Shown> &moment : {beforeThePage, afterTheRun}) {
        EXPECT_EQ(moment.at(0).conversations, moment.at(1).conversations);
        EXPECT_EQ(moment.at(0).locallyRead, moment.at(1).locallyRead);
        EXPECT_EQ(moment.at(0).persistedRead, moment.at(1).persistedRead);
        EXPECT_EQ(moment.at(0).awaitingServer, moment.at(1).awaitingServer);
    }
    const Shown &shown = beforeThePage.at(1);
    EXPECT_EQ(ids(shown.conversations), (QStringList{kA.id, kB.id}));
    for (const Conversation &conversation : shown.conversations)
        EXPECT_FALSE(conversation.unread) << "read here, or shown read until the server says otherwise";
    EXPECT_EQ(shown.locallyRead, marks);
    EXPECT_EQ(shown.persistedRead, marks);
    // B was cached as unread and has no mark, so it is shown as read for now and its id waits here
    // for the server's list to decide. A does not wait, because its own mark already settles that
    // it was read.
    EXPECT_EQ(shown.awaitingServer, QSet<QString>{kB.id});
}
