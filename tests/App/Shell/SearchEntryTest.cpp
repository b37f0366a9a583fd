/*
 * Drives the search screen through the running main window with synthetic keys and clicks, then
 * compares what the model holds with what is on screen. The first fixture tries the ways into the
 * search, the second the ways out of it, and the last test follows one message from Ctrl+F through
 * its result to its thread. The ways in a table run one after another in the same window, so a
 * pass has to leave the search closed and the texts reset for the next. Keys go to the widget with
 * the focus, so the window must be active before the first one is sent.
 */
#include "ShellTestSupport.h"
#include "support/Screenshot.h"

#include "App/Composer/ComposerSymbolButton.h"
#include "App/Composer/ComposerTextView.h"
#include "App/Composer/ComposerView.h"
#include "App/Palette/CommandPalette.h"
#include "App/Palette/PaletteSearchField.h"
#include "App/Search/SearchAccentButton.h"
#include "App/Search/SearchMessageContext.h"
#include "App/Search/SearchResultsList.h"
#include "App/Search/SearchView.h"
#include "App/Shell/MenuCommands.h"
#include "App/Shell/WelcomeView.h"
#include "App/Sidebar/SidebarListModel.h"
#include "App/Sidebar/SidebarView.h"
#include "App/Timeline/ThreadPane.h"
#include "App/Timeline/TimelineView.h"
#include "App/Widgets/RowListView.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

