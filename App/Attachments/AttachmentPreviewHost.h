#pragma once

#include "Chat/MessageAttachment.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace orvane {

class AttachmentPreviewController;
class AttachmentPreviewSheet;

// Shows the preview sheet over the main window, window-modal, exactly while the controller has a
// current preview, and a fresh sheet for every new opening. A sheet dismissed by the user closes
// its preview through the controller; once no sheet is left, `onClosed` gives the keyboard back.
class AttachmentPreviewHost final : public QObject {
    Q_OBJECT

public:
    using Action = std::function<void(MessageAttachment)>;

    AttachmentPreviewHost(AttachmentPreviewController &controller, Action onSave, Action onOpen,
                          std::function<void()> onClosed, QWidget &window);

    // The sheet on screen, or null.
    [[nodiscard]] AttachmentPreviewSheet *sheet() const;

private:
    void follow();

    AttachmentPreviewController &m_controller;
    Action m_onSave;
    Action m_onOpen;
    std::function<void()> m_onClosed;
    QWidget &m_window;
    QPointer<AttachmentPreviewSheet> m_sheet;
};

} // namespace orvane
