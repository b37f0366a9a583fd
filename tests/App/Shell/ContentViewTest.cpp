/*
 * Tests how the main content picks its working area and reacts to the model. The first two tests
 * call static functions of ContentView without a window. The others use a fixture with named
 * placeholder views, drive the model or send clicks and keys, and read the result from the widgets
 * or from the badge counts and geometry lines the fixture records. Tests that need a working area
 * sign in before showing the window, because the welcome page stands there otherwise.
 */
#include "ShellTestSupport.h"

#include "App/Shell/IssueBanner.h"
#include "App/Shell/PaletteOverlay.h"
#include "App/Shell/StatusBar.h"
#include "support/Screenshot.h"

#include <QAction>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

namespace orvane::shelltest {
namespace {

using Area = ContentView::WorkingArea;

TEST(ContentViewLayout, WorkingAreaFollowsSearchThreadAndWidth) {
    struct Case {
        bool search;
        bool thread;
        int width;
        Area expected;
    };
    // The thread stands beside the timeline from a width of 1000 and replaces it at 999. Search
    // wins over an open thread even at 1400, where both panes would fit.
    const Case cases[] = {
        {false, false, 800, Area::timelineAlone},   {false, true, 999, Area::threadAlone},
        {false, true, 1000, Area::timelineAndThread}, {true, true, 1400, Area::search},
        {true, false, 800, Area::search},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ContentView::workingArea(c.search, c.thread, c.width), c.expected) << c.width;
}

TEST(ContentViewLayout, GeometryLinesUseShortestNumbersWithAFractionalPart) {
    EXPECT_EQ(ContentView::geometryLine(QStringLiteral("content-appear"), QSizeF(1120, 760), QRectF(0, 0, 1120, 760),
                                        QMarginsF()),
              QStringLiteral("phase=content-appear size=(1120.0, 760.0) global=(0.0, 0.0, 1120.0, 760.0) "
                             "safe=EdgeInsets(top: 0.0, leading: 0.0, bottom: 0.0, trailing: 0.0)"));
    // QMarginsF takes left, top, right, bottom, while the line prints top, leading, bottom,
    // trailing, so 1, 2, 3, 4 comes out as 2, 1, 4, 3. Four different values make a swapped pair
    // show. Whole numbers keep a ".0", and 0.1 must not turn into a longer expansion.
    EXPECT_EQ(ContentView::geometryLine(QStringLiteral("x"), QSizeF(0.5, 0.1), QRectF(-2, 33.25, 0.5, 0.1),
                                        QMarginsF(1, 2, 3, 4)),
              QStringLiteral("phase=x size=(0.5, 0.1) global=(-2.0, 33.25, 0.5, 0.1) "
                             "safe=EdgeInsets(top: 2.0, leading: 1.0, bottom: 4.0, trailing: 3.0)"));
}

class MainContent : public ShellTest {
protected:
    // The views are set before makeApplication so that the application is built with them. The
    // tests later find the placeholders as labels by these object names.
    void SetUp() override {
        views.timeline = named(QStringLiteral("timeline"));
        views.threadPane = named(QStringLiteral("thread"));
        views.search = named(QStringLiteral("search"));
        views.commandPalette = named(QStringLiteral("palette"));
        makeApplication();
    }
    ContentView &content() { return application->content(); }
    void showAt(int width, int height = 700) {
        MainWindow &window = application->mainWindow();
        window.show();
        // The size wanted is that of the content, but resize works on the window, so the height
        // taken by whatever surrounds the content is added. If the window is 30 pixels taller than
        // its content, a height of 700 asks for 730. The window is shown first so that both
        // heights come from a real layout.
        window.resize(width, height + (window.height() - content().height()));
        runPendingEvents();
    }
};

TEST_F(MainContent, SignedOutShowsOnlyTheWelcomePageAndTheClosedPalette) {
    showAt(1120, 760);
    EXPECT_TRUE(content().showsWelcome());
    EXPECT_EQ(content().currentWorkingArea(), Area::none);
    // isVisibleTo asks whether the bar itself is hidden within the content, whatever the state of
    // the window around it.
    EXPECT_FALSE(content().statusBar()->isVisibleTo(&content()));
    EXPECT_FALSE(content().paletteOverlay()->isVisible());
    EXPECT_EQ(content().size(), MainWindow::kContentSize);
}

TEST_F(MainContent, AThreadTakesThePlaceOfTheTimelineBelowAThousandPixels) {
    signIn();
    model().setThread(message(QStringLiteral("spaces/A/messages/1")));
    showAt(1000);
    // The width is confirmed before the layout is judged, since the result turns on a single
    // pixel.
    ASSERT_EQ(content().contentWidth(), 1000);
    EXPECT_EQ(content().currentWorkingArea(), Area::timelineAndThread);
    EXPECT_TRUE(content().findChild<QLabel *>(QStringLiteral("timeline"))->isVisible());
    saveScreenshot(application->mainWindow(), QStringLiteral("shell-thread-beside-timeline"));

    showAt(999);
    ASSERT_EQ(content().contentWidth(), 999);
    EXPECT_EQ(content().currentWorkingArea(), Area::threadAlone);
    EXPECT_FALSE(content().findChild<QLabel *>(QStringLiteral("timeline"))->isVisible());
    EXPECT_TRUE(content().findChild<QLabel *>(QStringLiteral("thread"))->isVisible());

    // The window is still 999 wide, so the timeline returns because the thread is gone and not
    // because there is more room.
    runTask(model().closeThread());
    EXPECT_EQ(content().currentWorkingArea(), Area::timelineAlone);
    model().setSearchVisible(true);
    EXPECT_EQ(content().currentWorkingArea(), Area::search);
}

TEST_F(MainContent, StatusBarShowsTheNetworkTheStatusAndTheScaledText) {
    signIn();
    showAt(1120);
    StatusBar &bar = *content().statusBar();
    model().setStatus(QStringLiteral("Demo workspace · stays on this computer"));
    EXPECT_EQ(bar.statusText(), QStringLiteral("Demo workspace · stays on this computer"));
    // QColor keeps alpha as an integer, so 0.7 does not come back exactly and needs a tolerance.
    EXPECT_NEAR(bar.dotColor().alphaF(), 0.7, 0.01);
    model().setOnline(false);
    EXPECT_EQ(bar.dotColor(), QColor(255, 149, 0));
    model().setTextScale(1.5);
    // 15 points at a scale of 1.5 means a base size of 10 points.
    EXPECT_DOUBLE_EQ(bar.findChildren<QLabel *>().first()->font().pointSizeF(), 15.0);
}

TEST_F(MainContent, AtTheLargestTextScaleTheStatusGivesWayToTheHintWithoutOverlapping) {
    signIn();
    // The narrowest window together with a scale of 3 leaves the two labels the least room.
    showAt(ContentView::kMinimumSize.width());
    model().setStatus(QStringLiteral("Demo workspace · stays on this computer"));
    model().setTextScale(3.0);
    runPendingEvents();
    StatusBar &bar = *content().statusBar();
    const QList<QLabel *> labels = bar.findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 2);
    // The order of the labels is not relied on: the hint is recognised by its text, and the other
    // label is the status.
    QLabel *status = labels.at(0)->text() == QStringLiteral("Ctrl+K · Jump") ? labels.at(1) : labels.at(0);
    QLabel *hint = status == labels.at(0) ? labels.at(1) : labels.at(0);
    EXPECT_LE(status->geometry().right(), hint->geometry().left());
    EXPECT_LE(hint->geometry().right(), bar.contentsRect().right());
    // The hint must keep at least its preferred width, so any shortage of room has to come out of
    // the status text.
    EXPECT_GE(hint->width(), hint->sizeHint().width());
    saveScreenshot(bar, QStringLiteral("shell-status-bar-largest-scale"));
}

TEST_F(MainContent, TheIssueBannerShowsUntilDismissed) {
    signIn();
    showAt(1120);
    IssueBanner &banner = *content().issueBanner();
    EXPECT_FALSE(banner.isVisible());
    model().setIssue(QStringLiteral("This conversation or message is no longer available."));
    EXPECT_TRUE(banner.isVisible());
    EXPECT_EQ(banner.text(), QStringLiteral("This conversation or message is no longer available."));
    saveScreenshot(application->mainWindow(), QStringLiteral("shell-issue-banner"));
    QTest::mouseClick(banner.dismissButton(), Qt::LeftButton);
    EXPECT_FALSE(model().issue().has_value());
    EXPECT_FALSE(banner.isVisible());
    // With the issue dismissed and nothing else open, Escape finds nothing to close and
    // handleEscape answers false.
    EXPECT_FALSE(model().handleEscape());
}

TEST_F(MainContent, EscapeInTheDetailColumnClosesOneLevel) {
    signIn();
    showAt(1120);
    // Search and an issue are open together, so one key press that closed both would be noticed.
    // The search goes first and the issue stays.
    model().setSearchVisible(true);
    model().setIssue(QStringLiteral("Offline"));
    // Qt gives a widget the keyboard focus only while its window is active, so activation comes
    // before setFocus.
    application->mainWindow().activateWindow();
    content().detailColumn()->setFocus();
    QTest::keyClick(content().detailColumn(), Qt::Key_Escape);
    EXPECT_FALSE(model().searchVisible());
    EXPECT_TRUE(model().issue().has_value());
}

TEST_F(MainContent, EscapeGoesFirstToWhatHasTheFocusAndClosesTheThreadOnlyWhenNothingTakesIt) {
    signIn();
    showAt(1120);
    model().setThread(message(QStringLiteral("spaces/A/messages/1")));
    application->mainWindow().activateWindow();
    // A field in the timeline that uses Escape itself, as a text field clears itself.
    auto *field = new QLineEdit(content().findChild<QWidget *>(QStringLiteral("timeline")));
    field->setClearButtonEnabled(true);
    field->setText(QStringLiteral("typed"));
    auto *clears = new QAction(field);
    clears->setShortcut(Qt::Key_Escape);
    // With the widget context the shortcut fires only while the field itself has the focus, so it
    // cannot take the Escape sent to the reply field further down.
    clears->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(clears, &QAction::triggered, field, &QLineEdit::clear);
    field->addAction(clears);
    field->show();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
    // The field used the key, so it must not have travelled on to close the thread.
    EXPECT_TRUE(model().thread().has_value());

    // This field has no action for Escape. A plain QLineEdit leaves that key unhandled, so it
    // passes up to the parents and reaches the code that closes the thread. The closing may finish
    // later, hence the wait.
    auto *reply = new QLineEdit(content().findChild<QWidget *>(QStringLiteral("thread")));
    reply->show();
    reply->setFocus();
    QTest::keyClick(reply, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !model().thread().has_value(); }));
}

