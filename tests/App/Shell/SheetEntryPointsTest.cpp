/*
 * Opens the three sheets of the demo workspace by menu, sidebar, header, palette and composer
 * command, and closes them again with their own buttons. One loop runs through the entries in the
 * same window: it opens a sheet, checks that the right dialog is shown, closes it, waits until the
 * dialog is destroyed, and types a word that must land in the composer. The draft is emptied at
 * the end of a pass, because the next one compares it exactly.
 */
#include "App/Composer/ComposerTextView.h"
#include "App/Composer/ComposerView.h"
#include "App/Meetings/JoinMeetingSheetView.h"
#include "App/Meetings/MeetingSheetView.h"
#include "App/Meetings/NewDMSheetView.h"
#include "App/Palette/CommandPalette.h"
#include "App/Palette/PaletteSearchField.h"
#include "App/Shell/MenuCommands.h"
#include "App/Shell/ModelSheets.h"
#include "App/Shell/WelcomeView.h"
#include "App/Sidebar/SidebarView.h"
#include "App/Composer/ComposerSymbolButton.h"
#include "App/Timeline/TimelineView.h"

#include "App/Shell/ShellTestSupport.h"

#include <QAction>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace orvane::shelltest {
namespace {

// The demo workspace in the application's own window, with its standard views.
class SheetEntryPoints : public ShellTest {
protected:
    void SetUp() override {
        useModelOperations = true;
        views = ShellViews::standard();
        makeApplication();
        application->showMainWindow();
        // The model has to be idle before the demo button is clicked, and idle again with a
        // conversation selected before the timeline and its composer are looked up.
        ASSERT_TRUE(waitUntil([&] { return !model().busy(); }));
        QTest::mouseClick(application->content().welcomeView()->demoButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return model().selectedID().has_value() && !model().busy(); }));
        runPendingEvents();
        timeline = application->mainWindow().findChild<TimelineView *>();
        ASSERT_NE(timeline, nullptr);
        ASSERT_NE(timeline->composer(), nullptr);
    }
    // Goes through the timeline at each call and keeps no pointer to the editor. It relies on
    // SetUp() having found the timeline and its composer.
    ComposerTextView &editor() const { return timeline->composer()->editor(); }
    // Takes the item's full label, ellipsis included, and triggers the action itself without
    // opening the menu.
    void runMenu(const QString &label) {
        QAction *action = application->menus().action(label);
        ASSERT_NE(action, nullptr) << label.toStdString();
        EXPECT_TRUE(action->isEnabled()) << label.toStdString();
        action->trigger();
    }
    // Opens the palette through its menu item, so the palette entries depend on that item working
    // too. The '>' put before the title asks for an action: "New conversation" is typed as ">New
    // conversation".
    void runPaletteAction(const QString &title) {
        runMenu(QStringLiteral("Jump to Conversation…"));
        auto *palette = application->mainWindow().findChild<CommandPalette *>();
        ASSERT_TRUE(palette && model().palette());
        QTest::keyClicks(palette->field(), u'>' + title);
        QTest::keyClick(palette->field(), Qt::Key_Return);
    }
    // Typed key by key and submitted with Ctrl+Return, so the command passes through the editor's
    // own key handling. The editor takes the focus first, as it would for a user.
    void runComposerCommand(const QString &command) {
        editor().setFocus();
        QTest::keyClicks(&editor(), command);
        QTest::keyClick(&editor(), Qt::Key_Return, Qt::ControlModifier);
    }

    // Found at the end of SetUp() and owned by the main window, not by the fixture.
    TimelineView *timeline = nullptr;
};

TEST_F(SheetEntryPoints, EveryWayInShowsItsSheetAndClosingGivesTheComposerBack) {
    enum Sheet { newConversation, meeting, join };
    struct Entry {
        const char *name;
        std::function<void()> open;
        Sheet sheet;
    };
    // New conversation and meeting can be reached in four ways each, joining a meeting in two. The
    // sheet given last in an entry decides which dialog is looked for and which button closes it.
    const Entry entries[] = {
        {"menu New Direct Message", [&] { runMenu(QStringLiteral("New Direct Message…")); }, newConversation},
        {"menu Meeting Actions", [&] { runMenu(QStringLiteral("Meeting Actions…")); }, meeting},
        {"menu Open a Meeting", [&] { runMenu(QStringLiteral("Open a Meeting…")); }, join},
        {"sidebar compose button",
         [&] {
             QTest::mouseClick(application->mainWindow().findChild<SidebarView *>()->newConversationButton(),
                               Qt::LeftButton);
         },
         newConversation},
        {"header meeting button", [&] { QTest::mouseClick(&timeline->meetingButton(), Qt::LeftButton); }, meeting},
        {"palette New conversation", [&] { runPaletteAction(QStringLiteral("New conversation")); }, newConversation},
        {"palette Meeting actions", [&] { runPaletteAction(QStringLiteral("Meeting actions")); }, meeting},
        {"palette Open a meeting", [&] { runPaletteAction(QStringLiteral("Open a meeting")); }, join},
        {"composer /new", [&] { runComposerCommand(QStringLiteral("/new")); }, newConversation},
        {"composer /meet", [&] { runComposerCommand(QStringLiteral("/meet")); }, meeting},
    };
    for (const Entry &entry : entries) {
        SCOPED_TRACE(entry.name);
        entry.open();
        runPendingEvents();
        // A QPointer turns null when its dialog is destroyed, and the wait after the switch relies
        // on that.
        QPointer<QDialog> dialog;
        // Asks for the one dialog the entry names, so a way in that opened another sheet fails
        // here even though some dialog is showing.
        switch (entry.sheet) {
        case newConversation:
            dialog = application->sheets().newDMSheet();
            ASSERT_TRUE(dialog && dialog->isVisible());
            ASSERT_NE(dialog->findChild<NewDMSheetView *>(), nullptr);
            QTest::mouseClick(dialog->findChild<NewDMSheetView *>()->cancelButton(), Qt::LeftButton);
            break;
        case meeting:
            dialog = application->sheets().meetingSheet();
            ASSERT_TRUE(dialog && dialog->isVisible());
            ASSERT_NE(dialog->findChild<MeetingSheetView *>(), nullptr);
            QTest::mouseClick(dialog->findChild<MeetingSheetView *>()->closeButton(), Qt::LeftButton);
            break;
        case join:
            dialog = application->sheets().joinMeetingSheet();
            ASSERT_TRUE(dialog && dialog->isVisible());
            ASSERT_NE(dialog->findChild<JoinMeetingSheetView *>(), nullptr);
            QTest::mouseClick(dialog->findChild<JoinMeetingSheetView *>()->cancelButton(), Qt::LeftButton);
            break;
        }
        // Checked straight after the click, before the dialog is gone: the model's flags fall as
        // part of closing, while the dialog is destroyed later.
        EXPECT_FALSE(model().newDMSheet() || model().meetingSheet() || model().joinSheet());
        ASSERT_TRUE(waitUntil([&] { return !dialog; }));
        // The offscreen platform has no window manager to give the window back its activation.
        application->mainWindow().activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &editor(); }));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("back"));
        // An exact match also shows that a composer command such as "/new" left nothing of itself
        // in the draft.
        EXPECT_EQ(model().draftText(), QStringLiteral("back"));
        // Without this the next pass would find "backback".
        model().setDraftText(QString());
        runPendingEvents();
    }
}

} // namespace
} // namespace orvane::shelltest
