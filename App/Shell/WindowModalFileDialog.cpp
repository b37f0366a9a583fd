/*
 * Opens a file dialog without blocking and turns its end into one callback.
 */
#include "App/Shell/WindowModalFileDialog.h"

#include "App/Widgets/OwnerActivation.h"

#include <QFileDialog>

namespace orvane {

void openWindowModal(QFileDialog *dialog, QWidget *window, std::function<void(std::optional<QUrl>)> chosen) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
        // The dialog may still hold a selection after a cancel, so the result code decides;
        // accepting without a URL also gives none.
        const QList<QUrl> urls = dialog->selectedUrls();
        chosen(result == QDialog::Accepted && !urls.isEmpty() ? std::optional(urls.first()) : std::nullopt);
    });
    activateOwnerWhenFinished(*dialog);
    dialog->open();
}

} // namespace orvane
