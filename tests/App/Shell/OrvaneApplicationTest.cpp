/*
 * Checks how the application object ties the model to the desktop: a notification click becomes a
 * selection and perhaps an open thread, and closing the window, the tray, Ctrl+Q or SIGTERM
 * becomes a hidden window or a quit. The routing tests put gates into the selection and the
 * message fetch, so that another selection can be slipped in between two steps. The service tests
 * set their flags and operations first and make the application afterwards. Quitting first flushes
 * the draft, and a gate in that flush keeps the quit open long enough to look at it.
 */
#include "MessageLookupService.h"
#include "ShellTestSupport.h"

#include "App/AppModel/Attachments/AttachmentPreviewController.h"
#include "App/AppModel/Notifications/ChatNotifications.h"
#include "App/Shell/TrayItem.h"

#include <QMenu>
#include <QTest>

#include <csignal>

namespace orvane::shelltest {
namespace {

// Selecting waits at its own gate, as the model's selection waits for the cache and the server.
class NotificationRouting : public ShellTest {
protected:
    void SetUp() override {
        // As the model's: a later selection voids an earlier one that has not committed yet.
        operations.selectConversation = [this](QString id) -> QCoro::Task<void> {
            // Each call takes the next number and compares it after the wait. If A takes 1 and B
            // then takes 2, A wakes up, finds 2 and returns without touching the selection,
            // whichever of them the gate wakes first.
            const qint64 mine = ++model().selectionVersion;
            selections.append(id);
            co_await selectionGate.wait();
            if (model().selectionVersion != mine)
                co_return;
            model().setSelectedID(id);
            // Moves the version on after the commit too, so a number noted while the selection was
            // under way no longer matches once it has landed.
            ++model().selectionVersion;
        };
        // Records the ID of the message it is given, not its thread ID, which is why the tests
        // expect "spaces/A/messages/2" and not "spaces/A/threads/1".
        operations.openThread = [this](ChatMessage root) -> QCoro::Task<void> {
            openedThreads.append(root.id);
            co_return;
        };
        makeApplication();
        // The service, the account and the list have to be in place before a click is routed: a
        // click does nothing while signed out or for a conversation that is not listed.
        model().service = service;
        signIn();
        model().setConversations({conversation(QStringLiteral("spaces/A")), conversation(QStringLiteral("spaces/B"))});
        ChatMessage reply = message(QStringLiteral("spaces/A/messages/2"));
        reply.isThreadReply = true;
        reply.threadID = QStringLiteral("spaces/A/threads/1");
        service->known.insert(reply.id, reply);
        service->known.insert(QStringLiteral("spaces/A/messages/1"), message(QStringLiteral("spaces/A/messages/1")));
        // Left open, so selections pass straight through. A test that wants to hold one assigns a
        // fresh, closed gate.
        selectionGate.open();
    }

