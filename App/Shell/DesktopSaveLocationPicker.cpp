#include "App/Shell/DesktopSaveLocationPicker.h"

#include <QFileDialog>

namespace orvane {

void DesktopSaveLocationPicker::chooseSaveLocation(const QString &proposedName,
                                                   std::function<void(std::optional<QUrl>)> chosen) {
    auto *dialog = new QFileDialog(m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(proposedName);
    dialog->setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
        const QList<QUrl> urls = dialog->selectedUrls();
        chosen(result == QDialog::Accepted && !urls.isEmpty() ? std::optional(urls.first()) : std::nullopt);
    });
    dialog->open();
}

} // namespace orvane
