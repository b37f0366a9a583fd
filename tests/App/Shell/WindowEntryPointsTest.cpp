/*
 * Tries the listed ways of opening a window, from the menus, sidebar, header, command palette and
 * composer, and checks that each works exactly when the shell has a view for that window. A test
 * picks the views and calls start; expectEveryEntryFollowsTheViews then uses the entries one after
 * another, compares the result with views.windows(), looks for the window on screen and resets the
 * model before the next. The entries share one application, so that reset is what keeps them
 * independent. Further tests cover the update alert and flags set directly on the model.
 */
#include "ShellTestSupport.h"

#include "App/Composer/ComposerSuggestions.h"
#include "App/Composer/ComposerTextView.h"
#include "App/Palette/CommandPalette.h"
#include "App/Search/SearchView.h"
#include "App/Shell/MenuCommands.h"
#include "App/Shell/ModelSheets.h"
#include "App/Shell/PaletteOverlay.h"
#include "App/Shell/SettingsScene.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QMessageBox>
#include <QTest>

#include <functional>

namespace orvane::shelltest {
namespace {

// Every way into a window, used as a user would, in the shell that the views of this build make
// and in one where every window exists: each either opens its window or is disabled or absent,
// and no flag is ever left set with nothing shown.
class WindowEntryPoints : public ShellTest {
protected:
    struct EntryPoint {
        const char *name;
        // None: the settings window, which is no flag of the model.
        std::optional<AppWindow> window;
        // Uses the entry; false when it is disabled or absent.
        std::function<bool(WindowEntryPoints &)> use;
    };

    // Views and openSearch are set before makeApplication, which passes them on. openSearch is the
    // one operation given here, sent straight to the model so that the search entries can set its
    // flag. The account and the selected conversation come before the window is shown, since the
    // header and composer entries act on an open conversation.
    void start(ShellViews chosen) {
        views = std::move(chosen);
        operations.openSearch = [this](bool allConversations) { model().openSearch(allConversations); };
        makeApplication();
        signIn();
        model().setConversations({conversation(QStringLiteral("spaces/A"))});
        model().setSelectedID(QStringLiteral("spaces/A"));
        application->showMainWindow();
        runPendingEvents();
    }

    QWidget &window() { return application->mainWindow(); }

    // An absent action and a disabled one both give false, so callers need not tell them apart.
    // Labels must match in full, with the one-character ellipsis.
    bool menu(const QString &label) {
        QAction *action = application->menus().action(label);
        if (!action || !action->isEnabled())
            return false;
        action->trigger();
        return true;
    }

    bool button(const QString &accessibleName) {
        // Hidden buttons of the same name are passed over. The first visible one decides, so a
        // disabled one ends the search with false.
        for (QAbstractButton *candidate : window().findChildren<QAbstractButton *>()) {
            if (candidate->accessibleName() != accessibleName || !candidate->isVisible())
                continue;
            if (!candidate->isEnabled())
                return false;
            QTest::mouseClick(candidate, Qt::LeftButton);
            return true;
        }
        return false;
    }

    bool paletteAction(const QString &title) {
        // findChild also returns hidden widgets, so the palette need not be open, but a view for
        // it has to exist. Running the action directly leaves out the typing and picking.
        auto *palette = window().findChild<CommandPalette *>();
        for (const CommandPaletteAction &action : palette->matchingActions()) {
            if (action.title == title) {
                palette->run(action);
                return true;
            }
        }
        return false;
    }

    // Typed into the composer: a command it does not list is taken as no command at all.
    bool slashCommand(const QString &command) {
        auto *editor = window().findChild<ComposerTextView *>();
        editor->setFocus();
        QTest::keyClicks(editor, command);
        runPendingEvents();
        // The suggestions are read before sending, because a command that runs empties the draft
        // they were made for.
        bool listed = false;
        for (const ComposerSuggestion &suggestion : editor->suggestions->items())
            listed = listed || suggestion.title == command;
        QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
        runPendingEvents();
        // A command that ran leaves an empty draft; one that did not leaves its text there. The
        // expectation holds both ways: a listed command must run, and an unlisted one must not.
        const bool ran = model().draftText().isEmpty();
        EXPECT_EQ(listed, ran) << command.toStdString();
        return ran;
    }

