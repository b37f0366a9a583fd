/*
 * Asks for a save location with a Qt file dialog, handing `chosen` on to openWindowModal().
 */
#include "App/Shell/DesktopSaveLocationPicker.h"

#include "App/Shell/WindowModalFileDialog.h"

#include <QFileDialog>

namespace orvane {

void DesktopSaveLocationPicker::chooseSaveLocation(const QString &proposedName,
                                                   std::function<void(std::optional<QUrl>)> chosen) {
    auto *dialog = new QFileDialog(m_window);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Allows a name that does not exist yet, as a new file's does.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(proposedName);
    openWindowModal(dialog, m_window, std::move(chosen));
}

} // namespace orvane
