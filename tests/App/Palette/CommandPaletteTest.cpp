/*
 * Tests the command palette, which lists conversations and actions for a query, moves a highlight
 * over them and runs the chosen one. The fixture builds it over a model with three conversations
 * and recording operations; show() raises the model's flag, type() hands over a query and key()
 * presses keys in the field. While shown, the palette follows list changes after pending events
 * have run. While hidden, it marks its matches stale and refreshes them after a delay on the test
 * clock, with the title index made on the thread pool. Later tests hold that pool to fix the order
 * of events.
 */
#include "App/AppModel/ModelTestSupport.h"

#include "App/Palette/CommandPalette.h"
#include "App/Palette/PaletteResultsModel.h"
#include "App/Palette/PaletteSearchField.h"
#include "App/Palette/PaletteTitleIndex.h"
#include "App/Theme/Appearance.h"
#include "App/Widgets/RowListView.h"
#include "support/AccessibleRows.h"
#include "support/AsyncTestHelpers.h"
#include "support/HeldThreadPool.h"
#include "support/Screenshot.h"

#include <QTest>
#include <QThreadPool>

namespace orvane {
namespace {

using namespace modeltest;

// Keeps the order of the list, so comparing the result checks ranking as well as membership.
QStringList ids(const QList<Conversation> &conversations) {
    QStringList result;
    for (const Conversation &conversation : conversations)
        result.append(conversation.id);
    return result;
}

QList<int> actionIDs(const QList<CommandPaletteAction> &actions) {
    QList<int> result;
    for (const CommandPaletteAction &action : actions)
        result.append(action.id);
    return result;
}

// A palette over a model with three conversations; selections and refreshes are recorded and
// finish only when the test opens their gate.
class Palette : public ModelTest {
protected:
    void SetUp() override {
        model = makeModel();
        model->setConversations({conversation("spaces/A", "Design review"), conversation("spaces/B", "Product"),
                                 conversation("spaces/C", "Random")});
        // The id is recorded once before the gate and once after it, which separates a selection
        // that was asked for from one that finished. It is taken by value because the coroutine
        // still needs it after being suspended.
        operations.selectConversation = [this](QString id) -> QCoro::Task<void> {
            requested.append(id);
            co_await gate.wait();
            selected.append(id);
        };
        // Counts the call and completes without waiting on the gate; the co_return is what makes
        // this lambda a coroutine.
        operations.refresh = [this]() -> QCoro::Task<void> {
            ++refreshes;
            co_return;
        };
        operations.chooseAttachment = [this] { ++attachmentChoices; };
        palette = std::make_unique<CommandPalette>(*model, operations, clock);
    }

    // The palette reacts to the model's flag, and the pending events let it finish opening before
    // a test looks at it.
    void show() {
        model->setPalette(true);
        runPendingEvents();
    }
    // Passes the query straight to the palette and leaves the field's text alone. A test that
    // cares about that text has to set it or send real keys.
    void type(const QString &text) { palette->queryChanged(text); }
    void key(Qt::Key key) { QTest::keyClick(palette->field(), key); }

