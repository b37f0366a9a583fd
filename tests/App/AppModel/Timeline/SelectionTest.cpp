/*
 * Drives the model through selecting a conversation, from saving the old draft and reading the
 * cache to merging the server's page. A typical test fills the cache, drafts and scripted pages,
 * starts a selection, and holds the server's answer behind a gate to look at the state in between.
 * Others replace the repository with a failing one, go offline, sign out or start a second
 * selection midway. The last test follows the timeline's rows as conversations are left and
 * selected again.
 */
#include "../ConversationTestSupport.h"

#include <QCoreApplication>
#include <QEvent>

namespace orvane::modeltest {
namespace {

const QString kA = QStringLiteral("spaces/A");
const QString kB = QStringLiteral("spaces/B");

class SelectionTest : public ConversationTest {};

// Once armed, posts an event at the priority of a window's repaint request just before the event
// loop delivers its next resumption, and notes how many pages the back end had been asked for when
// that event ran.
class RepaintBeforeNextResumption final : public QObject {
public:
    // Application-wide event filters see events bound for other objects too, which is how this one
    // notices a resumption about to run. The chat is held by reference and must outlive this
    // object.
    explicit RepaintBeforeNextResumption(const GatedChatService &chat) : m_chat(chat) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    void arm() { m_armed = true; }
    // Stays empty until the posted event has run, so comparing it with 0 also fails when no
    // repaint happened at all.
    std::optional<qsizetype> pagesAskedWhenPainted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // A resumption arrives as a MetaCall event addressed to the application object; other
        // events pass without using up the arming.
        if (m_armed && watched == QCoreApplication::instance() && event->type() == QEvent::MetaCall) {
            // Disarmed before posting, so one call of arm gives one event however many resumptions
            // follow.
            m_armed = false;
            // At low priority the event lets waiting events of normal priority go first. A page
            // request made by this resumption, or by one already queued behind it, would therefore
            // be counted by the time the event runs.
            QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::LowEventPriority);
        }
        // Filters nothing out: the resumption must still be delivered or the selection would never
        // go on.
        return false;
    }
    bool event(QEvent *event) override {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        pagesAskedWhenPainted = m_chat.pageRequests.size();
        return true;
    }

private:
    const GatedChatService &m_chat;
    bool m_armed = false;
};

TEST_F(SelectionTest, ShowsTheCachedSnapshotAndDraftThenTheServersPage) {
    cacheMessages(kA, {message("spaces/A/messages/1")});
    storeDraft(kA, "half typed");
    scriptPage(kA, {message("spaces/A/messages/1"), at(message("spaces/A/messages/2"), 700'000'100)}, "older");
    // An unopened gate holds the page back after the request has been recorded, which leaves time
    // to look at what the cache alone produced.
    chat->pageGate = Gate();

    Started<void> selecting(model->selectConversation(kA));
    ASSERT_TRUE(waitUntil([&] { return chat->pageRequests.size() == 1; }));
    EXPECT_EQ(model->selectedID(), kA);
    EXPECT_EQ(ids(model->messages()), QStringList{"spaces/A/messages/1"});
    EXPECT_EQ(model->draftText(), "half typed");
    EXPECT_TRUE(model->isLoadingConversation());
    // The choice is written to the settings before the server has answered, so it doesn't depend
    // on the page arriving.
    EXPECT_EQ(storedSettings()->stringValue("lastSelectedConversation.users/1"), kA);

    chat->pageGate->open();
    selecting.result();
    // Message 1 is both cached and on the page but shows once; message 2 is added after it.
    EXPECT_EQ(ids(model->messages()), (QStringList{"spaces/A/messages/1", "spaces/A/messages/2"}));
    EXPECT_EQ(model->olderToken(), "older");
    EXPECT_EQ(model->status(), "Up to date · reconnecting live sync");
    // Taken from the fetched message 2, whose time is 700'000'100.
    EXPECT_EQ(model->conversations()[0].newestRootAt, Timestamp{700'000'100});
    EXPECT_FALSE(model->isLoadingConversation());
}

