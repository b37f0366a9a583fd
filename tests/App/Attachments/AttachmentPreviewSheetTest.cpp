/*
 * Checks the preview sheet from opening to closing, mostly through an AttachmentPreviewHost that
 * shows and dismisses it as the controller's current preview changes. Tests set the service's
 * contents, call openPreview(), and follow the controller's state until the sheet shows a file or
 * a failure. A Gate keeps a preview in its loading state while buttons, closing or replacement are
 * tried. The last two tests leave the controller out and check how PreviewWidget picks a file's
 * kind and how much of a text it reads.
 */
#include "App/Attachments/AttachmentPreviewHost.h"
#include "App/Attachments/AttachmentPreviewSheet.h"

#include "App/Attachments/AttachmentCard.h"
#include "App/Attachments/PdfPagesView.h"
#include "App/Attachments/PreviewWidget.h"
#include "App/Widgets/QuietEmptyState.h"

#include "AttachmentTestSupport.h"
#include "support/AsyncTestHelpers.h"
#include "support/Screenshot.h"

#include <QFileInfo>
#include <QLabel>
#include <QPdfWriter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane::attachmenttest {
namespace {

QByteArray onePagePdf() {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the painter and then the writer before the buffer is read. The PDF
        // is completed only when they end, so returning the data earlier would give a cut-off
        // file.
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("Sans"), 24));
        painter.drawText(QRect(0, 0, 4000, 1000), Qt::AlignLeft, QStringLiteral("Quarterly figures"));
    }
    return buffer.data();
}

class AttachmentPreviewSheetTest : public AttachmentViewTest {
protected:
    QWidget window;
    // Declared after the window it refers to, so it is built later and destroyed earlier. The
    // controller lives in the base fixture and outlasts both.
    AttachmentPreviewHost host{previews, saving(), opening(), {}, window};

    AttachmentPreviewSheetTest() { window.resize(900, 700); }

    // Asks the host each time, because the sheet can be replaced or dismissed between two calls.
    AttachmentPreviewSheet &sheet() {
        EXPECT_NE(host.sheet(), nullptr);
        return *host.sheet();
    }
    // The screenshots show the sheet over the window, as the user sees it.
    void shoot(const QString &name) {
        for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
            setAppearanceOverride(window, appearance);
            setAppearanceOverride(sheet(), appearance);
            // Lets the events that the change of appearance posted run before the sheet is
            // grabbed.
            runPendingEvents();
            saveScreenshot(sheet(), name + (appearance == Appearance::light ? "-light" : "-dark"));
        }
    }
};

TEST_F(AttachmentPreviewSheetTest, WhileLoadingTheSheetNamesTheFileAndSaveStillWorks) {
    const Gate gate;
    service->gate = gate;
    service->contents = {{"a", picture()}};
    const MessageAttachment beach = attachment("a", "Beach.png", "image/png");
    openPreview(beach);
    AttachmentPreviewSheet &shown = sheet();
    EXPECT_TRUE(shown.isVisible());
    EXPECT_EQ(shown.windowModality(), Qt::WindowModal);
    EXPECT_EQ(shown.title().text(), "Beach.png");
    EXPECT_TRUE(shown.saveButton().isVisible() && shown.openButton().isVisible() && shown.doneButton().isVisible());
    EXPECT_EQ(shown.shownTitle(), "Preparing preview…");
    EXPECT_GE(shown.contentArea().width(), 640);
    EXPECT_GE(shown.contentArea().height(), 440);
    shoot(QStringLiteral("preview-sheet-loading"));

    QTest::mouseClick(&shown.saveButton(), Qt::LeftButton);
    QTest::mouseClick(&shown.openButton(), Qt::LeftButton);
    // The download is still held at the gate, so Save and Open must hand over the attachment
    // itself and cannot depend on the preview's file.
    EXPECT_EQ(saved, QList<MessageAttachment>{beach});
    EXPECT_EQ(opened, QList<MessageAttachment>{beach});
    EXPECT_EQ(host.sheet(), &shown) << "neither closes the sheet";

    gate.open();
    // fileView() is null until the file has arrived, so it is tested before it is asked whether it
    // has loaded.
    ASSERT_TRUE(waitUntil([&] { return shown.fileView() && shown.fileView()->isLoaded(); }));
    EXPECT_EQ(shown.fileView()->kind(), PreviewWidget::Kind::image);
    shoot(QStringLiteral("preview-sheet-picture"));
}

