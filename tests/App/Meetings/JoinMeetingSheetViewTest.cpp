/*
 * Drives the sheet that takes a Meet link or code with simulated key and mouse events, then checks
 * what it shows, which URLs reach the recording opener and whether the model's flag falls. SetUp
 * registers a factory for the view, and open() raises the flag so that the shell builds the dialog
 * through it. The tests that need links put the messages in the model before they call open().
 */
#include "SheetViewTestSupport.h"

#include "App/AppModel/Meetings/JoinMeetingSheet.h"
#include "App/Meetings/AccentButton.h"
#include "App/Meetings/JoinMeetingSheetView.h"
#include "App/Widgets/RowListView.h"
#include "support/HeldThreadPool.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace orvane::modeltest {
namespace {

class JoinMeetingSheetViewTest : public SheetViewTest {
protected:
    // The factory has to be in place before a test raises the flag, because raising it is what
    // makes the shell ask for the view.
    void SetUp() override {
        SheetViewTest::SetUp();
        views.joinMeetingSheet = [this](AppModel &shown, QWidget *parent) -> QWidget * {
            return new JoinMeetingSheetView(shown, urlOpener, parent);
        };
    }
    // Returns null when the dialog is missing or holds no such view, so a test should assert on
    // the result before using it.
    JoinMeetingSheetView *open() {
        model->setJoinSheet(true);
        return shown<JoinMeetingSheetView>(sheets->joinMeetingSheet());
    }
};

TEST_F(JoinMeetingSheetViewTest, ACodeTypedAndReturnOpensTheMeetingAndClosesTheSheet) {
    JoinMeetingSheetView *view = open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->width(), JoinMeetingSheetView::kWidth);
    EXPECT_EQ(view->field()->placeholderText(), QStringLiteral("https://meet.google.com/abc-defg-hij"));
    EXPECT_EQ(QApplication::focusWidget(), view->field());
    EXPECT_FALSE(view->recentLinksList()->isVisible());

    // Return on the empty field is refused: the error shows, the flag stays up and the same field
    // can be used for another try.
    QTest::keyClick(view->field(), Qt::Key_Return);
    EXPECT_EQ(view->errorLabel()->text(), QStringLiteral("Enter a Google Meet link or a meeting code such as abc-defg-hij."));
    EXPECT_TRUE(view->errorLabel()->isVisible());
    EXPECT_TRUE(model->joinSheet());
    screenshots(*sheets->joinMeetingSheet(), QStringLiteral("join-meeting-refused"));

