#pragma once

#include "App/AppModel/Attachments/PreviewImage.h"
#include "Chat/MessageAttachment.h"
#include "Platform/TaskHandle.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace orvane {

class AttachmentPreviewController;
class AttachmentThumbnail;
class LineLimitedLabel;

// One attachment of a confirmed message: the picture of an image (loaded through the preview
// controller), else an icon, the file's name and type, and Preview, Save and Open. Preview opens
// the preview sheet through the controller; Save and Open call the actions given. A Drive file
// offers Open alone. The thumbnail is asked for whenever the card shows another attachment, the
// controller throws its thumbnails away, or Retry is pressed; a request the card no longer wants
// changes nothing.
class AttachmentCard final : public QWidget {
    Q_OBJECT

public:
    using Action = std::function<void(MessageAttachment)>;

    // The tile's widest; the card itself takes the row's width and leaves the rest empty.
    static constexpr int kMaximumWidth = 296;

    AttachmentCard(MessageAttachment attachment, AttachmentPreviewController &controller, Action onSave,
                   Action onOpen, QWidget *parent = nullptr);

    [[nodiscard]] const MessageAttachment &attachment() const { return m_attachment; }
    [[nodiscard]] bool isDrive() const { return m_attachment.driveURL.has_value(); }
    // The identity of the thumbnail request the card wants: attachment, cache generation, attempt.
    [[nodiscard]] QString thumbnailIdentity() const;
    [[nodiscard]] int thumbnailAttempt() const { return m_thumbnailAttempt; }
    [[nodiscard]] bool isThumbnailLoading() const { return m_thumbnailLoading; }
    [[nodiscard]] bool hasThumbnailFailed() const { return m_thumbnailFailed; }
    // Absent for attachments that get no thumbnail.
    [[nodiscard]] AttachmentThumbnail *thumbnailView() const { return m_thumbnailView; }
    [[nodiscard]] QString iconSymbol() const { return m_iconSymbol; }
    [[nodiscard]] QWidget &tile() const { return *m_tile; }
    // Absent for a Drive file.
    [[nodiscard]] QAbstractButton *previewButton() const { return m_preview; }
    [[nodiscard]] QAbstractButton *saveButton() const { return m_save; }
    [[nodiscard]] QAbstractButton &openButton() const { return *m_open; }

    // Closes any open preview and opens this attachment's in the sheet; nothing for a Drive file.
    void openPreview();
    // Asks for the thumbnail once more.
    void retryThumbnail();

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    static QCoro::Task<void> loadThumbnail(QPointer<AttachmentCard> card, CancelToken token);
    // Starts the thumbnail request the card wants unless it is already under way or done.
    void followThumbnail();
    void showThumbnailState();

    MessageAttachment m_attachment;
    QPointer<AttachmentPreviewController> m_controller;
    Action m_onSave;
    Action m_onOpen;
    PreviewImagePointer m_thumbnail;
    bool m_thumbnailLoading = false;
    bool m_thumbnailFailed = false;
    int m_thumbnailAttempt = 0;
    // The identity of the request that ran to its end or is running; empty when none is.
    QString m_requestedIdentity;
    TaskHandle m_thumbnailTask;
    QString m_iconSymbol;
    QWidget *m_tile = nullptr;
    AttachmentThumbnail *m_thumbnailView = nullptr;
    LineLimitedLabel *m_name = nullptr;
    LineLimitedLabel *m_type = nullptr;
    QAbstractButton *m_preview = nullptr;
    QAbstractButton *m_save = nullptr;
    QAbstractButton *m_open = nullptr;
};

} // namespace orvane