TEST_F(AttachmentPreviewSheetTest, EscapeClosesLikeDoneAndTheDownloadedFileGoes) {
    service->contents = {{"a", onePagePdf()}};
    openPreview(attachment("a", "Figures.pdf", "application/pdf"));
    ASSERT_TRUE(waitUntil([&] { return previews.previewState() == AttachmentPreviewState::ready(); }));
    AttachmentPreviewSheet &shown = sheet();
    ASSERT_NE(shown.fileView(), nullptr);
    EXPECT_EQ(shown.fileView()->kind(), PreviewWidget::Kind::pdf);
    // A ready preview means only that the file is there. The cast also guards against content of
    // another kind, and the screenshot waits until the first page is drawn.
    ASSERT_TRUE(waitUntil([&] {
        const auto *pages = qobject_cast<PdfPagesView *>(shown.fileView()->content());
        return pages && pages->isRendered(0);
    }));
    shoot(QStringLiteral("preview-sheet-pdf"));
    // Read before closing, since closing clears the current preview and the path with it.
    const QString file = previews.currentPreview()->fileURL->toLocalFile();
    ASSERT_TRUE(QFileInfo::exists(file));

    QTest::keyClick(&shown, Qt::Key_Escape);
    // These checks follow the key press without a wait: closing clears the preview, removes the
    // file and drops the sheet before keyClick() returns.
    EXPECT_FALSE(previews.currentPreview());
    EXPECT_EQ(previews.previewState(), AttachmentPreviewState::idle());
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(host.sheet(), nullptr);

    service->contents = {{"b", "plain words"}};
    openPreview(attachment("b", "notes.txt", "text/plain"));
    // The sheet is null until the host makes one for the new preview, so both pointers are tested
    // on every pass.
    ASSERT_TRUE(waitUntil([&] { return host.sheet() && host.sheet()->fileView(); }));
    QTest::mouseClick(&sheet().doneButton(), Qt::LeftButton);
    EXPECT_FALSE(previews.currentPreview());
    EXPECT_TRUE(filesIn(previews.sessionDirectory()).isEmpty());
}

TEST_F(AttachmentPreviewSheetTest, RetryAfterAFailureShowsPreparingAgainWithoutClosing) {
    // The service holds nothing for "gone", so the download fails.
    openPreview(attachment("gone", "Missing.png", "image/png"));
    ASSERT_TRUE(waitUntil([&] { return previews.previewState().kind == AttachmentPreviewState::Kind::failed; }));
    AttachmentPreviewSheet &shown = sheet();
    EXPECT_EQ(shown.shownTitle(), "Preview Unavailable");
    EXPECT_TRUE(shown.retryButton().isVisible());
    shoot(QStringLiteral("preview-sheet-failed"));

    // Without the gate the retry could fail again before "Preparing preview…" is seen.
    const Gate gate;
    service->gate = gate;
    QTest::mouseClick(&shown.retryButton(), Qt::LeftButton);
    // The same address means the sheet stayed and only its content changed.
    EXPECT_EQ(host.sheet(), &shown);
    EXPECT_EQ(shown.shownTitle(), "Preparing preview…");
    gate.open();
}

