/*
 * Puts the save dialog through a cancelled and an accepted round. Both rounds share one callback
 * that appends to a list, which shows when an answer arrives and how many there are. The list is
 * cleared between the rounds so that the second count starts from zero.
 */
#include "App/Shell/DesktopSaveLocationPicker.h"
#include "support/TemporaryFolder.h"
#include "VisibleFileDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QWidget>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

TEST(DesktopSaveLocationPicker, AsksWhereToSaveWithTheProposedNameAndAnswersOnce) {
    QWidget window;
    window.show();
    DesktopSaveLocationPicker picker;
    picker.setWindow(&window);
    QList<std::optional<QUrl>> answers;
    const auto record = [&answers](std::optional<QUrl> url) { answers.append(url); };

    picker.chooseSaveLocation(QStringLiteral("report.pdf"), record);
    QFileDialog *dialog = visibleFileDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    ASSERT_FALSE(dialog->selectedFiles().isEmpty());
    // The slash makes this match the whole file name: "old-report.pdf" would not pass.
    EXPECT_TRUE(dialog->selectedFiles().constFirst().endsWith(QStringLiteral("/report.pdf")));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), &window);
    dialog->reject();
    EXPECT_EQ(answers, QList<std::optional<QUrl>>{std::nullopt});

    TemporaryFolder folder;
    answers.clear();
    picker.chooseSaveLocation(QStringLiteral("report.pdf"), record);
    dialog = visibleFileDialog();
    ASSERT_TRUE(dialog);
    dialog->setDirectory(folder.path());
    // A bare name is enough here, as the dialog resolves it against the directory just set. The
    // file need not exist, because this dialog saves.
    dialog->selectFile(QStringLiteral("report.pdf"));
    static_cast<QDialog *>(dialog)->accept();
    // Asserted before constFirst, which needs a list that is not empty.
    ASSERT_EQ(answers.size(), 1);
    ASSERT_TRUE(answers.constFirst());
    EXPECT_EQ(answers.constFirst()->fileName(), QStringLiteral("report.pdf"));
}

} // namespace