// Making the newest page may hold a back end on this thread for longer than a frame: a repaint
// requested once the selection is committed, while the cache looks up the conversation's access,
// is drawn before the back end is asked.
TEST_F(SelectionTest, TheServerIsAskedForThePageOnlyAfterTheSelectionsRepaint) {
    cacheMessages(kA, {message("spaces/A/messages/1")});
    RepaintBeforeNextResumption repaint(*chat);
    // Arms at the moment the selection is committed, so the next resumption after that is the one
    // that gets a repaint in front of it.
    QObject::connect(model.get(), &AppModel::selectedIDChanged, &repaint, &RepaintBeforeNextResumption::arm);
    runTask(model->selectConversation(kA));
    // Zero at the repaint and one at the end: the request was made, but only after the repaint had
    // its turn.
    EXPECT_EQ(repaint.pagesAskedWhenPainted, 0);
    EXPECT_EQ(chat->pageRequests.size(), 1);
}

// The composer is asked for the keyboard once, when the cached messages show; the server's page
// arriving later leaves the keyboard where the user has put it since. With the palette open at
// that moment, the request waits for the end of the selection.
TEST_F(SelectionTest, TheComposerIsAskedForTheKeyboardOnceWhateverArrivesAfter) {
    cacheMessages(kA, {message("spaces/A/messages/1")});
    int requests = 0;
    QObject::connect(model.get(), &AppModel::focusComposerChanged, [&] { ++requests; });
    chat->pageGate = Gate();
    Started<void> selecting(model->selectConversation(kA));
    ASSERT_TRUE(waitUntil([&] { return chat->pageRequests.size() == 1; }));
    // The page is still held here, so this request came from showing the cached messages.
    EXPECT_EQ(requests, 1);
    chat->pageGate->open();
    selecting.result();
    EXPECT_EQ(requests, 1);

    // The first gate is already open, so a fresh one is needed to hold the second page.
    chat->pageGate = Gate();
    model->setPalette(true);
    Started<void> fromThePalette(model->selectConversation(kA));
    ASSERT_TRUE(waitUntil([&] { return chat->pageRequests.size() == 2; }));
    model->setPalette(false);
    // Counted after the palette has closed, so a request made by the closing itself doesn't count.
    // The one added below can then only come from the end of the selection.
    const int beforePage = requests;
    chat->pageGate->open();
    fromThePalette.result();
    EXPECT_EQ(requests, beforePage + 1);
}

TEST_F(SelectionTest, ALaterSelectionVoidsTheEarlierOneAndOwnsTheLoadingState) {
    cacheMessages(kA, {message("spaces/A/messages/1")});
    cacheMessages(kB, {message("spaces/B/messages/1", kB)});
    QStringList selections;
    QObject::connect(model.get(), &AppModel::selectedIDChanged, [&] { selections.append(*model->selectedID()); });
    chat->pageGate = Gate();

    // Both start before either has finished its cache read, so the second overtakes the first
    // while nothing has been committed yet.
    Started<void> first(model->selectConversation(kA));
    Started<void> second(model->selectConversation(kB));
    first.result();
    // The first selection has ended, but the loading state belongs to the second by now, and the
    // first must not clear it.
    EXPECT_TRUE(model->isLoadingConversation());
    // One request in total: the voided selection ends without asking for a page.
    ASSERT_TRUE(waitUntil([&] { return chat->pageRequests.size() == 1; }));
    chat->pageGate->open();
    second.result();

    // Conversation A was never committed, so observers see no short switch to it.
    EXPECT_EQ(selections, QStringList{kB});
    EXPECT_EQ(ids(model->messages()), QStringList{"spaces/B/messages/1"});
    EXPECT_FALSE(model->isLoadingConversation());
}