    // Shared with the model, so a test can add messages, hold a fetch or read the lookups while
    // the model uses the same object.
    std::shared_ptr<MessageLookupService> service = std::make_shared<MessageLookupService>();
    Gate selectionGate;
    QStringList selections;
    QStringList openedThreads;
};

TEST_F(NotificationRouting, AReplyOpensItsThreadAndATopLevelMessageOnlyItsConversation) {
    // A click on a notification of this session, once the window has appeared.
    application->configureServices();
    ASSERT_TRUE(runTask(notifications.setEnabled(true)));
    center.deliver({QString::fromLatin1(NotificationResponse::kDefaultAction),
                    {{QStringLiteral("spaceID"), QStringLiteral("spaces/A")},
                     {QStringLiteral("messageID"), QStringLiteral("spaces/A/messages/2")},
                     {QStringLiteral("session"), notifications.session()}},
                    QStringLiteral("token-1")});
    // Opening the thread comes last, after the selection and the fetch, so waiting for it covers
    // the steps before it.
    ASSERT_TRUE(waitUntil([&] { return !openedThreads.isEmpty(); }));
    EXPECT_TRUE(application->mainWindow().isVisible());
    EXPECT_EQ(model().selectedID(), QStringLiteral("spaces/A"));
    EXPECT_EQ(openedThreads, QStringList{QStringLiteral("spaces/A/messages/2")});

    application->openConversation(QStringLiteral("spaces/A"), QStringLiteral("spaces/A/messages/1"));
    // The first click made one lookup, and this one makes the second. The fetch is recorded before
    // its result is used, so the pending events have to run before the thread count means
    // anything.
    ASSERT_TRUE(waitUntil([&] { return service->lookups.size() == 2; }));
    runPendingEvents();
    EXPECT_EQ(openedThreads.size(), 1);
}

TEST_F(NotificationRouting, ClicksWhileSignedOutOrForAnUnlistedConversationDoNothing) {
    // Signed in here, but "spaces/Z" is not in the list. The second click below has a listed
    // conversation and no account, so each condition is tried by itself.
    application->openConversation(QStringLiteral("spaces/Z"), QStringLiteral("spaces/Z/messages/1"));
    model().setAccount(std::nullopt);
    application->openConversation(QStringLiteral("spaces/A"), QStringLiteral("spaces/A/messages/2"));
    runPendingEvents();
    // Both clicks stop before the selection begins, and neither brings up the window.
    EXPECT_TRUE(selections.isEmpty());
    EXPECT_FALSE(application->mainWindow().isVisible());
}

TEST_F(NotificationRouting, AMessageThatCannotBeFetchedLeavesTheConversationSelectedWithoutThread) {
    // The service does not know this name and throws ChatError::missing. The selection was
    // committed before the fetch, so the failure costs the thread and nothing else.
    application->openConversation(QStringLiteral("spaces/A"), QStringLiteral("spaces/A/messages/404"));
    ASSERT_TRUE(waitUntil([&] { return service->lookups.size() == 1; }));
    runPendingEvents();
    EXPECT_EQ(model().selectedID(), QStringLiteral("spaces/A"));
    EXPECT_TRUE(openedThreads.isEmpty());
}

TEST_F(NotificationRouting, AConversationPickedMeanwhileKeepsItsOwnThread) {
    // Picked while the message is fetched: the reply's thread must not open beside it.
    service->gate = Gate();
    application->openConversation(QStringLiteral("spaces/A"), QStringLiteral("spaces/A/messages/2"));
    // One waiter at the gate means that the click has finished its selection and is held in the
    // fetch, which is the moment the next line needs.
    ASSERT_TRUE(waitUntil([&] { return service->gate->waitingCount() == 1; }));
    runTask(operations.selectConversation(QStringLiteral("spaces/B")));
    service->gate->open();
    runPendingEvents();
    EXPECT_TRUE(openedThreads.isEmpty());
    EXPECT_EQ(model().selectedID(), QStringLiteral("spaces/B"));

    // Picked while the click's own selection is still loading: it stops before the fetch.
    selectionGate = Gate();
    application->openConversation(QStringLiteral("spaces/A"), QStringLiteral("spaces/A/messages/2"));
    // The task is not awaited: it runs at once as far as the closed gate and goes on by itself
    // when the gate opens. Awaiting it here would block, as the gate is opened on the next line.
    operations.selectConversation(QStringLiteral("spaces/B"));
    selectionGate.open();
    // Two selections from the first half and two from this one. The lookup count stays at 1
    // because the voided click never reaches its fetch.
    ASSERT_TRUE(waitUntil([&] { return selections.size() == 4; }));
    runPendingEvents();
    EXPECT_EQ(model().selectedID(), QStringLiteral("spaces/B"));
    EXPECT_EQ(service->lookups.size(), 1);
    EXPECT_TRUE(openedThreads.isEmpty());
}

TEST_F(NotificationRouting, AReplyFromAnotherConversationOpensNoThreadHere) {
    // Stored under a name in "spaces/A" although the message belongs to "spaces/B". It is marked
    // as a reply so that the thread does not stay closed merely because the message is a top-level
    // one.
    ChatMessage foreign = message(QStringLiteral("spaces/B/messages/9"), QStringLiteral("spaces/B"));
    foreign.isThreadReply = true;
    service->known.insert(QStringLiteral("spaces/A/messages/9"), foreign);
    application->openConversation(QStringLiteral("spaces/A"), QStringLiteral("spaces/A/messages/9"));
    ASSERT_TRUE(waitUntil([&] { return service->lookups.size() == 1; }));
    runPendingEvents();
    EXPECT_TRUE(openedThreads.isEmpty());
}

class ApplicationServices : public ShellTest {};

TEST_F(ApplicationServices, TheApplicationMakesTheDesktopsNotificationsForTheModelAndRoutesTheirClicks) {
    // Has to be set before makeApplication(), which then builds its own notifications instead of
    // taking the fixture's; the differing addresses below confirm it.
    applicationMakesNotifications = true;
    makeApplication();
    ChatNotifications &made = application->notifications();
    EXPECT_NE(&made, &notifications);
    application->configureServices();
    EXPECT_TRUE(made.onOpen);

    // Sign-out reaches the same notifications through the model.
    const QString session = made.session();
    // The session was copied above, so the comparison after sign-out sets the old value against
    // the new one. A changed session tells clicks on earlier notifications apart from current
    // ones.
    runTask(model().signOut());
    EXPECT_NE(made.session(), session);
}

TEST_F(ApplicationServices, AppearingWiresTheServicesAgainWithoutSideEffects) {
    int flushes = 0;
    operations.flushDraft = [&flushes]() -> QCoro::Task<void> {
        ++flushes;
        co_return;
    };
    makeApplication();
    application->showMainWindow();
    runPendingEvents();
    ASSERT_TRUE(application->lifecycle().flushDraft);
    // Hiding and showing makes the window appear a second time, which runs the wiring again.
    application->mainWindow().hide();
    application->showMainWindow();
    runPendingEvents();

    const qint64 generation = model().attachments->cacheGeneration();
    application->quit();
    ASSERT_TRUE(waitUntil([&] { return terminations == 1; }));
    // Two appearances and one quit give a single flush: the wiring itself flushes nothing, and
    // wiring twice does not make the quit flush twice.
    EXPECT_EQ(flushes, 1);
    EXPECT_GT(model().attachments->cacheGeneration(), generation);
}

TEST_F(ApplicationServices, TheUpdateWaitsForSendsInFlightButNotForFailedOnes) {
    makeApplication();
    application->configureServices();
    // Builds intents that differ in their state and their random ID, so the state alone decides
    // between idle and busy.
    auto intent = [](SendIntent::State state) {
        return SendIntent(QUuid::createUuid(), ComposeTarget{QStringLiteral("users/1"), QStringLiteral("spaces/A"),
                                                            std::nullopt},
                          QStringLiteral("hi"), std::nullopt, std::nullopt, Timestamp{700'000'000}, std::nullopt,
                          state);
    };
    EXPECT_TRUE(updater.isIdle());
    // An ID in flight makes the updater wait even though no pending operation is listed; the two
    // sources are checked separately.
    model().setInFlightSends({QUuid::createUuid()});
    EXPECT_FALSE(updater.isIdle());
    model().setInFlightSends({});
    model().setPendingOperations({intent(SendIntent::State::failed), intent(SendIntent::State::ambiguous)});
    EXPECT_TRUE(updater.isIdle());
    for (const auto state : {SendIntent::State::prepared, SendIntent::State::uploading, SendIntent::State::posting}) {
        // The failed intent comes first on purpose: a check that looked at the first entry alone
        // would call this list idle.
        model().setPendingOperations({intent(SendIntent::State::failed), intent(state)});
        EXPECT_FALSE(updater.isIdle());
    }
}

TEST_F(ApplicationServices, ClosingTheWindowHidesItBesideATrayAndOtherwiseQuitsThroughTheHold) {
    Gate save;
    int flushes = 0;
    operations.flushDraft = [&]() -> QCoro::Task<void> {
        ++flushes;
        co_await save.wait();
    };
    trayAvailable = true;
    makeApplication();
    model().setKeepInMenuBar(true);
    application->showMainWindow();
    runPendingEvents();
    ASSERT_TRUE(application->tray().isShown());
    // With the tray shown, close() is accepted, so the window hides and no quit begins.
    EXPECT_TRUE(application->mainWindow().close());
    EXPECT_FALSE(application->mainWindow().isVisible());
    EXPECT_FALSE(application->lifecycle().terminating());

    model().setKeepInMenuBar(false);
    EXPECT_FALSE(application->tray().isShown());
    application->showMainWindow();
    // Without the tray, close() is refused and returns false. The window stays up while the quit
    // waits for the draft to be saved, and the application terminates once the gate opens.
    EXPECT_FALSE(application->mainWindow().close());
    EXPECT_TRUE(application->mainWindow().isVisible());
    EXPECT_TRUE(application->lifecycle().terminating());
    save.open();
    ASSERT_TRUE(waitUntil([&] { return terminations == 1; }));
    EXPECT_EQ(flushes, 1);
}

TEST_F(ApplicationServices, TheTrayMenuShowsTheWindowJumpsAndQuits) {
    trayAvailable = true;
    // The jump needs the palette, which only a build with the standard views can show.
    views = ShellViews::standard();
    makeApplication();
    model().setKeepInMenuBar(true);
    QList<QAction *> items = application->tray().menu()->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Show Velquor"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Jump to Conversation"));
    EXPECT_EQ(items[3]->text(), QStringLiteral("Quit Velquor"));
    // The window has not been shown in this test, so the jump has to bring it up as well as open
    // the palette.
    items[1]->trigger();
    EXPECT_TRUE(application->mainWindow().isVisible());
    EXPECT_TRUE(model().palette());
    items[3]->trigger();
    ASSERT_TRUE(waitUntil([&] { return terminations == 1; }));
}