namespace orvane::shelltest {
namespace {

// The views of the main window, and where the keys go.
class SearchShellTest : public ShellTest {
protected:
    // Looks the view up by type in the main window's object tree at each call, so a test holds no
    // pointer from before a step that changed the window. findChild() gives one match, which suits
    // view types the window holds once.
    template <typename View>
    View &view() {
        View *found = application->mainWindow().findChild<View *>();
        EXPECT_NE(found, nullptr);
        return *found;
    }
    // Falls back to the main window when nothing has the focus, so a shortcut such as Ctrl+F still
    // has a widget to be sent to.
    QWidget &focused() {
        QWidget *widget = QApplication::focusWidget();
        return widget ? *widget : static_cast<QWidget &>(application->mainWindow());
    }
};

// The running window, with the views and operations main() gives it.
class SearchEntry : public SearchShellTest {
protected:
    void SetUp() override {
        // The views and the operations flag are chosen before makeApplication() puts the
        // application together.
        views = ShellViews::standard();
        useModelOperations = true;
        makeApplication();
        signIn();
        model().setConversations({conversation(QStringLiteral("spaces/A"), QStringLiteral("Design")),
                                  conversation(QStringLiteral("spaces/B"), QStringLiteral("Budget"))});
        // Selected after the list is set, so the ID names a conversation the model already has.
        // The ways in that search within the conversation expect this same ID as their search
        // space.
        model().setSelectedID(QStringLiteral("spaces/A"));
        application->showMainWindow();
        application->mainWindow().activateWindow();
        // QApplication::focusWidget() depends on an active window. Without this wait the first
        // keys could be sent before any view has the focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&application->mainWindow()));
        runPendingEvents();
    }
};

TEST_F(SearchEntry, EveryWayInShowsTheSearchAndEscapeBringsTheConversationBack) {
    // The space is what searchSpace() must hold after entering: the selected conversation's ID for
    // a search inside it, nullopt for a search across conversations. The query is the text the way
    // in brings along, which is empty except for the composer's command.
    const struct {
        const char *name;
        std::function<void()> enter;
        std::optional<QString> space;
        QString query;
    } ways[] = {
        {"Ctrl+F", [&] { QTest::keyClick(&focused(), Qt::Key_F, Qt::ControlModifier); }, QStringLiteral("spaces/A"), {}},
        {"Ctrl+Shift+F", [&] { QTest::keyClick(&focused(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier); },
         std::nullopt, {}},
        {"the header's search button",
         [&] { QTest::mouseClick(&view<TimelineView>().searchButton(), Qt::LeftButton); }, QStringLiteral("spaces/A"), {}},
        {"the palette's action",
         [&] {
             model().setPalette(true);
             runPendingEvents();
             // The leading '>' asks the palette for an action. LeavingSearch types a bare title
             // into the same field to pick a conversation instead.
             QTest::keyClicks(view<CommandPalette>().field(), QStringLiteral(">search all"));
             QTest::keyClick(view<CommandPalette>().field(), Qt::Key_Return);
         },
         std::nullopt, {}},
        {"the composer's /search",
         [&] {
             ComposerTextView &editor = view<TimelineView>().composer()->editor();
             editor.setFocus();
             QTest::keyClicks(&editor, QStringLiteral("/search budget"));
             // Ctrl+Return submits the line. Of "/search budget" the word "budget" must arrive in
             // the query field, and the search stays within the selected conversation.
             QTest::keyClick(&editor, Qt::Key_Return, Qt::ControlModifier);
         },
         QStringLiteral("spaces/A"), QStringLiteral("budget")},
    };
    for (const auto &way : ways) {
        // Emptied before entering, so a query found afterwards was brought by this way in and is
        // not left over from the pass before.
        model().setSearchText(QString());
        way.enter();
        runPendingEvents();
        SearchView &search = view<SearchView>();
        EXPECT_TRUE(model().searchVisible()) << way.name;
        EXPECT_TRUE(search.isVisible()) << way.name;
        EXPECT_EQ(application->content().currentWorkingArea(), ContentView::WorkingArea::search) << way.name;
        EXPECT_FALSE(view<TimelineView>().isVisible()) << way.name;
        EXPECT_EQ(model().searchSpace(), way.space) << way.name;
        EXPECT_EQ(search.queryField()->text(), way.query) << way.name;
        EXPECT_TRUE(search.queryField()->hasFocus()) << way.name << ": typing goes to the query";

        // Sent to whatever has the focus, which by the check above is the query field. No events
        // are run between this key and the checks that follow, so the search has to close within
        // the key's own handling.
        QTest::keyClick(&focused(), Qt::Key_Escape);
        EXPECT_FALSE(model().searchVisible()) << way.name;
        EXPECT_FALSE(search.isVisible()) << way.name;
        EXPECT_EQ(application->content().currentWorkingArea(), ContentView::WorkingArea::timelineAlone) << way.name;
        EXPECT_TRUE(view<TimelineView>().isVisible()) << way.name;
    }
}

TEST_F(SearchEntry, TheSearchMenuItemsAreLiveWithTheSearchScreen) {
    for (const char *label : {"Search Conversation…", "Search All Conversations…"}) {
        // The label is looked up as a whole, with its one-character ellipsis, hence the decoding
        // from UTF-8. Three full stops would be a different label.
        QAction *item = application->menus().action(QString::fromUtf8(label));
        ASSERT_NE(item, nullptr) << label;
        EXPECT_TRUE(item->isEnabled()) << label;
    }
}

// Whichever way the user leaves the search, what they type next reaches the composer shown then
// (the thread's when a thread opened), never the hidden query.
class LeavingSearch : public SearchShellTest {};

TEST_F(LeavingSearch, EveryWayOutGivesTheKeysToTheComposerShownThen) {
    openDemoConversation();
    application->mainWindow().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&application->mainWindow()));
    std::optional<ChatMessage> root;
    // The loop does not stop at the first match, so root ends as the last message listed that is
    // not a reply. It stays empty when there are only replies, which the assertion after the loop
    // catches.
    for (const ChatMessage &shown : model().messages()) {
        if (!shown.isThreadReply)
            root = shown;
    }
    ASSERT_TRUE(root);
    // Another conversation's row in the sidebar, and that conversation.
    const auto anotherRow = [&]() -> std::pair<int, Conversation> {
        const SidebarListModel &rows = view<SidebarView>().rows();
        for (int row = 0; row < rows.rowCount(); ++row) {
            if (const Conversation *shown = rows.conversation(row); shown && shown->id != model().selectedID())
                return {row, *shown};
        }
        return {-1, {}};
    };
    // Written by the two ways that pick a conversation and compared in the wait below. The other
    // ways leave it alone, and with selects false it is not looked at.
    QString target;
    // With selects set, the wait also requires the selection to have moved to target. With
    // opensThread set, it requires a loaded thread, and the typed word is then expected in the
    // thread's composer instead of the timeline's.
    const struct {
        const char *name;
        std::function<void()> leave;
        bool selects;
        bool opensThread;
    } ways[] = {
        {"Escape", [&] { QTest::keyClick(&focused(), Qt::Key_Escape); }, false, false},
        {"a conversation picked in the sidebar",
         [&] {
             const auto [row, picked] = anotherRow();
             ASSERT_GE(row, 0);
             target = picked.id;
             RowListView &list = *view<SidebarView>().list();
             // Rows of an item view are not widgets, so the click goes to the viewport at the
             // centre of the row's rectangle, which visualRect() gives in viewport coordinates.
             QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.model()->index(row, 0)).center());
         },
         true, false},
        {"a conversation picked in the palette",
         [&] {
             const auto [row, picked] = anotherRow();
             ASSERT_GE(row, 0);
             target = picked.id;
             QTest::keyClick(&focused(), Qt::Key_K, Qt::ControlModifier);
             runPendingEvents();
             QTest::keyClicks(view<CommandPalette>().field(), picked.title);
             QTest::keyClick(view<CommandPalette>().field(), Qt::Key_Return);
         },
         true, false},
        {"Open thread and reply",
         [&] {
             // The message is selected through the model, so this way out does not depend on the
             // typed query finding anything.
             model().setSelectedSearchMessage(root);
             runPendingEvents();
             QTest::mouseClick(view<SearchView>().context()->openThreadButton(), Qt::LeftButton);
         },
         false, true},
    };
    for (const auto &way : ways) {
        // Remembered before leaving, so the wait can tell a real change of selection from one that
        // was there already. With rows A, B and C and A selected, the sidebar pass picks B, and
        // the palette pass then starts from B and picks A.
        const std::optional<QString> before = model().selectedID();
        // The search text outlives the search, as the end of this loop checks. Left in place, it
        // could turn the next pass's query into "reviewreview".
        model().setSearchText(QString());
        QTest::keyClick(&focused(), Qt::Key_F, Qt::ControlModifier);
        runPendingEvents();
        SearchView &search = view<SearchView>();
        ASSERT_TRUE(search.queryField()->hasFocus()) << way.name;
        QTest::keyClicks(search.queryField(), QStringLiteral("review"));
        way.leave();
        // Leaving may start work that ends later, so the typing waits until the search is hidden
        // and the model is idle. Escape needs no more than that; the other ways add their own
        // condition.
        ASSERT_TRUE(waitUntil([&] {
            return !model().searchVisible() && !model().busy() &&
                   (!way.selects || (model().selectedID() == target && model().selectedID() != before)) &&
                   // The thread's replies are stored before they show: the opening has ended once they do.
                   (!way.opensThread || (!model().threadMessages().isEmpty() && view<ThreadPane>().composer()));
        })) << way.name;
        runPendingEvents();

        // Typed at whatever has the focus and not at the expected composer, so the text itself
        // shows where the keys went. Had the hidden query kept the focus, the search text would no
        // longer be plain "review".
        QTest::keyClicks(&focused(), QStringLiteral("typed"));
        ComposerView *composer = way.opensThread ? view<ThreadPane>().composer() : view<TimelineView>().composer();
        ASSERT_NE(composer, nullptr) << way.name;
        EXPECT_EQ(composer->editor().toPlainText(), QStringLiteral("typed")) << way.name;
        EXPECT_EQ(model().searchText(), QStringLiteral("review")) << way.name;
        // Emptied so that a later pass finds "typed" in its composer and not "typedtyped".
        model().setDraftText(QString());
        runPendingEvents();
    }
}

