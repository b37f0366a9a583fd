/*
 * Takes a picture through staging, sending, display and preview in the demo conversation. The test
 * writes a PNG to its own folder, sends it through the model, waits for a confirmed row, and then
 * finds the matching card among the window's widgets. Clicks go to the card's thumbnail, and the
 * resulting sheet is read from the application's preview host. The sheet is closed once with the
 * button and once with Escape.
 */
#include "App/AppModel/Attachments/AttachmentPreviewController.h"
#include "App/Attachments/AttachmentCard.h"
#include "App/Attachments/AttachmentPreviewHost.h"
#include "App/Attachments/AttachmentPreviewSheet.h"
#include "App/Attachments/AttachmentThumbnail.h"
#include "App/Attachments/PreviewWidget.h"
#include "App/Widgets/AvatarPhotoSource.h"

#include "App/Shell/ShellTestSupport.h"
#include "support/Screenshot.h"

#include <QBuffer>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane::shelltest {
namespace {

class DemoAttachmentPreview : public ShellTest {};

// The whole way in the running application: a picture sent in the demo shows as a thumbnail in
// its row, a click opens it in the preview sheet, and closing the sheet gives the keys back.
TEST_F(DemoAttachmentPreview, APictureSentShowsAsAThumbnailThatOpensInTheSheet) {
    openDemoConversation();
    // A failed ASSERT inside a helper returns from that helper alone, so the test has to check for
    // it and stop here itself.
    if (HasFatalFailure())
        return;
    EXPECT_EQ(AvatarPhotoSource::installed(), &application->avatarPhotos());

    QImage picture(640, 400, QImage::Format_RGB32);
    picture.fill(QColor(30, 140, 90));
    const QString path = folder.filePath("Garden.png");
    ASSERT_TRUE(picture.save(path, "PNG"));
    ASSERT_TRUE(model().stageAttachments({QUrl::fromLocalFile(path)}));
    runTask(model().send());
    // A row may be there before its delivery is confirmed, so the wait covers both the
    // confirmation and the attachment.
    ASSERT_TRUE(waitUntil([&] {
        const auto &rows = model().timeline().rows();
        return !rows.isEmpty() && rows.last().message.delivery == ChatMessage::Delivery::confirmed
            && !rows.last().message.attachments.isEmpty();
    }));

    AttachmentCard *card = nullptr;
    // The card is known by its file name and must be visible. The wait goes on until its thumbnail
    // has loaded, so that the click meets the finished picture.
    ASSERT_TRUE(waitUntil([&] {
        for (AttachmentCard *each : application->mainWindow().findChildren<AttachmentCard *>()) {
            if (each->isVisible() && each->attachment().name == "Garden.png")
                card = each;
        }
        return card && card->thumbnailView()->look() == AttachmentThumbnail::Look::loaded;
    }));
    saveScreenshot(application->mainWindow(), QStringLiteral("shell-demo-picture-card"));

    QTest::mouseClick(card->thumbnailView(), Qt::LeftButton);
    AttachmentPreviewSheet *sheet = application->previewHost().sheet();
    ASSERT_NE(sheet, nullptr);
    // The file view may not exist yet, so the pointer is tested before isLoaded is asked.
    ASSERT_TRUE(waitUntil([&] { return sheet->fileView() && sheet->fileView()->isLoaded(); }));
    EXPECT_EQ(sheet->fileView()->kind(), PreviewWidget::Kind::image);
    EXPECT_EQ(sheet->title().text(), "Garden.png");
    saveScreenshot(*sheet, QStringLiteral("shell-demo-picture-sheet"));
    // Done or Escape, the keys go back to the composer.
    const QUuid focusBefore = model().focusComposer();
    QTest::mouseClick(&sheet->doneButton(), Qt::LeftButton);
    EXPECT_FALSE(model().attachments->currentPreview());
    EXPECT_NE(model().focusComposer(), focusBefore);

    QTest::mouseClick(card->thumbnailView(), Qt::LeftButton);
    // The sheet is fetched again, since the earlier pointer belongs to the preview that Done
    // ended.
    sheet = application->previewHost().sheet();
    ASSERT_NE(sheet, nullptr);
    // Read after the sheet has opened, so that a change seen below comes from closing it and not
    // from opening it.
    const QUuid focusShown = model().focusComposer();
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(application->previewHost().sheet(), nullptr);
    EXPECT_NE(model().focusComposer(), focusShown);
    ASSERT_TRUE(waitUntil([&] { return !model().busy(); }));
}

} // namespace
} // namespace orvane::shelltest
