/*
 * Opens the demo conversation in the full window and checks first the timeline with its composer,
 * then the thread pane. The thread is opened through the model on the last timeline message, and
 * the views are looked up in the window's widget tree. The second half depends on the first,
 * because it needs a filled timeline to take that message from.
 */
#include "App/Composer/ComposerView.h"
#include "App/Shell/ShellViews.h"
#include "App/Shell/WelcomeView.h"
#include "App/Timeline/NativeTimelineTableView.h"
#include "App/Timeline/ThreadPane.h"
#include "App/Timeline/ThreadReplyTable.h"
#include "App/Timeline/TimelineMessagesView.h"
#include "App/Timeline/TimelineView.h"

#include "App/Shell/ShellTestSupport.h"
#include "support/Screenshot.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane::shelltest {
namespace {

class DemoConversation : public ShellTest {};

TEST_F(DemoConversation, TheWindowShowsTheSelectedConversationItsComposerAndAnOpenThread) {
    // Stops the test if the helper failed, since the steps below need a selected conversation with
    // rows.
    ASSERT_NO_FATAL_FAILURE(openDemoConversation());

    auto *timeline = application->mainWindow().findChild<TimelineView *>();
    ASSERT_NE(timeline, nullptr);
    EXPECT_TRUE(timeline->isVisible());
    EXPECT_FALSE(timeline->showsEmptyState());
    EXPECT_GT(timeline->messagesView().table().numberOfRows(), 0);
    ASSERT_NE(timeline->composer(), nullptr);
    EXPECT_TRUE(timeline->composer()->isVisible());
    saveScreenshot(application->mainWindow(), QStringLiteral("shell-demo-conversation"));

    runTask(model().openThread(model().timeline().rows().last().message));
    ASSERT_TRUE(waitUntil([&] { return model().thread().has_value(); }));
    runPendingEvents();
    auto *pane = application->mainWindow().findChild<ThreadPane *>();
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_FALSE(pane->list().messages().isEmpty());
    // Rows count from 0, so with three messages this asks for row 2, the last one.
    EXPECT_NE(pane->list().rowWidget(int(pane->list().messages().size()) - 1), nullptr);
    EXPECT_NE(pane->composer(), nullptr);
    // The composer belongs to one pane at a time: while the thread is open, the timeline has none.
    EXPECT_EQ(timeline->composer(), nullptr);
    saveScreenshot(application->mainWindow(), QStringLiteral("shell-demo-thread"));
    // The demo's seeding stores the other conversations behind the window; it ends with the test.
    ASSERT_TRUE(waitUntil([&] { return !model().busy(); }));
}

} // namespace
} // namespace orvane::shelltest
