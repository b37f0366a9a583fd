#include "App/Attachments/AttachmentPreviewHost.h"

#include "App/AppModel/Attachments/AttachmentPreviewController.h"
#include "App/Attachments/AttachmentPreviewSheet.h"
#include "App/Widgets/OwnerActivation.h"

namespace orvane {

AttachmentPreviewHost::AttachmentPreviewHost(AttachmentPreviewController &controller, Action onSave, Action onOpen,
                                             std::function<void()> onClosed, QWidget &window)
    : QObject(&window), m_controller(controller), m_onSave(std::move(onSave)), m_onOpen(std::move(onOpen)),
      m_onClosed(std::move(onClosed)), m_window(window) {
    connect(&controller, &AttachmentPreviewController::currentPreviewChanged, this, &AttachmentPreviewHost::follow);
    follow();
}

AttachmentPreviewSheet *AttachmentPreviewHost::sheet() const {
    return m_sheet;
}

void AttachmentPreviewHost::follow() {
    const std::optional<AttachmentPreviewItem> &item = m_controller.currentPreview();
    if (m_sheet && item && m_sheet->itemID() == item->id)
        return;
    if (AttachmentPreviewSheet *shown = m_sheet.data()) {
        m_sheet.clear();
        shown->done(QDialog::Rejected);
    }
    // Closing the old sheet may have changed what is current.
    const std::optional<AttachmentPreviewItem> &current = m_controller.currentPreview();
    if (!current || m_sheet)
        return;
    auto *sheet = new AttachmentPreviewSheet(m_controller, m_onSave, m_onOpen, &m_window);
    // A window does not inherit its parent's palette: the sheet takes the window's light or dark.
    sheet->setPalette(m_window.palette());
    m_sheet = sheet;
    if (!m_window.isVisible())
        m_window.show();
    sheet->setWindowModality(Qt::WindowModal);
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_sheet == sheet)
            m_sheet.clear();
        // The window's focus stayed on what opened the sheet, where typing goes nowhere.
        if (!m_sheet && m_onClosed)
            m_onClosed();
    });
    activateOwnerWhenFinished(*sheet);
    sheet->open();
}

} // namespace orvane