TEST_F(MainContent, ABackdropClickClosesThePaletteAndACardClickDoesNot) {
    signIn();
    showAt(1120);
    model().setPalette(true);
    PaletteOverlay &overlay = *content().paletteOverlay();
    ASSERT_TRUE(overlay.isVisible());
    saveScreenshot(application->mainWindow(), QStringLiteral("shell-palette-open"));

    QTest::mouseClick(overlay.card(), Qt::LeftButton);
    EXPECT_TRUE(model().palette());

    // The request to focus the composer is a UUID that is replaced, so it is compared with its
    // earlier value and not with a fixed one.
    const QUuid focus = model().focusComposer();
    // The click needs a place beside the card, so it lands 5 pixels in from the overlay's bottom
    // left corner.
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, QPoint(5, overlay.height() - 5));
    EXPECT_FALSE(model().palette());
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_NE(model().focusComposer(), focus);
}

TEST_F(MainContent, TheLauncherCountIsSentAtFirstShowAndOnEachChangeOnly) {
    auto unread = [](const QString &id, bool isUnread) {
        Conversation made = conversation(id);
        made.unread = isUnread;
        return made;
    };
    model().setConversations({unread(QStringLiteral("spaces/A"), true)});
    showAt(1120);
    EXPECT_EQ(badgeCounts, QList<qint64>{1});
    // Adding a conversation that is already read leaves the count at 1, so nothing more may be
    // sent. Marking the unread one read then changes it to 0, which must be sent too.
    model().setConversations({unread(QStringLiteral("spaces/A"), true), unread(QStringLiteral("spaces/B"), false)});
    EXPECT_EQ(badgeCounts, QList<qint64>{1});
    model().setConversations({unread(QStringLiteral("spaces/A"), false)});
    EXPECT_EQ(badgeCounts, (QList<qint64>{1, 0}));
}

TEST_F(MainContent, GeometryLinesAtAppearAndForEachPaletteChangeOnly) {
    // The palette is already open when the window first appears. That must give the appear line
    // alone, without a palette line of its own.
    model().setPalette(true);
    showAt(1120, 760);
    ASSERT_EQ(geometryLines.size(), 1);
    EXPECT_TRUE(geometryLines[0].startsWith(QStringLiteral("phase=content-appear size=(1120.0, 760.0) global=(0.0, ")))
        << geometryLines[0].toStdString();
    model().setPalette(false);
    model().setPalette(true);
    // One line from appearing, one from closing and one from opening again make three, in that
    // order.
    ASSERT_EQ(geometryLines.size(), 3);
    EXPECT_TRUE(geometryLines[1].startsWith(QStringLiteral("phase=content-palette-close ")));
    EXPECT_TRUE(geometryLines[2].startsWith(QStringLiteral("phase=content-palette-open ")));
}

} // namespace
} // namespace orvane::shelltest
