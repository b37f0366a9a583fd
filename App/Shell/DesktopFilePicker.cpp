#include "App/Shell/DesktopFilePicker.h"

#include "App/Shell/WindowModalFileDialog.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTreeView>

namespace orvane {

namespace {

// Qt's own dialog (the desktop's, where there is one, has its own look) gets the message as a
// line under its buttons, and columns as wide as what they show, the name taking the rest.
void arrangeWidgetDialog(QFileDialog &dialog, const QString &message) {
    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    if (!grid)
        return;
    auto *line = new QLabel(message, &dialog);
    line->setObjectName(QStringLiteral("file-dialog-message"));
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    grid->addWidget(line, grid->rowCount(), 0, 1, grid->columnCount());
    if (auto *details = dialog.findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
}

} // namespace

void DesktopFilePicker::chooseFile(const Request &request, std::function<void(std::optional<QUrl>)> chosen) {
    auto *dialog = new QFileDialog(m_window);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, request.prompt);
    dialog->setWindowTitle(request.prompt);
    arrangeWidgetDialog(*dialog, request.message);
    openWindowModal(dialog, m_window, std::move(chosen));
}

} // namespace orvane