TEST_F(AttachmentPreviewSheetTest, WithoutAPreviewTheSheetShowsNoPreviewAndNoFileActions) {
    // Built directly and not by the host, so that it can be shown while the controller has no
    // current preview.
    AttachmentPreviewSheet empty(previews, saving(), opening(), &window);
    empty.show();
    EXPECT_EQ(empty.title().text(), "Attachment");
    EXPECT_FALSE(empty.saveButton().isVisible());
    EXPECT_FALSE(empty.openButton().isVisible());
    EXPECT_EQ(empty.shownTitle(), "No Preview");

    // Ready with no current item leaves no file to show. This reads like a failure but offers no
    // Retry, unlike a failed download.
    previews.setPreviewState(AttachmentPreviewState::ready());
    EXPECT_EQ(empty.shownTitle(), "Preview Unavailable");
    EXPECT_FALSE(empty.retryButton().isVisible());
}

// A sheet closes only the preview it showed: a newer one that replaced it stays.
TEST_F(AttachmentPreviewSheetTest, ASheetGoingAwayLeavesANewerPreviewOpen) {
    const Gate gate;
    service->gate = gate;
    openPreview(attachment("a", "First.png", "image/png"));
    // A QPointer turns null when its sheet is deleted, so the check below can accept either a
    // deleted sheet or a hidden one.
    const QPointer<AttachmentPreviewSheet> first = host.sheet();
    ASSERT_TRUE(first);

    // The item changes under the open sheet: the host dismisses the first sheet while the second
    // preview is already current.
    const MessageAttachment second = attachment("b", "Second.pdf", "application/pdf");
    // The same steps as openPreview() but without closing first, so the item changes while the
    // first sheet is still up. If that sheet closed whatever is current as it went, the second
    // preview would be lost.
    previews.setCurrentPreview(AttachmentPreviewItem{QUuid::createUuid(), second, std::nullopt});
    previews.setPreviewState(AttachmentPreviewState::loading());
    previews.preview(second);
    runPendingEvents();
    EXPECT_TRUE(!first || !first->isVisible());
    ASSERT_TRUE(previews.currentPreview());
    EXPECT_EQ(previews.currentPreview()->attachment.id, "b");
    ASSERT_NE(host.sheet(), nullptr);
    EXPECT_TRUE(host.sheet()->isVisible());
    EXPECT_EQ(host.sheet()->title().text(), "Second.pdf");

    // A card clicked while a sheet is up: its preview replaces the shown one.
    AttachmentCard card(attachment("c", "Third.pdf", "application/pdf"), previews, saving(), opening(), &window);
    card.openPreview();
    runPendingEvents();
    ASSERT_TRUE(previews.currentPreview());
    EXPECT_EQ(previews.currentPreview()->attachment.id, "c");
    ASSERT_NE(host.sheet(), nullptr);
    EXPECT_EQ(host.sheet()->title().text(), "Third.pdf");

    previews.reset();
    // No events are run in between, so the host must dismiss the sheet during reset() itself.
    EXPECT_EQ(host.sheet(), nullptr) << "the controller clearing its preview dismisses the sheet";
    gate.open();
}

// Done and Escape on a sheet whose preview was replaced meanwhile leave the newer preview open.
TEST_F(AttachmentPreviewSheetTest, DoneAndEscapeCloseOnlyTheSheetsOwnPreview) {
    const Gate gate;
    service->gate = gate;
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Done");
        openPreview(attachment("a", "First.png", "image/png"));
        // A sheet of its own beside the host's, made while "a" is current. The host does not hold
        // it, so it is still there to be closed by hand after "b" has replaced "a".
        AttachmentPreviewSheet first(previews, saving(), opening(), &window);
        first.show();
        openPreview(attachment("b", "Second.png", "image/png"));
        const QUuid second = previews.currentPreview()->id;

        if (escape)
            QTest::keyClick(&first, Qt::Key_Escape);
        else
            QTest::mouseClick(&first.doneButton(), Qt::LeftButton);
        EXPECT_FALSE(first.isVisible());
        ASSERT_TRUE(previews.currentPreview());
        // The id is compared and not just the presence of a preview, so closing "b" and opening it
        // anew would not pass.
        EXPECT_EQ(previews.currentPreview()->id, second);
        EXPECT_EQ(previews.previewState(), AttachmentPreviewState::loading());
        previews.closePreview();
    }
    gate.open();
}