// What the demo shows: a word of the selected conversation is found in the cache, and its result
// opens in its thread.
class SearchInTheDemo : public ShellTest {};

TEST_F(SearchInTheDemo, CtrlFFindsAMessageAndOpensItsThread) {
    views = ShellViews::standard();
    useModelOperations = true;
    makeApplication();
    application->showMainWindow();
    application->mainWindow().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&application->mainWindow()));
    ASSERT_TRUE(waitUntil([&] { return !model().busy(); }));
    QTest::mouseClick(application->content().welcomeView()->demoButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !model().conversations().isEmpty() && !model().busy(); }));
    // Selects the first conversation in case opening the demo has not selected one, since the word
    // to search for is taken from the selected conversation's messages.
    if (!model().selectedID())
        runTask(model().selectConversation(model().conversations().first().id));
    ASSERT_TRUE(waitUntil([&] { return !model().messages().isEmpty(); }));
    // A word of a root message of the selected conversation.
    ChatMessage wanted;
    QString word;
    for (const ChatMessage &shown : model().messages()) {
        for (const QString &part : shown.text.split(u' ', Qt::SkipEmptyParts)) {
            // Takes a word of five or more characters, letters alone, so no punctuation ends up in
            // the query: "budget" would do, "budget," would not. The loops run to the end, so
            // wanted and word come from the last match, and they are set together so that they
            // belong to the same message.
            if (!shown.isThreadReply && part.size() >= 5 && part.front().isLetter() &&
                std::all_of(part.begin(), part.end(), [](QChar c) { return c.isLetter(); })) {
                wanted = shown;
                word = part;
            }
        }
    }
    ASSERT_FALSE(word.isEmpty());
    runPendingEvents();

    QTest::keyClick(&application->mainWindow(), Qt::Key_F, Qt::ControlModifier);
    runPendingEvents();
    auto *search = application->mainWindow().findChild<SearchView *>();
    ASSERT_TRUE(search && search->isVisible());
    QTest::keyClicks(search->queryField(), word);
    // Looks for the message by its ID and not for a number of results, since other messages may
    // hold the same word.
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(model().cachedResults().begin(), model().cachedResults().end(),
                           [&](const ChatMessage &found) { return found.id == wanted.id; });
    }));
    runPendingEvents();
    saveScreenshot(application->mainWindow(), QStringLiteral("search-demo-results"));

    const SearchResultsModel &rows = search->results()->rows();
    const int row = rows.rowOf(wanted.id);
    // The message is expected below the list's first row, so row 0 fails here just as a negative
    // row does.
    ASSERT_GT(row, 0);
    RowListView &list = *search->results()->list();
    // Has to come before the click: the rectangle of a row that is scrolled out of sight lies
    // outside the viewport, and the click would miss it.
    list.revealRow(row);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(rows.index(row)).topLeft() + QPoint(30, 20));
    ASSERT_TRUE(waitUntil([&] {
        return model().selectedSearchMessage() && model().selectedSearchMessage()->id == wanted.id;
    }));
    runPendingEvents();
    ASSERT_TRUE(search->context()->isVisible());
    saveScreenshot(application->mainWindow(), QStringLiteral("search-demo-context"));

    QTest::mouseClick(search->context()->openThreadButton(), Qt::LeftButton);
    // The thread is expected to carry the ID of its root message, which is why replies were passed
    // over when the word was chosen.
    ASSERT_TRUE(waitUntil([&] { return model().thread() && model().thread()->id == wanted.id; }));
    // The thread's replies are stored before they show: the opening has ended once they do.
    ASSERT_TRUE(waitUntil([&] { return !model().threadMessages().isEmpty(); }));
    EXPECT_FALSE(model().searchVisible());
    EXPECT_EQ(model().selectedID(), wanted.spaceID);
    runPendingEvents();
    saveScreenshot(application->mainWindow(), QStringLiteral("search-demo-thread"));
    // Waits for the model to be idle, so the test does not end in the middle of an operation.
    ASSERT_TRUE(waitUntil([&] { return !model().busy(); }));
}

} // namespace
} // namespace orvane::shelltest