    // The spaces around the code and its capitals are deliberate. The opened URL ends in
    // abc-defg-hij, so the sheet has to trim and lower-case what was typed.
    QTest::keyClicks(view->field(), QStringLiteral(" ABC-DEFG-HIJ "));
    QTest::keyClick(view->field(), Qt::Key_Return);
    EXPECT_EQ(urlOpener.openedUrls(), QList<QUrl>{QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij"))});
    EXPECT_FALSE(model->joinSheet());
}

TEST_F(JoinMeetingSheetViewTest, ALinkOfTheConversationOpensWithOneClick) {
    model->setMessages({message(QStringLiteral("spaces/A/messages/1"), QStringLiteral("spaces/A"),
                                QStringLiteral("Join https://meet.google.com/aaa-bbbb-ccc?x=1&y=2 now")),
                        message(QStringLiteral("spaces/A/messages/2"), QStringLiteral("spaces/A"),
                                QStringLiteral("or https://meet.google.com/ddd-eeee-fff"))});
    JoinMeetingSheetView *view = nullptr;
    {
        // Links are found on the thread pool. Holding it for this block keeps the list hidden
        // however fast the machine is, and leaving the block lets the work go on.
        HeldThreadPool pool;
        view = open();
        ASSERT_NE(view, nullptr);
        EXPECT_FALSE(view->recentLinksList()->isVisible()) << "the sheet shows before its links are found";
    }
    RowListView &links = *view->recentLinksList();
    ASSERT_TRUE(waitUntil([&] { return links.isVisible(); }));
    // The list is visible by now, but the dialog still needs its pending layout events before the
    // geometry below can be compared.
    runPendingEvents();
    ASSERT_EQ(links.model()->rowCount(), 2);
    QDialog &dialog = *sheets->joinMeetingSheet();
    EXPECT_TRUE(dialog.rect().contains(QRect(links.mapTo(&dialog, QPoint(0, 0)), links.size())))
        << "the sheet grew to hold the list";
    EXPECT_TRUE(dialog.rect().contains(QRect(view->openButton()->mapTo(&dialog, QPoint(0, 0)), view->openButton()->size())));
    EXPECT_EQ(links.model()->index(0, 0).data().toString(), QStringLiteral("https://meet.google.com/aaa-bbbb-ccc?x=1&y=2"));
    screenshots(*sheets->joinMeetingSheet(), QStringLiteral("join-meeting-links"));

    // A refused link stays in the field with the reason under it, so the Open button can try again
    // without a second pick. The refused attempt adds nothing to openedUrls(), which is why one
    // URL is expected at the end.
    urlOpener.refuses = true;
    QTest::mouseClick(links.viewport(), Qt::LeftButton, {}, links.visualRect(links.model()->index(1, 0)).center());
    EXPECT_EQ(view->field()->text(), QStringLiteral("https://meet.google.com/ddd-eeee-fff"));
    EXPECT_EQ(view->errorLabel()->text(), QStringLiteral("The browser could not open this link."));
    urlOpener.refuses = false;
    QTest::mouseClick(view->openButton(), Qt::LeftButton);
    EXPECT_EQ(urlOpener.openedUrls(), QList<QUrl>{QUrl(QStringLiteral("https://meet.google.com/ddd-eeee-fff"))});
    EXPECT_FALSE(model->joinSheet());
}

TEST_F(JoinMeetingSheetViewTest, TheLinksWorkFromTheKeyboardAndAPressMustEndOnItsLink) {
    model->setMessages({message(QStringLiteral("spaces/A/messages/1"), QStringLiteral("spaces/A"),
                                QStringLiteral("https://meet.google.com/aaa-bbbb-ccc and https://meet.google.com/ddd-eeee-fff"))});
    JoinMeetingSheetView *view = open();
    RowListView &links = *view->recentLinksList();
    ASSERT_EQ(links.model()->rowCount(), 2);
    const auto centre = [&](int row) { return links.visualRect(links.model()->index(row, 0)).center(); };
    // Press and release are sent apart because mouseClick would put both on the same row.
    QTest::mousePress(links.viewport(), Qt::LeftButton, {}, centre(0));
    QTest::mouseRelease(links.viewport(), Qt::LeftButton, {}, centre(1));
    EXPECT_TRUE(urlOpener.openedUrls().isEmpty()) << "released on another link";
    EXPECT_EQ(QApplication::focusWidget(), view->field()) << "a click leaves the keys in the field";

    // Tab enters the list on its first link, so one Down reaches the second, ddd-eeee-fff.
    QTest::keyClick(view->field(), Qt::Key_Tab);
    ASSERT_TRUE(links.hasFocus());
    QTest::keyClick(&links, Qt::Key_Down);
    QAccessibleInterface *focused = QAccessible::queryAccessibleInterface(&links)->focusChild();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->text(QAccessible::Name), QStringLiteral("https://meet.google.com/ddd-eeee-fff"));
    screenshots(*sheets->joinMeetingSheet(), QStringLiteral("join-meeting-link-focused"));
    QTest::keyClick(&links, Qt::Key_Return);
    EXPECT_EQ(urlOpener.openedUrls(), QList<QUrl>{QUrl(QStringLiteral("https://meet.google.com/ddd-eeee-fff"))});
    EXPECT_FALSE(model->joinSheet());
}

} // namespace
} // namespace orvane::modeltest