TEST_F(AttachmentPreviewSheetTest, TheFileKindComesFromTheContentAndTheTypeOnlyWhenItSaysNothing) {
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *declared;
        PreviewWidget::Kind kind;
    };
    using Kind = PreviewWidget::Kind;
    // The length is given because the data starts with a zero byte; read as a C string it would be
    // empty.
    const QByteArray binary("\x00\x01\x02\x03\xff\xfe\x80\x81", 8);
    // In the first two cases name and declared type contradict the bytes, and the bytes win: a PNG
    // called .txt is an image, words called .png are text. The binary bytes match no known kind,
    // so there the declared type decides: image/png gives an image, audio/mpeg nothing that can be
    // shown.
    for (const Case &c : {Case{"looks-like.txt", picture(), "text/plain", Kind::image},
                          Case{"looks-like.png", "just some words\n", "image/png", Kind::text},
                          Case{"figures", onePagePdf(), "application/octet-stream", Kind::pdf},
                          Case{"mystery.bin", binary, "image/png", Kind::image},
                          Case{"song.bin", binary, "audio/mpeg", Kind::unavailable},
                          Case{"archive.zip", QByteArray("PK\x03\x04", 4) + binary, "application/zip",
                               Kind::unavailable}}) {
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        // Closing writes out what QFile has buffered, so that kindOf() finds the bytes on disk.
        file.close();
        EXPECT_EQ(PreviewWidget::kindOf(path, QString::fromLatin1(c.declared)), c.kind) << c.name;
    }

    // Uses the file the loop wrote. Its declared type makes it an image, but decoding fails, and
    // the view then counts as loaded with the unavailable notice as its content.
    PreviewWidget unreadable(folder.filePath("mystery.bin"), "mystery.bin", "image/png");
    ASSERT_TRUE(waitUntil([&] { return unreadable.isLoaded(); }));
    auto *shown = qobject_cast<QuietEmptyState *>(unreadable.content());
    ASSERT_NE(shown, nullptr) << "a picture that cannot be read is unavailable";
    EXPECT_EQ(shown->title(), "Preview Unavailable");
    EXPECT_TRUE(shown->detail().contains("mystery.bin") && shown->detail().contains("image/png"));
}

TEST_F(AttachmentPreviewSheetTest, TextIsReadUpToALimitWithoutCuttingACharacter) {
    // The limit counts bytes of UTF-8, not characters: "é" takes two and "€" takes three.
    const qint64 limit = 16;
    const QString path = folder.filePath("utf8.txt");
    // Truncate removes what a longer earlier text left behind, and the file closes at the end of
    // the lambda, before textPrefix() reads it.
    const auto write = [&path](const QByteArray &bytes) {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    };
    // 14 + 2 = 16 bytes: the "é" just fits and "tail" is left out.
    write(QByteArray(14, 'a') + "é" + "tail");
    EXPECT_EQ(PreviewWidget::textPrefix(path, limit), QString(14, u'a') + QStringLiteral("é"));
    // The limit falls after the first of the two bytes of "é", so the whole character is dropped
    // and 15 letters remain.
    write(QByteArray(15, 'a') + "é");
    EXPECT_EQ(PreviewWidget::textPrefix(path, limit), QString(15, u'a'));
    // Two of the three bytes of "€" fit. Both must go, not only the last one, which leaves 14
    // letters.
    write(QByteArray(14, 'a') + "€");
    EXPECT_EQ(PreviewWidget::textPrefix(path, limit), QString(14, u'a'));
    // A text shorter than the limit comes back whole.
    write("short");
    EXPECT_EQ(PreviewWidget::textPrefix(path, limit), "short");
}

} // namespace
} // namespace orvane::attachmenttest