TEST_F(SelectionTest, TypingDuringTheCacheReadIsStoredUnderTheConversationItWasTypedIn) {
    runTask(model->selectConversation(kA));
    model->setDraftText("first");
    storeDraft(kB, "B's own");

    Started<void> selecting(model->selectConversation(kB));
    // The selection of B is under way but A is still the one shown. Saving only the text present
    // when the selection began would store "first" and lose the rest.
    model->setDraftText("first and more");
    selecting.result();

    EXPECT_EQ(storedDraftText(kA), "first and more");
    EXPECT_EQ(model->draftText(), "B's own");
}

TEST_F(SelectionTest, ReselectingKeepsTheComposersOwnTextAndClosesTheThread) {
    runTask(model->selectConversation(kA));
    // Sets the thread directly, without opening it, so no page is requested and the count at the
    // end covers selections alone.
    model->setThread(reply("spaces/A/messages/9", "spaces/A/threads/9"));
    model->setDraftText("in the thread");
    runTask(model->selectConversation(kA));
    // The text is saved under the thread it was typed in before the thread closes, not under the
    // conversation.
    EXPECT_EQ(storedDraftText(kA, "spaces/A/threads/9"), "in the thread");
    EXPECT_FALSE(model->thread());

    model->setDraftText("mine");
    runTask(model->selectConversation(kA));
    // Selecting the open conversation again must not replace the composer's text with an older
    // stored draft.
    EXPECT_EQ(model->draftText(), "mine");
    // One for each of the three selections: choosing the open conversation again still refreshes
    // it from the server.
    EXPECT_EQ(chat->pageRequests.size(), 3);
}

TEST_F(SelectionTest, OfflineWithoutCachedMessagesSaysSoAndAsksNoServer) {
    model->setOnline(false);
    model->setIsDemo(true);
    runTask(model->selectConversation(kA));
    EXPECT_EQ(model->issue(), "No available cache for this conversation, or its 24-hour offline access has expired. "
                              "Reconnect to view messages.");
    EXPECT_TRUE(chat->pageRequests.isEmpty());
    // A selection that had nothing to show is not remembered as the last one.
    EXPECT_FALSE(storedSettings()->stringValue("lastSelectedConversation.users/1"));

    // The next selection clears the issue this one caused.
    cacheMessages(kB, {message("spaces/B/messages/1", kB)});
    runTask(model->selectConversation(kB));
    EXPECT_FALSE(model->issue());
}

TEST_F(SelectionTest, AFailedCacheCallWithAnEmptyComposerSelectsTheConversationEmpty) {
    runTask(model->selectConversation(kA));
    // Replaced after A is selected, so both the save for A and the reads for B meet the failure.
    // With an empty composer there is no text to lose, and the selection can go ahead.
    model->repository = brokenRepository();
    runTask(model->selectConversation(kB));

    EXPECT_EQ(model->selectedID(), kB);
    EXPECT_TRUE(model->messages().isEmpty());
    // Only the start is compared, as the failure's own description follows it.
    EXPECT_TRUE(model->issue()->startsWith("The saved draft could not be loaded. "));
    EXPECT_FALSE(model->isLoadingConversation());
}

TEST_F(SelectionTest, AFailedCacheCallKeepsTextThatCouldNotBeStoredWhereItWasTyped) {
    cacheMessages(kA, {message("spaces/A/messages/1")});
    runTask(model->selectConversation(kA));
    model->setDraftText("keep me");
    // Unlike the case with an empty composer, leaving now would lose typed text that can't be
    // stored. The selection is given up and A stays as it was, messages included.
    model->repository = brokenRepository();
    runTask(model->selectConversation(kB));

    EXPECT_EQ(model->selectedID(), kA);
    EXPECT_EQ(model->draftText(), "keep me");
    EXPECT_EQ(ids(model->messages()), QStringList{"spaces/A/messages/1"});
    EXPECT_TRUE(model->issue()->startsWith("The saved draft could not be loaded. "));
    EXPECT_FALSE(model->isLoadingConversation());
}

