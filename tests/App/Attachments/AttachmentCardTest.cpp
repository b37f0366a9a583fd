/*
 * Puts attachment cards in a shown window and checks what they display and do, with the fixture's
 * preview controller and chat service behind them. A test fills the service's contents, adds cards
 * with show(), then waits for a thumbnail look or clicks, and reads the result from the card, the
 * controller, the service's download list or the saved and opened lists. Where the loading look
 * matters, a Gate is set on the service before the request it is to hold, and opened once the look
 * has been checked.
 */
#include "App/Attachments/AttachmentCard.h"

#include "App/AppModel/Metrics/LocalInteractionStats.h"
#include "App/Attachments/AttachmentThumbnail.h"
#include "App/Widgets/LineLimitedLabel.h"

#include "AttachmentTestSupport.h"
#include "support/AsyncTestHelpers.h"
#include "support/Screenshot.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane::attachmenttest {
namespace {

using Look = AttachmentThumbnail::Look;

class AttachmentCardTest : public AttachmentViewTest {
protected:
    QWidget window;
    QHBoxLayout *row = new QHBoxLayout(&window);

    AttachmentCardTest() { window.resize(420, 320); }
    // The statistics object is shared by the whole process, so it is switched off here, where it
    // also happens after an ASSERT has left a test early.
    ~AttachmentCardTest() override { LocalInteractionStats::shared().setEnabled(false); }

