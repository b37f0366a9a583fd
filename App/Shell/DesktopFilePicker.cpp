#include "App/Shell/DesktopFilePicker.h"

#include "App/Shell/WindowModalFileDialog.h"

#include <QFileDialog>

namespace orvane {

void DesktopFilePicker::chooseFile(const Request &request, std::function<void(std::optional<QUrl>)> chosen) {
    auto *dialog = new QFileDialog(m_window);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, request.prompt);
    // The dialog has no line of its own for a message; its title shows it.
    dialog->setWindowTitle(request.message);
    openWindowModal(dialog, m_window, std::move(chosen));
}

} // namespace orvane