TEST_F(SelectionTest, AnEmptyComposerStandingInForAnUnreadableDraftNeverOverwritesIt) {
    const std::shared_ptr<EncryptedRepository> working = model->repository;
    storeDraft(kB, "B's draft");
    model->repository = brokenRepository();
    // B opens with an empty composer because its draft could not be read, not because the user
    // cleared it.
    runTask(model->selectConversation(kB));
    EXPECT_EQ(model->selectedID(), kB);

    // The working repository is back before B is left, so a save of the empty composer would
    // succeed and erase the stored draft. The model has to remember that the draft was never
    // loaded.
    model->repository = working;
    runTask(model->selectConversation(kA));
    EXPECT_EQ(storedDraftText(kB), "B's draft");
}

TEST_F(SelectionTest, SigningOutDuringTheFetchStoresAndShowsNothing) {
    chat->pageGate = Gate();
    scriptPage(kA, {message("spaces/A/messages/1")});
    Started<void> selecting(model->selectConversation(kA));
    ASSERT_TRUE(waitUntil([&] { return chat->pageRequests.size() == 1; }));
    // Set while the page is held, so the answer arrives after signing out has begun and has to be
    // dropped on both paths, the screen and the cache.
    model->setSigningOut(true);
    chat->pageGate->open();
    selecting.result();

    EXPECT_TRUE(model->messages().isEmpty());
    // The abandoned selection returns without resetting the loading state.
    EXPECT_TRUE(model->isLoadingConversation());
    EXPECT_FALSE(cacheGrantsAccess(kA));
}

// Selecting a conversation again takes the rows it was left with while the cache hands back the
// very messages it read before, and builds them afresh once anything changed meanwhile.
TEST_F(SelectionTest, ReselectingTakesTheRowsItWasLeftWithOnlyWhileItsMessagesAreUnchanged) {
    // Keeps the server out of it, so the messages change only where the test changes the cache.
    model->setOnline(false);
    // Within the cache's window: older messages are merged in from memory, into a new list each time.
    const double now = clock.wallNow().secondsSince2001;
    cacheMessages(kA, {at(message("spaces/A/messages/1"), now - 60), at(message("spaces/A/messages/2"), now - 50)});
    cacheMessages(kB, {at(message("spaces/B/messages/1", kB), now - 40)});
    // Compares the model's timeline with one built straight from its messages. Revisions are left
    // out because every build has its own.
    const auto expectBuiltFromMessages = [&] {
        const TimelineSnapshot built(model->messages(), model->messageRenderIDs());
        EXPECT_EQ(model->timeline().rows(), built.rows());
        EXPECT_EQ(model->timeline().rowIndices(), built.rowIndices());
    };
    runTask(model->selectConversation(kA));
    // This copy shares its storage with the model's timeline, so it can later tell reused rows
    // from equal ones built again.
    const TimelineSnapshot left = model->timeline();
    runTask(model->selectConversation(kB));
    runTask(model->selectConversation(kA));
    EXPECT_NE(model->timeline().revision(), left.revision());
    // Equality alone would also hold for a rebuild; sharing the row's storage shows that the old
    // rows were taken back.
    EXPECT_TRUE(model->timeline().rows().sharesRow(left.rows(), 0));
    expectBuiltFromMessages();

    runTask(model->selectConversation(kB));
    // A third message in the cache makes the list read for A differ from the one it was left with,
    // so the kept rows no longer apply.
    cacheMessages(kA, {at(message("spaces/A/messages/3"), now - 10)});
    runTask(model->selectConversation(kA));
    EXPECT_FALSE(model->timeline().rows().sharesRow(left.rows(), 0));
    EXPECT_EQ(model->timeline().rows().size(), 3);
    expectBuiltFromMessages();
}

} // namespace
} // namespace orvane::modeltest