    // The window owns the card, so the reference holds for the rest of the test. The window is a
    // member of this class and goes before the base fixture's controller, so no card outlives the
    // controller it was given.
    AttachmentCard &show(const MessageAttachment &of) {
        auto *card = new AttachmentCard(of, previews, saving(), opening(), &window);
        row->addWidget(card, 0, Qt::AlignTop);
        window.show();
        return *card;
    }
    // Only for a card with a thumbnail: thumbnailView() is null for Drive files and documents, and
    // is not checked here.
    static bool looks(const AttachmentCard &card, Look look) { return card.thumbnailView()->look() == look; }
};

TEST_F(AttachmentCardTest, WhatACardOffersDependsOnItsKind) {
    const Gate gate;
    // Set before the cards are shown, because showing the image card is what starts its download.
    service->gate = gate;
    service->contents = {{"img", picture()}};
    // The Drive link outweighs the rest: name and type both say PNG, yet the card gets the drive
    // icon and no thumbnail, preview or save button.
    AttachmentCard &drive = show(attachment("drv", "Plan.png", "image/png", QUrl("https://drive.google.com/x")));
    AttachmentCard &pdf = show(attachment("pdf", "Report.pdf", "application/pdf"));
    AttachmentCard &image = show(attachment("img", "Beach.png", "image/png"));
    runPendingEvents();

    EXPECT_EQ(drive.iconSymbol(), "externaldrive.fill");
    EXPECT_EQ(drive.thumbnailView(), nullptr);
    EXPECT_EQ(drive.previewButton(), nullptr);
    EXPECT_EQ(drive.saveButton(), nullptr);
    EXPECT_TRUE(drive.openButton().isVisible());

    EXPECT_EQ(pdf.iconSymbol(), "doc.fill");
    EXPECT_EQ(pdf.thumbnailView(), nullptr);
    ASSERT_NE(pdf.previewButton(), nullptr);
    EXPECT_EQ(pdf.previewButton()->accessibleName(), "Preview Report.pdf");
    EXPECT_EQ(pdf.saveButton()->accessibleName(), "Save Report.pdf");
    EXPECT_EQ(pdf.openButton().accessibleName(), "Open Report.pdf");

    EXPECT_TRUE(image.iconSymbol().isEmpty());
    ASSERT_NE(image.thumbnailView(), nullptr);
    EXPECT_TRUE(looks(image, Look::loading));
    EXPECT_EQ(image.thumbnailView()->accessibleName(), "Loading image…");
    EXPECT_EQ(image.thumbnailView()->height(), 180);
    saveScreenshot(window, QStringLiteral("attachment-cards-loading-light"));
    EXPECT_EQ(service->downloads.size(), 1) << "only the image asks for a thumbnail";

    gate.open();
    ASSERT_TRUE(waitUntil([&] { return looks(image, Look::loaded); }));
    EXPECT_EQ(image.thumbnailView()->accessibleName(), "Expand image Beach.png");
    // Taken before the switch to dark, and kept because the colour check below reads its pixels.
    const QImage shot = saveScreenshot(window, QStringLiteral("attachment-cards-loaded-light"));
    setAppearanceOverride(window, Appearance::dark);
    saveScreenshot(window, QStringLiteral("attachment-cards-loaded-dark"));
    // The picture's red half lands in the thumbnail's left part.
    const QPoint inside = image.thumbnailView()->mapTo(&window, QPoint(image.thumbnailView()->width() / 2 - 30, 90));
    // Widget positions are in logical pixels and the screenshot is in device pixels, so at a ratio
    // of 2 the point (100, 90) is read at (200, 180).
    const QColor left = shot.pixelColor(inside * shot.devicePixelRatio());
    // The picture's red is (210, 60, 50) and its blue (40, 90, 200). The limits leave room for
    // scaling, while a blue pixel would fail both.
    EXPECT_GT(left.red(), 150);
    EXPECT_LT(left.blue(), 100);
}

TEST_F(AttachmentCardTest, AFailedThumbnailOffersRetryWhichAsksTheControllerAgain) {
    // The service has no contents for "img" yet, so the first download fails.
    AttachmentCard &card = show(attachment("img", "Broken.png", "image/png"));
    ASSERT_TRUE(waitUntil([&] { return looks(card, Look::failed); }));
    EXPECT_TRUE(card.hasThumbnailFailed());
    QPushButton &retry = card.thumbnailView()->retryButton();
    EXPECT_TRUE(retry.isVisible());
    EXPECT_EQ(retry.accessibleName(), "Retry image Broken.png");
    setAppearanceOverride(window, Appearance::light);
    saveScreenshot(window, QStringLiteral("attachment-card-failed-light"));
    setAppearanceOverride(window, Appearance::dark);
    saveScreenshot(window, QStringLiteral("attachment-card-failed-dark"));

    // The gate comes only now, since the first download had to run to its failure. It holds the
    // retry so that the loading look can be seen.
    const Gate gate;
    service->gate = gate;
    service->contents = {{"img", picture()}};
    QTest::mouseClick(&retry, Qt::LeftButton);
    EXPECT_EQ(card.thumbnailAttempt(), 1);
    EXPECT_TRUE(looks(card, Look::loading));
    EXPECT_FALSE(card.hasThumbnailFailed());
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return looks(card, Look::loaded); }));
    // One download failed and one was the retry, so waiting and redrawing asked for nothing more.
    EXPECT_EQ(service->downloads.size(), 2);
}

TEST_F(AttachmentCardTest, ANewCacheGenerationLoadsTheThumbnailAgain) {
    service->contents = {{"img", picture()}};
    AttachmentCard &card = show(attachment("img", "Beach.png", "image/png"));
    ASSERT_TRUE(waitUntil([&] { return looks(card, Look::loaded); }));
    const QString identity = card.thumbnailIdentity();

    const Gate gate;
    service->gate = gate;
    // The service and its contents stay the same and only the user changes. That alone must give
    // the thumbnail a new identity and a second download, so that one user's picture is not shown
    // to another.
    previews.bind(QStringLiteral("users/2"), service);
    EXPECT_NE(card.thumbnailIdentity(), identity);
    EXPECT_TRUE(looks(card, Look::loading)) << "the old picture is gone at once";
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return looks(card, Look::loaded); }));
    EXPECT_EQ(service->downloads.size(), 2);
}

