/*
 * Checks the meeting sheet in its main states: demo mode, a link already saved, no conversation
 * selected, work under way and idle. Each test prepares the model, cache or service first and then
 * calls open(), which raises the flag and waits for the sheet to finish loading. Clicks and keys
 * go to the view's own buttons, and the results are read from its labels, the recording clipboard
 * and URL opener, and the model's flag.
 */
#include "SheetViewTestSupport.h"

#include "App/AppModel/Meetings/MeetingSheet.h"
#include "App/Meetings/AccentButton.h"
#include "App/Meetings/MeetingSheetView.h"
#include "Demo/QAScenarioChatService.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace orvane::modeltest {
namespace {

// The query holds an ampersand, so a label that treated the link as markup or a mnemonic could
// show it changed.
const QString kLink = QStringLiteral("https://meet.google.com/abc-defg-hij?authuser=1&hs=2");

class MeetingSheetViewTest : public SheetViewTest {
protected:
    void SetUp() override {
        SheetViewTest::SetUp();
        views.meetingSheet = [this](AppModel &shown, QWidget *parent) -> QWidget * {
            return new MeetingSheetView(shown, clock, urlOpener, clipboard, parent);
        };
    }
    MeetingSheetView *open() {
        model->setMeetingSheet(true);
        auto *view = shown<MeetingSheetView>(sheets->meetingSheet());
        // The null check comes first so that a missing view fails the expectation instead of being
        // dereferenced. The caller still receives the null pointer.
        EXPECT_TRUE(view && waitUntil([&] { return !view->sheet().loading(); }));
        runPendingEvents();
        return view;
    }
};

TEST_F(MeetingSheetViewTest, TheDemoSheetExplainsWhyNothingCanBeCreated) {
    model->setIsDemo(true);
    MeetingSheetView *view = open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(sheets->meetingSheet()->windowTitle(), QStringLiteral("Meeting actions"));
    EXPECT_TRUE(view->demoHint()->isVisible());
    EXPECT_FALSE(view->primaryButton()->isEnabled());
    EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Create link"));
    EXPECT_FALSE(view->linkCard()->isVisible());
    EXPECT_FALSE(view->shareRow()->isVisible());
    EXPECT_FALSE(view->noTargetHint()->isVisible());
    // Choosing another intent changes the button's text and brings up the share row even in demo
    // mode, where the button itself stays disabled.
    QTest::mouseClick(view->intentButton(MeetingSheet::createShareAndOpen), Qt::LeftButton);
    EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Create, share and open"));
    EXPECT_TRUE(view->shareRow()->isVisible());
    EXPECT_EQ(view->shareText()->text(), QStringLiteral("Share to Design"));
    screenshots(*sheets->meetingSheet(), QStringLiteral("meeting-sheet-demo"));

    // The sheet is still open here, so it has to follow the demo flag as it changes and not just
    // read it once on opening.
    model->setIsDemo(false);
    EXPECT_FALSE(view->demoHint()->isVisible());
    EXPECT_TRUE(view->primaryButton()->isEnabled());
}

TEST_F(MeetingSheetViewTest, ASavedLinkShowsInItsCardToCopyOrOpen) {
    // The link is saved for users/1 in spaces/A, the conversation the fixture selects, and before
    // open(), since the sheet looks for it while loading.
    runTask(cache->saveMeetingLink({QStringLiteral("spaces/m"), QUrl(kLink)}, {QStringLiteral("users/1"),
                                                                                QStringLiteral("spaces/A"), std::nullopt}));
    MeetingSheetView *view = open();
    ASSERT_TRUE(view->linkCard()->isVisible());
    EXPECT_EQ(view->linkTitle()->text(), QStringLiteral("Your meeting link is saved"));
    EXPECT_EQ(view->linkText()->text(), kLink);
    EXPECT_EQ(view->linkText()->textFormat(), Qt::PlainText);
    EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Done"));
    screenshots(*sheets->meetingSheet(), QStringLiteral("meeting-sheet-saved-link"));
    QTest::mouseClick(view->copyButton(), Qt::LeftButton);
    EXPECT_EQ(clipboard.strings, QStringList{kLink});
    QTest::mouseClick(view->openButton(), Qt::LeftButton);
    EXPECT_EQ(urlOpener.openedUrls(), QList<QUrl>{QUrl(kLink)});
    EXPECT_FALSE(model->meetingSheet()) << "the sheet closes once the browser has the link";
}

TEST_F(MeetingSheetViewTest, WithoutASelectionTheSheetAsksForOne) {
    model->setSelectedID(std::nullopt);
    MeetingSheetView *view = open();
    EXPECT_TRUE(view->noTargetHint()->isVisible());
    EXPECT_FALSE(view->primaryButton()->isEnabled());
}

TEST_F(MeetingSheetViewTest, EscapeWaitsForTheWorkButTheCloseButtonDoesNot) {
    QAScenarioChatService::Configuration slow = QAScenarioChatService::Configuration::immediate();
    // The delay runs on the test clock, so the meeting call stays unfinished until the clock is
    // advanced at the end of the test.
    slow.delays.insert(QAScenarioChatService::Operation::meeting, 5);
    model->service = std::make_shared<QAScenarioChatService>(demo, slow, clock);
    MeetingSheetView *view = open();
    // QPointer turns null when the dialog is destroyed, which lets the test wait for that without
    // touching a dead object.
    QPointer<QDialog> dialog = sheets->meetingSheet();
    QTest::mouseClick(view->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(view->sheet().working());
    runPendingEvents();
    EXPECT_TRUE(view->workingIndicator()->isVisible());
    EXPECT_FALSE(view->primaryButton()->isEnabled());
    EXPECT_FALSE(view->intentButton(MeetingSheet::createAndShare)->isEnabled());
    screenshots(*dialog, QStringLiteral("meeting-sheet-working"));

    // Escape is sent both to the dialog and to a button inside it, as the key may arrive by either
    // path. Neither may close the sheet while it is working.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::keyClick(view->intentButton(0), Qt::Key_Escape);
    EXPECT_TRUE(model->meetingSheet());
    EXPECT_TRUE(dialog->isVisible());

    QTest::mouseClick(view->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(model->meetingSheet());
    ASSERT_TRUE(waitUntil([&] { return !dialog; }));
    // The delayed call comes due only now, after the dialog is gone, so its completion has to cope
    // without the view.
    clock.advance(5);
    runPendingEvents();
}

TEST_F(MeetingSheetViewTest, EscapeClosesAnIdleSheet) {
    MeetingSheetView *view = open();
    QTest::keyClick(view->intentButton(0), Qt::Key_Escape);
    EXPECT_FALSE(model->meetingSheet());
}

} // namespace
} // namespace orvane::modeltest
