#include "App/Shell/DesktopFilePicker.h"

#include <QFileDialog>

namespace orvane {

void DesktopFilePicker::chooseFile(const Request &request, std::function<void(std::optional<QUrl>)> chosen) {
    auto *dialog = new QFileDialog(m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, request.prompt);
    // The dialog has no line of its own for a message; its title shows it.
    dialog->setWindowTitle(request.message);
    dialog->setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
        const QList<QUrl> urls = dialog->selectedUrls();
        chosen(result == QDialog::Accepted && !urls.isEmpty() ? std::optional(urls.first()) : std::nullopt);
    });
    dialog->open();
}

} // namespace orvane