TEST_F(AttachmentCardTest, ClickingThePictureOpensThePreviewAsPreviewDoes) {
    // Cleared before counting starts, so that the count of 2 below comes from this test's clicks
    // alone.
    LocalInteractionStats::shared().reset();
    LocalInteractionStats::shared().setEnabled(true);
    service->contents = {{"img", picture()}, {"doc", "a document"}};
    AttachmentCard &image = show(attachment("img", "Beach.png", "image/png"));
    AttachmentCard &document = show(attachment("doc", "Notes.txt", "text/plain"));
    ASSERT_TRUE(waitUntil([&] { return looks(image, Look::loaded); }));
    // Set after the thumbnail has loaded, so it holds only the downloads that the previews ask
    // for.
    const Gate gate;
    service->gate = gate;

    QTest::mouseClick(image.thumbnailView(), Qt::LeftButton);
    ASSERT_TRUE(previews.currentPreview());
    EXPECT_EQ(previews.currentPreview()->attachment, image.attachment());
    EXPECT_EQ(previews.previewState(), AttachmentPreviewState::loading());
    // Kept by value, because the second click replaces the current preview and its id.
    const QUuid first = previews.currentPreview()->id;

    QTest::mouseClick(document.previewButton(), Qt::LeftButton);
    EXPECT_EQ(previews.currentPreview()->attachment, document.attachment());
    EXPECT_NE(previews.currentPreview()->id, first) << "the open preview was closed first";
    // The picture and the Preview button count under the same name: one click on each makes 2.
    EXPECT_EQ(LocalInteractionStats::shared().entries().value("attachment_preview").count, 2);
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return previews.previewState() == AttachmentPreviewState::ready(); }));
    EXPECT_EQ(filesIn(previews.sessionDirectory()).size(), 1) << "the first preview's download was dropped";
    // The entries would otherwise stay in the shared object for later tests in this process.
    LocalInteractionStats::shared().reset();
}

TEST_F(AttachmentCardTest, SaveAndOpenHandTheAttachmentOverAndALongNameStopsAtTwoLines) {
    const QString longName = QStringLiteral("A quarterly report with a name that goes on and on and on well past "
                                            "the width of any card that could ever show it.pdf");
    AttachmentCard &card = show(attachment("doc", longName, "application/vnd.openxmlformats-officedocument."
                                                            "wordprocessingml.document.with.a.long.type"));
    // Lets the layout place the buttons before they are clicked and give the labels the width
    // their text is cut to.
    runPendingEvents();
    QTest::mouseClick(card.saveButton(), Qt::LeftButton);
    QTest::mouseClick(&card.openButton(), Qt::LeftButton);
    // Comparing whole lists also shows that each button called its own callback, and called it
    // once.
    EXPECT_EQ(saved, QList<MessageAttachment>{card.attachment()});
    EXPECT_EQ(opened, QList<MessageAttachment>{card.attachment()});
    EXPECT_FALSE(previews.currentPreview());

    const QList<LineLimitedLabel *> labels = card.findChildren<LineLimitedLabel *>();
    ASSERT_EQ(labels.size(), 2);
    // The label puts its line breaks into its text, so lines can be counted by newline: two parts
    // are two lines, and the type label below, with none, is a single line.
    const QStringList name = labels.at(0)->text().split(u'\n');
    EXPECT_EQ(name.size(), 2);
    EXPECT_TRUE(name.last().endsWith(QStringLiteral("…")));
    EXPECT_EQ(labels.at(1)->text().count(u'\n'), 0);
    EXPECT_TRUE(labels.at(1)->text().endsWith(QStringLiteral("…")));
    EXPECT_LE(card.tile().width(), AttachmentCard::kMaximumWidth);
    setAppearanceOverride(window, Appearance::light);
    saveScreenshot(window, QStringLiteral("attachment-card-document-light"));
}

} // namespace
} // namespace orvane::attachmenttest