TEST_F(ApplicationServices, SigtermAndARepeatedCtrlQStartOneHeldQuit) {
    Gate save;
    int flushes = 0;
    operations.flushDraft = [&]() -> QCoro::Task<void> {
        ++flushes;
        co_await save.wait();
    };
    makeApplication();
    application->showMainWindow();
    application->mainWindow().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&application->mainWindow()));

    // The default action of SIGTERM would end the test process. The application turns it into an
    // ordinary quit, which begins from the event loop, so the test waits for it.
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(waitUntil([&] { return application->lifecycle().terminating(); }));
    QTest::keyClick(&application->mainWindow(), Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(&application->mainWindow(), Qt::Key_Q, Qt::ControlModifier);
    runPendingEvents();
    EXPECT_EQ(flushes, 1);
    // Still the first termination: the two key presses during the hold join the quit under way
    // instead of starting another, and so the draft is flushed once.
    EXPECT_EQ(application->lifecycle().termination(), 1);
    save.open();
    ASSERT_TRUE(waitUntil([&] { return terminations == 1; }));
}

TEST(UpdaterIdle, SendsAreIdleOnlyWithoutWorkUnderWay) {
    // The first argument alone makes the sends busy, even with an empty list of pending
    // operations.
    EXPECT_FALSE(Updater::sendsAreIdle(true, {}));
    EXPECT_TRUE(Updater::sendsAreIdle(false, {}));
}

} // namespace
} // namespace orvane::shelltest
