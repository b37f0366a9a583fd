/*
 * Opens the settings window from the menu over a signed-in main window, closes it from the
 * keyboard, and checks that the composer has the focus again. Keys are sent to the window that
 * holds the keyboard at that moment, so a test waits for a window or pop-up to appear before
 * pressing anything. Both tests end in expectBackInTheComposer(), which covers the focused widget
 * as well as the active window.
 */
#include "ShellTestSupport.h"

#include "App/Composer/ComposerTextView.h"
#include "App/Shell/MenuCommands.h"
#include "App/Shell/SettingsScene.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QTest>

namespace orvane::shelltest {
namespace {

// The settings window over a signed-in main window showing a conversation, opened from the menu
// and used from the keyboard alone.
class SettingsSceneKeys : public ShellTest {
protected:
    void SetUp() override {
        views = ShellViews::standard();
        makeApplication();
        signIn();
        model().setConversations({conversation(QStringLiteral("spaces/A"))});
        model().setSelectedID(QStringLiteral("spaces/A"));
        application->showMainWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&application->mainWindow()));
        runPendingEvents();
    }

    QWidget &openSettings() {
        // Waits for activation before returning, because press() sends its key to the focus window
        // and would otherwise still reach the main window.
        application->menus().action(QStringLiteral("Settings…"))->trigger();
        QWidget *settings = application->settingsScene()->window();
        EXPECT_TRUE(settings && QTest::qWaitForWindowActive(settings));
        return *settings;
    }
    // Typed as the desktop delivers keys: to the window that has the keyboard, an open pop-up's
    // while there is one.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWindow *focused = QGuiApplication::focusWindow();
        ASSERT_TRUE(focused);
        QTest::keyClick(focused, key, modifiers);
        runPendingEvents();
    }
    void expectBackInTheComposer() {
        QWidget *composer = application->mainWindow().findChild<ComposerTextView *>();
        ASSERT_TRUE(composer);
        // Waited for, since activation passes between windows through events and may come after
        // the settings window has been hidden.
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == composer; }))
            << "focus: " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
        EXPECT_TRUE(application->mainWindow().isActiveWindow());
    }
};

TEST_F(SettingsSceneKeys, CtrlWAndEscapeCloseItAndTheComposerHasTheKeyboard) {
    struct Case {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {{"Ctrl+W", Qt::Key_W, Qt::ControlModifier}, {"Escape", Qt::Key_Escape, Qt::NoModifier}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget &settings = openSettings();
        // On a control that has no use for the key.
        settings.findChild<QCheckBox *>(QStringLiteral("settings-send-return"))->setFocus();
        press(c.key, c.modifiers);
        EXPECT_FALSE(settings.isVisible());
        expectBackInTheComposer();
    }
}

TEST_F(SettingsSceneKeys, AnOpenListKeepsItsEscape) {
    QWidget &settings = openSettings();
    auto *appearance = settings.findChild<QComboBox *>(QStringLiteral("settings-appearance"));
    ASSERT_TRUE(appearance);
    appearance->setFocus();
    appearance->showPopup();
    // The list of a combo box opens in a window of its own. Pressed before that window is up,
    // Escape could go to the settings window and close it instead of the list.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(appearance->view()->window()));

    press(Qt::Key_Escape);
    EXPECT_FALSE(appearance->view()->isVisible()) << "the list closes";
    EXPECT_TRUE(settings.isVisible()) << "the window stays";

    // The same key again, now with no list open, must close the window: the list took one Escape
    // and left the next to the window.
    press(Qt::Key_Escape);
    EXPECT_FALSE(settings.isVisible());
    expectBackInTheComposer();
}

} // namespace
} // namespace orvane::shelltest
