/*
 * Finds menu actions by their label in an application built around stub views and operations, then
 * compares their text and enabled state with the model as it changes. The fixture fills the stubs
 * before it makes the application, and counts or lists the calls that reach them. A test then
 * moves the model, reads the same action again and triggers it. The later tests send real key
 * presses or act on focused text, so they show a window and wait until it is active before going
 * on.
 */
#include "ShellTestSupport.h"

#include "App/Shell/MenuCommands.h"
#include "App/Shell/ModelSheets.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace orvane::shelltest {
namespace {

class Menus : public ShellTest {
protected:
    // Nothing is assigned here for the settings view, attachments, refreshing or stepping between
    // unread conversations; the test of the disabled items relies on these gaps.
    void SetUp() override {
        views.newDMSheet = named(QStringLiteral("new-dm"));
        views.meetingSheet = named(QStringLiteral("meeting"));
        views.joinMeetingSheet = named(QStringLiteral("join"));
        views.search = named(QStringLiteral("search"));
        views.commandPalette = named(QStringLiteral("palette"));
        operations.toggleFavorite = [this](QString id) { toggled.append(id); };
        operations.openSearch = [this](bool allConversations) { model().openSearch(allConversations); };
        operations.send = [this]() -> QCoro::Task<void> {
            ++sends;
            co_return;
        };
        makeApplication();
    }
    // Returns the live action rather than a copy, so a test can keep the reference and watch it
    // follow the model. The label has to match exactly, with the single ellipsis character and not
    // three dots.
    QAction &item(const QString &label) {
        QAction *found = application->menus().action(label);
        EXPECT_NE(found, nullptr) << label.toStdString();
        return *found;
    }

