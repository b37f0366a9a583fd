/*
 * Shared ground for the attachment view tests: sample data and a fixture that joins a preview
 * controller to a service whose contents the test sets. A test puts bytes into the service under
 * an attachment's id, and the controller downloads them and decodes pictures for the widgets under
 * test. What the widgets pass to the save and open callbacks is collected in two lists.
 */
#pragma once

#include "App/AppModel/Attachments/AttachmentPreviewController.h"
#include "App/AppModel/Attachments/PreviewTestSupport.h"
#include "App/Theme/Appearance.h"
#include "App/Widgets/ThumbnailDecoder.h"

#include "Platform/VirtualClock.h"
#include "support/TemporaryFolder.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace orvane::attachmenttest {

using namespace modeltest;

// A landscape picture with a red and a blue half, as PNG.
inline QByteArray picture(int width = 480, int height = 320) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, QColor(210, 60, 50));
    // The second half takes what the first left over, so an odd width is covered too: 481 gives
    // 240 and 241.
    painter.fillRect(width / 2, 0, width - width / 2, height, QColor(40, 90, 200));
    // The painter has to finish with the image before it is saved.
    painter.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

inline MessageAttachment attachment(const QString &id, const QString &name, const QString &contentType,
                                    std::optional<QUrl> drive = std::nullopt) {
    // Tests key the service's contents by the bare id, while this field carries a prefix: "img"
    // becomes "media/img".
    return {id, name, contentType, std::nullopt, QStringLiteral("media/") + id, std::move(drive)};
}

// A preview controller bound to a back end that serves what the test sets, decoding as the app does.
class AttachmentViewTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    VirtualClock clock{Timestamp::systemNow()};
    ThumbnailDecoder decoder;
    std::shared_ptr<PreviewChatService> service = std::make_shared<PreviewChatService>();
    // Declared after the clock, folder and decoder it is built from, so those exist first and are
    // destroyed later.
    AttachmentPreviewController previews{clock, folder.filePath("previews"), 2, &decoder};
    QList<MessageAttachment> saved;
    QList<MessageAttachment> opened;

    AttachmentViewTest() { previews.bind(QStringLiteral("users/1"), service); }

    // The callbacks capture the fixture, so they must not be called after it is gone.
    std::function<void(MessageAttachment)> saving() {
        return [this](MessageAttachment attachment) { saved.append(attachment); };
    }
    std::function<void(MessageAttachment)> opening() {
        return [this](MessageAttachment attachment) { opened.append(attachment); };
    }
    // Opens the preview of `of` as a card does.
    void openPreview(const MessageAttachment &of) {
        // Whatever was open is closed first. The new item and the loading state are then in place
        // before preview() starts the download.
        previews.closePreview();
        previews.setCurrentPreview(AttachmentPreviewItem{QUuid::createUuid(), of, std::nullopt});
        previews.setPreviewState(AttachmentPreviewState::loading());
        previews.preview(of);
    }
};

} // namespace orvane::attachmenttest
