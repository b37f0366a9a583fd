/*
 * Drives the welcome view inside the real main window and checks what its buttons start and how it
 * shows the model's busy and issue states. The first fixture swaps in sign-in and demo coroutines
 * that merely count their calls, so the view is tested apart from the work behind it. The second
 * runs the model's own operations and follows a click on the demo button through to the loaded
 * workspace.
 */
#include "ShellTestSupport.h"

#include "App/Shell/WelcomeView.h"
#include "support/Screenshot.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace orvane::shelltest {
namespace {

class Welcome : public ShellTest {
protected:
    // The stubs must be in place before makeApplication: the application gets its operations from
    // a factory that copies `operations` when called, so a later change here would not reach a
    // copy already made.
    void SetUp() override {
        operations.signIn = [this]() -> QCoro::Task<void> {
            ++signIns;
            co_return;
        };
        operations.startDemo = [this]() -> QCoro::Task<void> {
            ++demoStarts;
            co_return;
        };
        makeApplication();
        application->showMainWindow();
        runPendingEvents();
    }
    WelcomeView &welcome() { return *application->content().welcomeView(); }

    int signIns = 0;
    int demoStarts = 0;
};

TEST_F(Welcome, BusyAndIssueStatesOfTheConnectPane) {
    struct Case {
        bool busy;
        std::optional<QString> issue;
        const char *screenshot;
    };
    const Case cases[] = {
        {false, std::nullopt, "shell-welcome-idle"},
        {true, std::nullopt, "shell-welcome-busy"},
        {true, QStringLiteral("Sign-in was cancelled."), "shell-welcome-busy-issue"},
        {false, QStringLiteral("Sign-in was cancelled."), "shell-welcome-issue"},
    };
    // One window goes through the four cases in turn, so each also tests the change from the last.
    // No events are run before the checks: the view has to follow setBusy and setIssue at once.
    for (const Case &c : cases) {
        model().setBusy(c.busy);
        model().setIssue(c.issue);
        EXPECT_EQ(welcome().connectButton()->isEnabled(), !c.busy) << c.screenshot;
        EXPECT_EQ(welcome().connectButton()->text(),
                  c.busy ? QStringLiteral("Connecting…") : QStringLiteral("Connect Google account"))
            << c.screenshot;
        EXPECT_EQ(welcome().cancelButton()->isVisible(), c.busy) << c.screenshot;
        EXPECT_EQ(welcome().demoButton()->isEnabled(), !c.busy) << c.screenshot;
        EXPECT_EQ(welcome().issueLabel()->isVisible(), c.issue.has_value()) << c.screenshot;
        if (c.issue) {
            EXPECT_EQ(welcome().issueLabel()->text(), *c.issue);
            EXPECT_LT(welcome().issueLabel()->y(), welcome().connectButton()->y());
        }
        saveScreenshot(application->mainWindow(), QString::fromLatin1(c.screenshot));
    }
}

TEST_F(Welcome, TheButtonsStartSignInAndTheDemoWithoutWaiting) {
    QTest::mouseClick(welcome().connectButton(), Qt::LeftButton);
    QTest::mouseClick(welcome().demoButton(), Qt::LeftButton);
    EXPECT_EQ(signIns, 1);
    EXPECT_EQ(demoStarts, 1);
    // Busy disables the connect button and a disabled button ignores the click, so the count stays
    // at 1.
    model().setBusy(true);
    QTest::mouseClick(welcome().connectButton(), Qt::LeftButton);
    EXPECT_EQ(signIns, 1);
}

TEST_F(Welcome, ALongIssueWrapsInsideTheNarrowConnectPane) {
    // The 400 letters become 20 matches of 20, each replaced by two words: 200 characters with
    // spaces to wrap at.
    model().setIssue(QString(400, u'x').replace(QRegularExpression(QStringLiteral("x{20}")), QStringLiteral("word word ")));
    runPendingEvents();
    EXPECT_LE(welcome().connectPane()->width(), WelcomeView::kConnectPaneMaximumWidth);
    EXPECT_GT(welcome().width() - welcome().connectPane()->width(), welcome().connectPane()->width());
}

} // namespace
} // namespace orvane::shelltest

namespace orvane::shelltest {
namespace {

class DemoWindow : public ShellTest {};

TEST_F(DemoWindow, TheDemoButtonOpensTheDemoWorkspaceInTheWindow) {
    useModelOperations = true;
    makeApplication();
    // The real operations of the model, as the application has them.
    const ModelOperations &real = application->operations();
    ASSERT_TRUE(real.startDemo);
    application->showMainWindow();
    // The demo button is disabled while the model is busy, so a click before this wait ends would
    // be lost.
    ASSERT_TRUE(waitUntil([&] { return !model().busy(); }));
    ASSERT_TRUE(application->content().showsWelcome());
    QTest::mouseClick(application->content().welcomeView()->demoButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return model().account().has_value() && !model().conversations().isEmpty(); }));
    runPendingEvents();
    EXPECT_FALSE(application->content().showsWelcome());
    EXPECT_EQ(application->content().currentWorkingArea(), ContentView::WorkingArea::timelineAlone);
    saveScreenshot(application->mainWindow(), QStringLiteral("shell-demo-workspace"));
}

} // namespace
} // namespace orvane::shelltest