    // The IDs handed to toggleFavorite, in call order. The stub leaves the model alone, so a
    // trigger does not change the conversation's favorite mark.
    QStringList toggled;
    int sends = 0;
};

TEST_F(Menus, NewDirectMessageFollowsTheAccount) {
    EXPECT_FALSE(item(QStringLiteral("New Direct Message…")).isEnabled());
    signIn();
    EXPECT_TRUE(item(QStringLiteral("New Direct Message…")).isEnabled());
    EXPECT_EQ(item(QStringLiteral("New Direct Message…")).shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
}

TEST_F(Menus, TheFavoritesItemFollowsTheSelectedConversation) {
    // One action serves both directions: its text switches between adding and removing, so the
    // reference taken here stays good through the whole test.
    QAction &favorite = *application->menus().favoriteAction();
    EXPECT_EQ(favorite.text(), QStringLiteral("Add to Favorites"));
    EXPECT_FALSE(favorite.isEnabled());

    Conversation marked = conversation(QStringLiteral("spaces/A"));
    marked.favorite = true;
    model().setConversations({marked});
    model().setSelectedID(QStringLiteral("spaces/A"));
    EXPECT_EQ(favorite.text(), QStringLiteral("Remove from Favorites"));
    ASSERT_TRUE(favorite.isEnabled());
    favorite.trigger();
    EXPECT_EQ(toggled, QStringList{QStringLiteral("spaces/A")});

    // This ID is not in the conversation list. A selection without a matching conversation has no
    // favorite mark to read, so the item falls back to its first text and is disabled.
    model().setSelectedID(QStringLiteral("spaces/gone"));
    EXPECT_EQ(favorite.text(), QStringLiteral("Add to Favorites"));
    EXPECT_FALSE(favorite.isEnabled());
}

TEST_F(Menus, CloseThreadAndSendFollowTheModel) {
    QAction &closeThread = item(QStringLiteral("Close Thread"));
    EXPECT_FALSE(closeThread.isEnabled());
    // Nobody is signed in and nothing is selected yet, so an open thread alone is enough to enable
    // the item.
    model().setThread(message(QStringLiteral("spaces/A/messages/1")));
    EXPECT_TRUE(closeThread.isEnabled());
    closeThread.trigger();
    // The thread need not be gone when trigger() returns, so the test waits for the model before
    // it reads the action again.
    ASSERT_TRUE(waitUntil([&] { return !model().thread(); }));
    EXPECT_FALSE(closeThread.isEnabled());

    QAction &send = item(QStringLiteral("Send Message"));
    signIn();
    model().setConversations({conversation(QStringLiteral("spaces/A"))});
    model().setSelectedID(QStringLiteral("spaces/A"));
    // A draft of blanks and a line break counts as empty, although the account and the selection
    // are already in place.
    model().setDraftText(QStringLiteral("  \n"));
    EXPECT_FALSE(send.isEnabled());
    model().setDraftText(QStringLiteral("hello"));
    EXPECT_TRUE(send.isEnabled());
    // A QCoro task starts running when it is called, and the stub counts before it returns, so the
    // count can be read without waiting.
    send.trigger();
    EXPECT_EQ(sends, 1);
}

TEST_F(Menus, ARepeatedSheetCommandChangesNothing) {
    // The first trigger turns the value from false to true and emits once. The second finds it
    // already true, so a count of 2 would mean that the setter signals without a change.
    QSignalSpy changes(&model(), &AppModel::meetingSheetChanged);
    item(QStringLiteral("Meeting Actions…")).trigger();
    item(QStringLiteral("Meeting Actions…")).trigger();
    EXPECT_TRUE(model().meetingSheet());
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(Menus, SearchAllConversationsDropsTheScopeAndRestartsTheSearch) {
    // The search starts out open, limited to one conversation and with a result selected.
    // Visibility alone would therefore prove nothing; the cleared scope and the cleared result
    // show that the search began anew.
    model().setSearchSpace(QStringLiteral("spaces/A"));
    model().setSearchVisible(true);
    model().setSelectedSearchMessage(message(QStringLiteral("spaces/A/messages/1")));
    item(QStringLiteral("Search All Conversations…")).trigger();
    EXPECT_FALSE(model().searchSpace().has_value());
    EXPECT_TRUE(model().searchVisible());
    EXPECT_FALSE(model().selectedSearchMessage().has_value());
}

TEST_F(Menus, ItemsWhoseViewOrOperationIsMissingStayDisabled) {
    // The labels hold a non-ASCII ellipsis, hence fromUtf8 for the lookup. The loop prints the
    // label with a failure, since the line number is the same for each of them.
    for (const char *label : {"Attach File…", "Previous Unread", "Next Unread", "Refresh", "Settings…"})
        EXPECT_FALSE(item(QString::fromUtf8(label)).isEnabled()) << label;
    // There is no account in this test, so these items have to be available while signed out as
    // well.
    for (const char *label : {"Jump to Conversation…", "Search Conversation…", "Search All Conversations…", "Open a Meeting…",
                              "Check for Updates…", "Quit"})
        EXPECT_TRUE(item(QString::fromUtf8(label)).isEnabled()) << label;
}

TEST_F(Menus, CtrlKReachesThePaletteEvenFromATextField) {
    signIn();
    application->showMainWindow();
    auto *field = new QLineEdit(application->content().detailColumn());
    field->show();
    application->mainWindow().activateWindow();
    // Keyboard focus and window shortcuts depend on the active window, so the key press has to
    // wait for the activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&application->mainWindow()));
    field->setFocus();
    field->setText(QStringLiteral("draft text"));
    // A QLineEdit can itself take Ctrl+K as "delete to the end of the line". With the cursor at 0
    // that would remove the whole draft, so the unchanged text below shows that the shortcut won.
    field->setCursorPosition(0);
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(model().palette());
    EXPECT_EQ(field->text(), QStringLiteral("draft text"));
}

TEST_F(Menus, CtrlQQuitsFromAnyWindowOfTheApplication) {
    application->showMainWindow();
    // A bare top-level widget with no parent and no menu bar: the key can reach the quit command
    // only if the shortcut holds for the whole application.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QTest::keyClick(&other, Qt::Key_Q, Qt::ControlModifier);
    runPendingEvents();
    EXPECT_EQ(terminations, 1);

    // A sheet blocks the main window's shortcuts; Ctrl+Q still quits, once.
    model().setMeetingSheet(true);
    QDialog *sheet = application->sheets().meetingSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    // The key goes where a user's would: to the focused widget inside the sheet, or to the sheet
    // itself if nothing has focus. The counter already stands at 1, so 2 means exactly one more
    // quit.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Q, Qt::ControlModifier);
    runPendingEvents();
    EXPECT_EQ(terminations, 2);
}

TEST_F(Menus, TheEditMenuActsOnTheFocusedText) {
    application->showMainWindow();
    QMenu *edit = nullptr;
    for (QAction *menu : application->mainWindow().menuBar()->actions()) {
        if (menu->text() == QStringLiteral("&Edit"))
            edit = menu->menu();
    }
    ASSERT_TRUE(edit);
    QStringList labels;
    for (QAction *action : edit->actions()) {
        if (!action->isSeparator())
            labels.append(action->text());
    }
    EXPECT_EQ(labels, (QStringList{"Undo", "Redo", "Cut", "Copy", "Paste", "Select All"}));
    // Emits aboutToShow before each lookup, as opening the menu would, so that items refreshed on
    // that signal are up to date for the focused text. Without it a test would read the state left
    // by an earlier step. Gives null for an unknown label.
    const auto editItem = [edit](const QString &label) {
        Q_EMIT edit->aboutToShow();
        for (QAction *action : edit->actions()) {
            if (action->text() == label)
                return action;
        }
        return static_cast<QAction *>(nullptr);
    };

    auto *field = new QLineEdit(application->content().detailColumn());
    field->show();
    application->mainWindow().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&application->mainWindow()));
    field->setFocus();
    // The field has focus but is empty, so there is no selection to copy.
    EXPECT_FALSE(editItem(QStringLiteral("Copy"))->isEnabled());
    QTest::keyClicks(field, QStringLiteral("words"));
    ASSERT_TRUE(editItem(QStringLiteral("Select All"))->isEnabled());
    editItem(QStringLiteral("Select All"))->trigger();
    ASSERT_TRUE(editItem(QStringLiteral("Cut"))->isEnabled());
    // Cutting the selected "words" empties the field and fills the clipboard. Two pastes then give
    // "wordswords", and one undo takes back just the second paste, leaving "words".
    editItem(QStringLiteral("Cut"))->trigger();
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("words"));
    editItem(QStringLiteral("Paste"))->trigger();
    editItem(QStringLiteral("Paste"))->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("wordswords"));
    ASSERT_TRUE(editItem(QStringLiteral("Undo"))->isEnabled());
    editItem(QStringLiteral("Undo"))->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("words"));

    // Without text in focus there is nothing to act on.
    field->setReadOnly(true);
    // The field keeps its focus and its text here. What disables the two items is that both would
    // change text that is now read-only.
    EXPECT_FALSE(editItem(QStringLiteral("Paste"))->isEnabled());
    EXPECT_FALSE(editItem(QStringLiteral("Cut"))->isEnabled());
}

} // namespace
} // namespace orvane::shelltest