    bool shows(AppWindow window) {
        const auto visible = [](QWidget *widget) { return widget && widget->isVisible(); };
        switch (window) {
        case AppWindow::commandPalette:
            return visible(application->content().paletteOverlay());
        case AppWindow::search:
            // The working area alone is not enough, as it could be switched to search with nothing
            // in it. The widget is either the real SearchView or the label named "search" that a
            // test puts in its place. `this->` is needed because the parameter hides window().
            return application->content().currentWorkingArea() == ContentView::WorkingArea::search &&
                   (visible(this->window().findChild<SearchView *>()) ||
                    visible(this->window().findChild<QWidget *>(QStringLiteral("search"))));
        case AppWindow::meetingSheet:
            return visible(application->sheets().meetingSheet());
        case AppWindow::joinSheet:
            return visible(application->sheets().joinMeetingSheet());
        case AppWindow::newDMSheet:
            return visible(application->sheets().newDMSheet());
        }
        return false;
    }

    bool showsSettings() {
        // The scene and its window are each tested for null, so a shell without settings reads as
        // not showing them.
        SettingsScene *scene = application->settingsScene();
        return scene && scene->window() && scene->window()->isVisible();
    }

    void expectNoFlagWithoutItsWindow(const char *after) {
        const std::pair<bool, AppWindow> flags[] = {{model().palette(), AppWindow::commandPalette},
                                                   {model().searchVisible(), AppWindow::search},
                                                   {model().meetingSheet(), AppWindow::meetingSheet},
                                                   {model().joinSheet(), AppWindow::joinSheet},
                                                   {model().newDMSheet(), AppWindow::newDMSheet}};
        // Reads as: a flag that is set implies a visible window. With searchVisible true and the
        // timeline still alone, shows() is false and this fails; a flag that is not set passes
        // whatever is on screen.
        for (const auto &[set, window] : flags)
            EXPECT_TRUE(!set || shows(window)) << "a flag stays set with nothing shown after " << after;
    }

    void closeEverything() {
        model().setPalette(false);
        model().setSearchVisible(false);
        model().setMeetingSheet(false);
        model().setJoinSheet(false);
        model().setNewDMSheet(false);
        // An unlisted slash command is left standing in the draft, and the next composer entry
        // would type after it.
        model().setDraftText(QString());
        model().setIssue(std::nullopt);
        // Settings has no flag in the model to clear, so its window is closed directly.
        if (application->settingsScene() && application->settingsScene()->window())
            application->settingsScene()->window()->close();
        runPendingEvents();
    }

