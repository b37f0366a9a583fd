/*
 * Drives the file picker through a real QFileDialog, once cancelled and once accepted. chooseFile
 * returns at once and hands its answer to a callback later, so the test finds the open dialog,
 * inspects it, ends it and then looks at the collected answers.
 */
#include "App/Shell/DesktopFilePicker.h"
#include "support/TemporaryFolder.h"
#include "VisibleFileDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QTreeView>
#include <QWidget>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

TEST(DesktopFilePicker, AsksForOneExistingFileOverTheWindowAndAnswersOnce) {
    QWidget window;
    window.show();
    DesktopFilePicker picker;
    picker.setWindow(&window);
    // A list and not a single value, so that a second answer to the same request would show.
    QList<std::optional<QUrl>> answers;
    picker.chooseFile({QStringLiteral("Attach"), QStringLiteral("Pick one")},
                      [&answers](std::optional<QUrl> url) { answers.append(url); });
    // Open without waiting: the call has returned and nothing is answered yet.
    QFileDialog *dialog = visibleFileDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Attach"));
    EXPECT_EQ(dialog->parentWidget(), &window);
    // A short title; the sentence stands in the dialog, and the columns fit what they show.
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Attach"));
    auto *message = dialog->findChild<QLabel *>(QStringLiteral("file-dialog-message"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), QStringLiteral("Pick one"));
    EXPECT_TRUE(message->isVisible());
    auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    ASSERT_TRUE(details);
    // Starts at 1 because column 0 holds the file name and is not part of this check.
    for (int column = 1; column < details->header()->count(); ++column)
        EXPECT_EQ(details->header()->sectionResizeMode(column), QHeaderView::ResizeToContents) << column;
    dialog->reject();
    // Cancelling still answers, with an empty optional, so the caller learns that the request is
    // over.
    EXPECT_EQ(answers, QList<std::optional<QUrl>>{std::nullopt});

    TemporaryFolder folder;
    const QUrl file = folder.writeFile(QStringLiteral("notes.txt"), "notes");
    answers.clear();
    picker.chooseFile({QStringLiteral("Attach"), QStringLiteral("Pick one")},
                      [&answers](std::optional<QUrl> url) { answers.append(url); });
    dialog = visibleFileDialog();
    ASSERT_TRUE(dialog);
    // The folder is set first so that the file selected next lies in the directory on show.
    dialog->setDirectory(folder.path());
    dialog->selectFile(file.toLocalFile());
    // QFileDialog declares accept as protected while QDialog has it public, so the call goes
    // through the base. It is virtual and still runs the file dialog's own version.
    static_cast<QDialog *>(dialog)->accept();
    EXPECT_EQ(answers, QList<std::optional<QUrl>>{file});
}

} // namespace