    std::unique_ptr<AppModel> model;
    ModelOperations operations;
    Gate gate;
    QStringList requested;
    QStringList selected;
    int refreshes = 0;
    int attachmentChoices = 0;
    // Declared last so that it is destroyed first, while the model and operations it was built on
    // still exist.
    std::unique_ptr<CommandPalette> palette;
};

TEST_F(Palette, TheQueryChoosesConversationsOrActions) {
    show();
    // An empty query lists both kinds, conversations first, and the highlight starts on the first
    // conversation.
    EXPECT_EQ(ids(palette->matches()), (QStringList{"spaces/A", "spaces/B", "spaces/C"})) << "model order";
    EXPECT_EQ(actionIDs(palette->matchingActions()), (QList<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(palette->selected(), 0);
    EXPECT_EQ(palette->selectedRowID(), "conversation:spaces/A");

    struct Case {
        QString query;
        QStringList conversations;
        QList<int> actions;
    };
    // A query that begins with > searches actions, and spaces around the rest are ignored, so ">
    // refresh " finds action 5. With a space before the > it is an ordinary conversation search,
    // which finds nothing here. The other two show that conversation text brings up no actions.
    const QList<Case> cases{
        {">", {}, {0, 1, 2, 3, 4, 5}},
        {"> refresh ", {}, {5}},
        {" >refresh", {}, {}},
        {"prod", {"spaces/B"}, {}},
        {"zzzz", {}, {}},
    };
    for (const Case &c : cases) {
        type(c.query);
        EXPECT_EQ(ids(palette->matches()), c.conversations) << c.query.toStdString();
        EXPECT_EQ(actionIDs(palette->matchingActions()), c.actions) << c.query.toStdString();
        EXPECT_EQ(palette->selected(), 0) << c.query.toStdString();
    }
    // Nothing listed: only the empty text, and the keys change nothing.
    ASSERT_EQ(palette->results().rowCount(), 1);
    // The message takes up a row of its own, so the row count is 1 although nothing can be
    // highlighted or activated.
    EXPECT_EQ(palette->results().kind(0), PaletteResultsModel::Kind::empty);
    EXPECT_EQ(palette->results().data(palette->results().index(0), Qt::DisplayRole).toString(),
              "No matching conversations or actions");
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ(palette->selected(), 0);
    EXPECT_TRUE(model->palette());
    EXPECT_FALSE(palette->selectedRowID());
}

TEST_F(Palette, TheHighlightMovesWithoutWrappingAndActivatesItsRow) {
    show();
    key(Qt::Key_Up);
    EXPECT_EQ(palette->selected(), 0) << "Up on the first row";
    // Twenty presses are more than the nine selectable rows, so the highlight has to stop at index
    // 3 + 6 - 1 = 8.
    for (int i = 0; i < 20; ++i)
        key(Qt::Key_Down);
    EXPECT_EQ(palette->selected(), 8) << "3 conversations and 6 actions: Down stops on the last row";
    EXPECT_EQ(palette->selectedRowID(), "action:5");

    // Four steps up from 8 give index 4. Taking off the three conversations leaves position 1
    // among the actions, the one that opens the new conversation sheet.
    for (int i = 0; i < 4; ++i)
        key(Qt::Key_Up);
    ASSERT_EQ(palette->selected(), 4);
    key(Qt::Key_Return);
    EXPECT_TRUE(model->newDMSheet()) << "index 4 is the second action";
    EXPECT_FALSE(model->palette());
}

TEST_F(Palette, AssistiveTechnologyIsToldWhichRowIsHighlighted) {
    show();
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(palette->list());
    ASSERT_TRUE(list);
    EXPECT_EQ(accessibleNames(*list).mid(0, 5),
              (QStringList{"CONVERSATIONS", "Design review", "Product", "Random", "ACTIONS"}));
    // Accessible rows count the headings, while selected() does not. With headings at rows 0 and
    // 4, selected index 0 is row 1 here, and index 3 is row 5 further down.
    EXPECT_EQ(accessiblySelectedRows(*list), QList<int>{1}) << "the first conversation, below its heading";
    key(Qt::Key_Down);
    EXPECT_EQ(accessiblySelectedRows(*list), QList<int>{2});
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(accessiblySelectedRows(*list), QList<int>{5}) << "the first action, past the actions' heading";

    type("prod");
    EXPECT_EQ(accessibleNames(*list).mid(0, 2), (QStringList{"CONVERSATIONS", "Product"}));
    EXPECT_EQ(accessiblySelectedRows(*list), QList<int>{1}) << "new matches highlight their first row";
    type("zzzz");
    EXPECT_EQ(accessibleNames(*list), QStringList{"No matching conversations or actions"});
    EXPECT_TRUE(accessiblySelectedRows(*list).isEmpty());

    // The highlight is moved off the first row before hiding, as otherwise a reset could not be
    // told from no change.
    type(">");
    key(Qt::Key_Down);
    key(Qt::Key_Escape);
    EXPECT_EQ(accessiblySelectedRows(*list), QList<int>{1}) << "hiding takes the highlight back to the top";
}

TEST_F(Palette, ReturnOnAConversationClosesAtOnceAndSelectsWhenTheTaskRuns) {
    // The search is made visible beforehand so that the test can see the selection hide it.
    model->setSearchVisible(true);
    show();
    // The identifier changes with each request for focus, so comparing it before and after shows
    // whether the composer was asked to take it.
    const QUuid focus = model->focusComposer();
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_FALSE(model->palette());
    EXPECT_FALSE(model->searchVisible());
    EXPECT_NE(model->focusComposer(), focus);
    // No events have run since the key press, so the selection was started at once and now waits
    // at the gate.
    EXPECT_EQ(requested, QStringList{"spaces/B"});
    EXPECT_TRUE(selected.isEmpty());
    gate.open();
    runPendingEvents();
    EXPECT_EQ(selected, QStringList{"spaces/B"});
}

TEST_F(Palette, EscapeClosesOnceAndHidingForgetsTheQuery) {
    show();
    type("prod");
    // type() does not touch the field, so the text is put there by hand; otherwise the check that
    // hiding clears it would prove nothing.
    palette->field()->setQuery("prod");
    key(Qt::Key_Escape);
    EXPECT_FALSE(model->palette());
    const QUuid focus = model->focusComposer();
    // The palette is already hidden by Escape, so this second close has to change nothing.
    palette->close();
    EXPECT_EQ(model->focusComposer(), focus) << "closing a hidden palette asks for no focus";
    EXPECT_TRUE(palette->query().isEmpty());
    EXPECT_TRUE(palette->field()->text().isEmpty());

    show();
    EXPECT_EQ(palette->matches().size(), 3);
    EXPECT_EQ(palette->matchingActions().size(), 6);
}

TEST_F(Palette, ActionsReachTheModel) {
    struct Case {
        int id;
        std::function<bool()> done;
    };
    // A search space is set first because the first action must clear it, not merely show the
    // search.
    model->setSearchSpace(QStringLiteral("spaces/A"));
    const QList<Case> cases{
        {0, [&] { return model->searchVisible() && !model->searchSpace() && !model->selectedSearchMessage(); }},
        {1, [&] { return model->newDMSheet(); }},
        {2, [&] { return attachmentChoices == 1; }},
        {3, [&] { return model->meetingSheet(); }},
        {4, [&] { return model->joinSheet(); }},
        {5, [&] { return refreshes == 1; }},
    };
    for (const Case &c : cases) {
        // Running an action closes the palette, so it is shown again for each case.
        show();
        // Looks the action up by position, which works because the ids 0 to 5 match the order of
        // the list.
        palette->run(CommandPaletteAction::all().at(c.id));
        EXPECT_FALSE(model->palette()) << c.id;
        EXPECT_TRUE(c.done()) << c.id;
    }
}

TEST_F(Palette, AListChangeWhileShownKeepsTheHighlightedItem) {
    show();
    key(Qt::Key_Down);
    ASSERT_EQ(palette->selectedRowID(), "conversation:spaces/B");
    // The new first entry pushes spaces/B from index 1 to index 2. The highlight has to follow the
    // id, since keeping the index would move it to spaces/A.
    model->setConversations({conversation("spaces/N", "New"), conversation("spaces/A", "Design review"),
                             conversation("spaces/B", "Product")});
    runPendingEvents();
    EXPECT_EQ(palette->selected(), 2);
    EXPECT_EQ(palette->selectedRowID(), "conversation:spaces/B");

    model->setConversations({conversation("spaces/A", "Design review")});
    runPendingEvents();
    EXPECT_EQ(palette->selected(), 0) << "the highlighted conversation left the list";

    // With only actions listed, one Down reaches action 1, and a change to the conversations must
    // not reset it.
    type(">");
    key(Qt::Key_Down);
    model->setConversations({conversation("spaces/A", "Design review"), conversation("spaces/Z", "Zed")});
    runPendingEvents();
    EXPECT_EQ(palette->selectedRowID(), "action:1") << "an action keeps the highlight too";
}

TEST_F(Palette, ANewListIsSearchedByItsOwnTitles) {
    show();
    type("prod");
    ASSERT_EQ(ids(palette->matches()), QStringList{"spaces/B"});
    // The same places, one title changed and one list longer: the query runs on the new titles.
    model->setConversations({conversation("spaces/A", "Production"), conversation("spaces/B", "Marketing"),
                             conversation("spaces/C", "Random"), conversation("spaces/D", "Prod notes")});
    runPendingEvents();
    // Sorted because this test is about which conversations match, not how they rank. An index
    // kept from the old titles would still find spaces/B, now called Marketing.
    QStringList found = ids(palette->matches());
    found.sort();
    EXPECT_EQ(found, (QStringList{"spaces/A", "spaces/D"}));
}

TEST_F(Palette, AConversationRenamedInPlaceIsSearchedByItsNewTitle) {
    show();
    type("prod");
    ASSERT_EQ(ids(palette->matches()), QStringList{"spaces/B"});
    // QList shares its storage between copies and detaches on a write while another copy exists.
    // The same address after the edits therefore shows that the palette held no copy at the time.
    const Conversation *storage = model->conversations().constData();
    model->editConversation(0, [](Conversation &edited) { edited.title = QStringLiteral("Production"); });
    // Changing the unread mark leaves the title alone, so spaces/B still has to match afterwards.
    model->editConversation(1, [](Conversation &edited) { edited.unread = true; });
    runPendingEvents();
    EXPECT_EQ(model->conversations().constData(), storage) << "the palette lent its copies of the list";
    QStringList found = ids(palette->matches());
    found.sort();
    EXPECT_EQ(found, (QStringList{"spaces/A", "spaces/B"}));

    // The same kind of edit is made while the palette is hidden, and the next opening has to pick
    // up the new title.
    model->setPalette(false);
    runPendingEvents();
    model->editConversation(2, [](Conversation &edited) { edited.title = QStringLiteral("Prodigy"); });
    show();
    type("prod");
    found = ids(palette->matches());
    found.sort();
    EXPECT_EQ(found, (QStringList{"spaces/A", "spaces/B", "spaces/C"}));
}

TEST_F(Palette, ChangesWhileHiddenRefreshOnceAQuarterSecondAfterTheFirst) {
    // This change starts the wait, and the one at 0.1 does not restart it. At 0.1 + 0.14 = 0.24
    // the matches are still stale, and at 0.26 the refresh is due.
    model->setConversations({conversation("spaces/A", "One")});
    clock.advance(0.1);
    model->setConversations({conversation("spaces/A", "One"), conversation("spaces/B", "Two")});
    runPendingEvents();
    EXPECT_TRUE(palette->matchesStale());
    EXPECT_EQ(palette->matches().size(), 3) << "nothing re-ranked yet";
    clock.advance(0.14);
    runPendingEvents();
    EXPECT_TRUE(palette->matchesStale());
    clock.advance(0.02);
    ASSERT_TRUE(waitUntil([&] { return !palette->matchesStale(); }));
    EXPECT_EQ(ids(palette->matches()), (QStringList{"spaces/A", "spaces/B"}));

    // Another wait is now pending. Opening the palette refreshes without it and cancels it, so the
    // clock has no sleeper left at the end.
    model->setConversations({conversation("spaces/C", "Three")});
    runPendingEvents();
    show();
    EXPECT_FALSE(palette->matchesStale()) << "showing refreshes at once";
    EXPECT_EQ(ids(palette->matches()), QStringList{"spaces/C"});
    EXPECT_EQ(clock.pendingSleepCount(), 0);
}

// Past the hidden palette's wait for more changes.
constexpr double kPastRefreshDelay = CommandPalette::kStaleRefreshDelay + 0.01;

// The model's list ranked by an index made afresh from it.
QStringList freshRanking(const QList<Conversation> &conversations, const QString &query) {
    QStringList ranked;
    // rank() gives positions in the list the index was made from, so they are turned into ids with
    // that same list.
    for (const qsizetype position : PaletteTitleIndex(conversations).rank(query))
        ranked.append(conversations.at(position).id);
    return ranked;
}

TEST_F(Palette, TheHiddenRefreshRanksAsAFreshIndexWould) {
    type("de");
    QList<Conversation> list;
    for (int i = 0; i < 40; ++i) {
        // Every third title is Deploys, which makes 14 of them against 26 Design. All match the
        // query, and the many equal titles make the order among ties part of the comparison.
        list.append(
            conversation(QStringLiteral("spaces/%1").arg(i), i % 3 ? QStringLiteral("Design") : QStringLiteral("Deploys")));
    }
    // Held by the model and the palette alone, so that the model edits it in place.
    model->setConversations(std::exchange(list, {}));
    clock.advance(kPastRefreshDelay);
    ASSERT_TRUE(waitUntil([&] { return !palette->matchesStale(); }));
    EXPECT_EQ(ids(palette->matches()), freshRanking(model->conversations(), "de"));

    // A title edited in place leaves no index to start from; a move starts from the last one.
    const Conversation *storage = model->conversations().constData();
    model->editConversation(7, [](Conversation &edited) { edited.title = QStringLiteral("Dee"); });
    // Confirms that the edit really happened in place; with a detached list this step would not
    // test the intended case.
    ASSERT_EQ(model->conversations().constData(), storage);
    clock.advance(kPastRefreshDelay);
    ASSERT_TRUE(waitUntil([&] { return !palette->matchesStale(); }));
    EXPECT_EQ(ids(palette->matches()), freshRanking(model->conversations(), "de"));
    list = model->conversations();
    // Moves one entry without changing a title. Positions in the previous index no longer fit the
    // list, so the order has to be worked out for the new one.
    list.move(30, 0);
    // Hands the list over and leaves the local one empty, so the test keeps no second copy of the
    // storage.
    model->setConversations(std::exchange(list, {}));
    clock.advance(kPastRefreshDelay);
    ASSERT_TRUE(waitUntil([&] { return !palette->matchesStale(); }));
    EXPECT_EQ(ids(palette->matches()), freshRanking(model->conversations(), "de"));
}

// The hidden palette's index is made on the pool, held here until the list changed again.
TEST_F(Palette, AListChangedWhileItsIndexIsMadeEndsWithTheNewestList) {
    // The second list is empty, as after signing out, so an index that arrives late must not bring
    // the old conversation back.
    const QList<Conversation> newest[] = {{conversation("spaces/N", "New"), conversation("spaces/A", "Design review")},
                                          {}};
    for (const QList<Conversation> &list : newest) {
        // Created inside the loop so that both passes start with the pool held.
        HeldThreadPool held;
        model->setConversations({conversation("spaces/O", "Old")});
        clock.advance(kPastRefreshDelay);
        // The delay has passed, so the index for the old list is now requested but cannot be made.
        // The next change then arrives while that work is outstanding.
        runPendingEvents();
        model->setConversations(list);
        clock.advance(kPastRefreshDelay);
        runPendingEvents();
        EXPECT_TRUE(palette->matchesStale());
        held.release();
        ASSERT_TRUE(waitUntil([&] { return !palette->matchesStale(); }));
        EXPECT_EQ(ids(palette->matches()), ids(list)) << "signed out: " << list.isEmpty();
    }
}

TEST_F(Palette, OpeningWhileTheIndexIsMadeListsTheCurrentConversations) {
    HeldThreadPool held;
    model->setConversations({conversation("spaces/O", "Old")});
    clock.advance(kPastRefreshDelay);
    runPendingEvents();
    model->setConversations({conversation("spaces/N", "New")});
    // The pool is still held, so opening has to list the current conversations without waiting for
    // the index being made there.
    show();
    EXPECT_EQ(ids(palette->matches()), QStringList{"spaces/N"});
    held.release();
    // Waits for the held work to end and then runs the events, so that a result sent back to the
    // palette would have been delivered before the last check.
    QThreadPool::globalInstance()->waitForDone();
    runPendingEvents();
    EXPECT_EQ(ids(palette->matches()), QStringList{"spaces/N"}) << "the late index changed nothing shown";
}

TEST_F(Palette, APaletteGoneWhileItsIndexIsMadeIsLeftAlone) {
    HeldThreadPool held;
    model->setConversations({conversation("spaces/O", "Old")});
    clock.advance(kPastRefreshDelay);
    runPendingEvents();
    // Destroys the palette while its work is still waiting on the pool. Releasing the pool and
    // running the events afterwards gives a late result its chance to reach the missing object.
    palette.reset();
    held.release();
    QThreadPool::globalInstance()->waitForDone();
    runPendingEvents();
    // The model outlives the palette and must still accept edits with nobody listening.
    model->editConversation(0, [](Conversation &edited) { edited.title = QStringLiteral("Renamed"); });
    EXPECT_EQ(model->conversations().at(0).title, "Renamed");
}

TEST_F(Palette, TitlesAreNeverMarkup) {
    model->setConversations({conversation("spaces/A", "<b>bold</b> & co")});
    show();
    // Row 0 is the heading, so the conversation is row 1. Its tooltip escapes the title, because
    // Qt can treat tooltip text as rich text, while the display role returns the title unchanged.
    const QString tooltip = palette->results().data(palette->results().index(1), Qt::ToolTipRole).toString();
    EXPECT_TRUE(tooltip.contains("&lt;b&gt;bold&lt;/b&gt;") && tooltip.contains("&amp;")) << tooltip.toStdString();
    EXPECT_FALSE(tooltip.contains("<b>"));
    EXPECT_EQ(palette->results().data(palette->results().index(1), Qt::DisplayRole).toString(), "<b>bold</b> & co");
}

TEST_F(Palette, LooksInLightAndDark) {
    QList<Conversation> list;
    for (int i = 0; i < 30; ++i) {
        // Mixes unread and read entries and both kinds, so the pictures show the different looks
        // of a row. Thirty conversations also make a long list.
        Conversation c = conversation(QStringLiteral("spaces/%1").arg(i), QStringLiteral("Project %1").arg(i));
        c.unread = i % 3 == 0;
        c.kind = i % 2 ? Conversation::Kind::direct : Conversation::Kind::space;
        list.append(c);
    }
    model->setConversations(list);
    show();
    QWidget window;
    window.resize(700, 620);
    palette->setParent(&window);
    palette->move(80, 48);
    for (const auto &[appearance, name] :
         {std::pair{Appearance::light, "palette-light"}, std::pair{Appearance::dark, "palette-dark"}}) {
        setAppearanceOverride(window, appearance);
        window.show();
        runPendingEvents();
        // One more Down in each pass, so the highlight sits on the second row in the light picture
        // and the third in the dark one.
        key(Qt::Key_Down);
        palette->adjustSize();
        saveScreenshot(*palette, QString::fromLatin1(name));
    }
    // Real key presses this time, which also checks that text typed in the field reaches the
    // palette as its query.
    QTest::keyClicks(palette->field(), "> m");
    EXPECT_EQ(palette->query(), "> m");
    palette->adjustSize();
    saveScreenshot(*palette, QStringLiteral("palette-actions"));
    // The window would delete its child when it goes out of scope, and the fixture's pointer would
    // then delete the palette a second time. Detaching it leaves the fixture as the one owner.
    palette->setParent(nullptr);
}

} // namespace
} // namespace orvane