    void expectEveryEntryFollowsTheViews() {
        // What to expect comes from the chosen views and not from a fixed table: an entry has to
        // be live exactly when its window's flag is set here or, for settings, when the factory is
        // not null.
        const AppWindows windows = views.windows();
        const std::vector<EntryPoint> entries{
            {"menu Jump to Conversation", AppWindow::commandPalette,
             [](auto &test) { return test.menu(QStringLiteral("Jump to Conversation…")); }},
            {"sidebar Jump to", AppWindow::commandPalette,
             [](auto &test) { return test.button(QStringLiteral("Jump to…")); }},
            {"menu New Direct Message", AppWindow::newDMSheet,
             [](auto &test) { return test.menu(QStringLiteral("New Direct Message…")); }},
            {"menu Search Conversation", AppWindow::search,
             [](auto &test) { return test.menu(QStringLiteral("Search Conversation…")); }},
            {"menu Search All Conversations", AppWindow::search,
             [](auto &test) { return test.menu(QStringLiteral("Search All Conversations…")); }},
            {"menu Meeting Actions", AppWindow::meetingSheet,
             [](auto &test) { return test.menu(QStringLiteral("Meeting Actions…")); }},
            {"menu Open a Meeting", AppWindow::joinSheet,
             [](auto &test) { return test.menu(QStringLiteral("Open a Meeting…")); }},
            {"sidebar compose button", AppWindow::newDMSheet,
             [](auto &test) { return test.button(QStringLiteral("New conversation")); }},
            {"header meeting button", AppWindow::meetingSheet,
             [](auto &test) { return test.button(QStringLiteral("Meeting actions")); }},
            {"header search button", AppWindow::search,
             [](auto &test) { return test.button(QStringLiteral("Search this conversation")); }},
            {"palette Search all conversations", AppWindow::search,
             [](auto &test) { return test.paletteAction(QStringLiteral("Search all conversations")); }},
            {"palette New conversation", AppWindow::newDMSheet,
             [](auto &test) { return test.paletteAction(QStringLiteral("New conversation")); }},
            {"palette Meeting actions", AppWindow::meetingSheet,
             [](auto &test) { return test.paletteAction(QStringLiteral("Meeting actions")); }},
            {"palette Open a meeting", AppWindow::joinSheet,
             [](auto &test) { return test.paletteAction(QStringLiteral("Open a meeting")); }},
            {"composer /search", AppWindow::search, [](auto &test) { return test.slashCommand(QStringLiteral("/search")); }},
            {"composer /new", AppWindow::newDMSheet, [](auto &test) { return test.slashCommand(QStringLiteral("/new")); }},
            {"composer /meet", AppWindow::meetingSheet, [](auto &test) { return test.slashCommand(QStringLiteral("/meet")); }},
            {"menu Settings", std::nullopt, [](auto &test) { return test.menu(QStringLiteral("Settings…")); }},
            {"sidebar Settings", std::nullopt, [](auto &test) { return test.button(QStringLiteral("Settings")); }},
        };
        for (const EntryPoint &entry : entries) {
            SCOPED_TRACE(entry.name);
            // The result is checked twice: a live entry without a view fails the first comparison,
            // and a live entry that opens nothing fails the second. A dead entry must also leave
            // its window closed.
            const bool live = entry.use(*this);
            runPendingEvents();
            EXPECT_EQ(live, entry.window ? windows.testFlag(*entry.window) : bool(views.settings));
            EXPECT_EQ(entry.window ? shows(*entry.window) : showsSettings(), live);
            expectNoFlagWithoutItsWindow(entry.name);
            closeEverything();
            // Nothing is left blocking the composer.
            EXPECT_TRUE(window().findChild<ComposerTextView *>()->canFocus());
        }
    }
};

TEST_F(WindowEntryPoints, InThisBuildEachOpensItsWindowOrIsDisabled) {
    start(ShellViews::standard());
    expectEveryEntryFollowsTheViews();
}

TEST_F(WindowEntryPoints, WithEveryWindowEachOpensIt) {
    // Four views are replaced by plain labels, so that these windows exist whatever the standard
    // shell has; the palette and settings stay standard. The search label must be named "search",
    // the name shows() looks up.
    ShellViews every = ShellViews::standard();
    every.search = named(QStringLiteral("search"));
    every.meetingSheet = named(QStringLiteral("meeting"));
    every.joinMeetingSheet = named(QStringLiteral("join"));
    every.newDMSheet = named(QStringLiteral("new-conversation"));
    start(every);
    expectEveryEntryFollowsTheViews();
}

// A build that does not update itself, as every source build, sends the user to the download page.
TEST_F(WindowEntryPoints, CheckForUpdatesShowsTheDownloadPageInABuildThatCannotUpdateItself) {
    start(ShellViews::standard());
    ASSERT_TRUE(menu(QStringLiteral("Check for Updates…")));
    QPointer<QMessageBox> alert;
    // The alert may appear some time after the action, so the lookup is repeated. QPointer turns
    // null if the box is deleted on closing, which lets the later wait accept a hidden box or a
    // deleted one.
    ASSERT_TRUE(waitUntil([&] { return (alert = window().findChild<QMessageBox *>()) && alert->isVisible(); }));
    EXPECT_EQ(alert->text(), QStringLiteral("This build doesn't update itself. Download the latest Velquor from ") +
                                 Updater::defaultDownloadPage() + u'.');
    QTest::keyClick(alert, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !alert || !alert->isVisible(); }));
    expectNoFlagWithoutItsWindow("Check for Updates");
}

TEST_F(WindowEntryPoints, WithoutASettingsViewItsWaysInAreDisabled) {
    ShellViews noSettings = ShellViews::standard();
    // A null factory makes views.settings false, so the shared check now expects both settings
    // entries to be dead and the others to work as before.
    noSettings.settings = nullptr;
    start(noSettings);
    expectEveryEntryFollowsTheViews();
}

TEST_F(WindowEntryPoints, AFlagSetForAWindowThatCannotShowGoesBackAtOnce) {
    ShellViews none = ShellViews::standard();
    none.commandPalette = nullptr;
    none.search = nullptr;
    none.meetingSheet = nullptr;
    none.joinMeetingSheet = nullptr;
    none.newDMSheet = nullptr;
    start(none);
    // The setters are called directly, past the disabled entries. No events run before the check,
    // so the flags have to go back within the calls themselves.
    model().setPalette(true);
    model().setSearchVisible(true);
    model().setMeetingSheet(true);
    model().setJoinSheet(true);
    model().setNewDMSheet(true);
    EXPECT_FALSE(model().palette() || model().searchVisible() || model().meetingSheet() || model().joinSheet() ||
                 model().newDMSheet());
    EXPECT_EQ(application->content().currentWorkingArea(), ContentView::WorkingArea::timelineAlone);
}

} // namespace
} // namespace orvane::shelltest
