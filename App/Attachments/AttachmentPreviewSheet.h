#pragma once

#include "Chat/MessageAttachment.h"

#include <QDialog>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace orvane {

class AttachmentPreviewController;
class PreviewWidget;
class QuietEmptyState;

// The preview of one opening: the attachment's name with Save, Open and Done, and below it what
// the controller's state asks for: "Preparing preview…", the file, or "Preview Unavailable" with
// Retry after a failure. It holds no state of its own beyond the opening it was made for: when it
// goes away it closes that preview, and only that one, never a newer one opened meanwhile.
class AttachmentPreviewSheet final : public QDialog {
    Q_OBJECT

public:
    using Action = std::function<void(MessageAttachment)>;

    static constexpr int kMinimumContentWidth = 640;
    static constexpr int kMinimumContentHeight = 440;

    AttachmentPreviewSheet(AttachmentPreviewController &controller, Action onSave, Action onOpen,
                           QWidget *parent = nullptr);

    // The opening this sheet shows; absent when there was none.
    [[nodiscard]] const std::optional<QUuid> &itemID() const { return m_itemID; }
    [[nodiscard]] QLabel &title() const { return *m_title; }
    [[nodiscard]] QPushButton &saveButton() const { return *m_save; }
    [[nodiscard]] QPushButton &openButton() const { return *m_open; }
    [[nodiscard]] QPushButton &doneButton() const { return *m_done; }
    [[nodiscard]] QPushButton &retryButton() const { return *m_retry; }
    [[nodiscard]] QWidget &contentArea() const;
    // What the content area shows now: its title, or the file's view.
    [[nodiscard]] QString shownTitle() const;
    [[nodiscard]] PreviewWidget *fileView() const { return m_fileView; }

public Q_SLOTS:
    void done(int result) override;

private:
    void follow();

    QPointer<AttachmentPreviewController> m_controller;
    Action m_onSave;
    Action m_onOpen;
    std::optional<QUuid> m_itemID;
    bool m_closed = false;
    QLabel *m_title;
    QPushButton *m_save;
    QPushButton *m_open;
    QPushButton *m_done;
    QStackedWidget *m_content;
    QuietEmptyState *m_noPreview;
    QWidget *m_loading;
    QWidget *m_failure;
    QuietEmptyState *m_failureText;
    QPushButton *m_retry;
    QuietEmptyState *m_unavailable;
    PreviewWidget *m_fileView = nullptr;
    QString m_fileViewPath;
};

} // namespace orvane
