#include "ShellTestSupport.h"

#include "App/AppModel/Composer/ComposerTokenWriter.h"
#include "App/AppModel/Composer/MentionToken.h"
#include "App/Shell/EditMessageSheet.h"
#include "App/Shell/ModelSheets.h"
#include "Chat/ChatError.h"
#include "support/Screenshot.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <utility>

namespace orvane::shelltest {
namespace {

// Compares the whole text of a button. A missing label throws, so callers can use the reference
// directly and the test fails at that point.
QAbstractButton &buttonLabelled(QMessageBox &box, const QString &label) {
    for (QAbstractButton *button : box.buttons()) {
        if (button->text() == label)
            return *button;
    }
    throw std::runtime_error("no such button");
}

class Sheets : public ShellTest {
protected:
    void SetUp() override {
        views.meetingSheet = named(QStringLiteral("meeting"));
        // Counts the call before waiting, so commits rises even while the gate is shut. The
        // outcome is read after the gate has opened, which lets a test set it up to that moment.
        operations.commitEdit = [this]() -> QCoro::Task<void> {
            ++commits;
            co_await editGate.wait();
            // Thrown before the candidate is cleared, so a failed save leaves the message under
            // edit and its sheet open.
            if (editFailure)
                throw ChatError::invalidInput(*editFailure);
            // Clearing the candidate is what closes the sheet after a successful save.
            if (editSucceeds)
                model().setEditCandidate(std::nullopt);
        };
        // Records the ID it is handed and deletes nothing, so a test can tell which message was
        // confirmed. It does not wait for anything, so the ID is in the list as soon as the button
        // has been clicked.
        operations.confirmDelete = [this](ChatMessage target) -> QCoro::Task<void> {
            deleted.append(target.id);
            co_return;
        };
        makeApplication();
        application->showMainWindow();
        runPendingEvents();
    }
    ModelSheets &sheets() { return application->sheets(); }
    // Sets the text first, because setting the candidate opens the sheet, which then finds its
    // text in place.
    void edit(const QString &id, const QString &text) {
        model().setEditingText(text);
        model().setEditCandidate(message(id));
    }

    // Shut until a test opens it. A gate that has been opened is replaced by a new one when a
    // later save has to wait again.
    Gate editGate;
    std::optional<QString> editFailure;
    bool editSucceeds = true;
    int commits = 0;
    QStringList deleted;
};

TEST_F(Sheets, ASheetIsOpenExactlyWhileItsFlagIsSet) {
    model().setMeetingSheet(true);
    QPointer<QDialog> sheet = sheets().meetingSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // Closing the dialog must clear the flag at once. The dialog itself is destroyed later, hence
    // the wait on the QPointer.
    sheet->reject();
    EXPECT_FALSE(model().meetingSheet());
    ASSERT_TRUE(waitUntil([&] { return !sheet; }));

    model().setMeetingSheet(true);
    ASSERT_TRUE(sheets().meetingSheet());
    // The opposite direction: clearing the flag takes the dialog away, and the accessor gives null
    // straight after.
    model().setMeetingSheet(false);
    EXPECT_EQ(sheets().meetingSheet(), nullptr);
}

// A closed sheet hands the keyboard back to the main window, also where no window manager does.
TEST_F(Sheets, ClosingASheetActivatesTheMainWindowAgain) {
    // Each function both opens its sheet and closes it, so the other window in the loop is already
    // active when the sheet appears.
    const std::pair<const char *, std::function<void()>> closings[] = {
        {"meeting sheet, Escape",
         [this] {
             model().setMeetingSheet(true);
             QTest::keyClick(sheets().meetingSheet(), Qt::Key_Escape);
         }},
        {"edit sheet, Escape",
         [this] {
             edit(QStringLiteral("spaces/A/messages/1"), QStringLiteral("new words"));
             QTest::keyClick(sheets().editSheet(), Qt::Key_Escape);
         }},
        {"delete confirmation, Cancel",
         [this] {
             model().setDeleteCandidate(message(QStringLiteral("spaces/A/messages/1")));
             buttonLabelled(*sheets().deleteConfirmation(), QStringLiteral("Cancel")).click();
         }},
    };
    QWidget &main = application->mainWindow();
    for (const auto &[closing, close] : closings) {
        SCOPED_TRACE(closing);
        // Another window holds the keyboard while the sheet is open, as the sheet's own would.
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        // The main window must really have lost the activation first, or the check after close()
        // would pass without anything having handed it back.
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &elsewhere; }));
        close();
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &main; }));
    }
}

TEST_F(Sheets, ASheetShowsAHiddenWindowFirst) {
    application->mainWindow().hide();
    model().setMeetingSheet(true);
    EXPECT_TRUE(application->mainWindow().isVisible());
}

TEST_F(Sheets, OnlyWhiteSpaceCannotBeSaved) {
    // The text is shown as it is, not trimmed, and still counts as empty for saving.
    edit(QStringLiteral("spaces/A/messages/1"), QStringLiteral(" \n\t"));
    EditMessageSheet *sheet = sheets().editSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->editor()->toPlainText(), QStringLiteral(" \n\t"));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    // The keyboard shortcut is a second way to save, so a disabled button alone would not prove
    // that nothing is sent.
    QTest::keyClick(sheet->editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(commits, 0);
    sheet->editor()->setPlainText(QStringLiteral("fixed"));
    EXPECT_EQ(model().editingText(), QStringLiteral("fixed"));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
}

TEST_F(Sheets, SavingLocksTheEditorAndSuccessClosesTheSheet) {
    edit(QStringLiteral("spaces/A/messages/1"), QStringLiteral("new words"));
    // Held in a QPointer because a successful save may destroy the sheet. The wait below accepts a
    // sheet that is hidden as well as one that is gone.
    QPointer<EditMessageSheet> sheet = sheets().editSheet();
    sheet->saveButton()->click();
    // The gate is still shut, so the save hangs in the middle and the locked state can be checked
    // without a race.
    EXPECT_TRUE(sheet->saving());
    EXPECT_FALSE(sheet->editor()->isEnabled());
    EXPECT_TRUE(sheet->progress()->isVisible());
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    saveScreenshot(*sheet, QStringLiteral("shell-edit-sheet-saving"));
    editGate.open();
    ASSERT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible(); }));
    EXPECT_FALSE(model().editCandidate().has_value());
    EXPECT_EQ(commits, 1);
}

TEST_F(Sheets, AFailedSaveShowsWhyAndTheNextSaveClearsIt) {
    // Opened beforehand, so the first save runs through to its failure without stopping at the
    // gate.
    editGate.open();
    editFailure = QStringLiteral("Google refused the edit.");
    edit(QStringLiteral("spaces/A/messages/1"), QStringLiteral("new words"));
    EditMessageSheet *sheet = sheets().editSheet();
    sheet->save();
    ASSERT_TRUE(waitUntil([&] { return !sheet->saving(); }));
    EXPECT_EQ(sheet->failure(), QStringLiteral("Google refused the edit."));
    EXPECT_TRUE(sheet->failureLabel()->isVisible());
    EXPECT_EQ(sheet->editor()->toPlainText(), QStringLiteral("new words"));
    saveScreenshot(*sheet, QStringLiteral("shell-edit-sheet-failed"));

    // A new, shut gate holds the second save, so the cleared failure can be seen before that save
    // ends. The failure text is still set, so this save fails too, and the sheet for the next
    // message is opened while the earlier one has a failure to pass on.
    editGate = Gate();
    sheet->save();
    EXPECT_FALSE(sheet->failure().has_value());
    EXPECT_FALSE(sheet->failureLabel()->isVisible());
    editGate.open();
    ASSERT_TRUE(waitUntil([&] { return !sheet->saving(); }));

    // Another message gets a fresh sheet, without the earlier failure.
    edit(QStringLiteral("spaces/A/messages/2"), QStringLiteral("other"));
    ASSERT_NE(sheets().editSheet(), nullptr);
    EXPECT_FALSE(sheets().editSheet()->failure().has_value());
}

TEST_F(Sheets, OnlyTheMentionsTheMessageHadStayMentionsInTheEditSheet) {
    edit(QStringLiteral("spaces/A/messages/1"), QStringLiteral("Hi <users/7>"));
    QPlainTextEdit *editor = sheets().editSheet()->editor();
    editor->moveCursor(QTextCursor::End);
    // Typed and inserted text take different paths into the editor, so both are tried. The second
    // "<users/7>" spells the original mention exactly and must still stay plain text.
    QTest::keyClicks(editor, QStringLiteral(" and <users/all> and <users/7>"));
    editor->insertPlainText(QStringLiteral(" <users/8>"));
    const QList<MentionTokenMatch> mentions = mentionTokenMatches(model().editingText());
    // Of the four tokens now in the text, one counts as a mention. It starts at 3, right after "Hi
    // ", so it is the one the message came with.
    ASSERT_EQ(mentions.size(), 1);
    EXPECT_EQ(mentions.first().start, 3);
    // The stored text also holds the joiners that keep the new tokens from being read as mentions.
    // The readable form drops them and gives what the user sees.
    EXPECT_EQ(ComposerTokenWriter::plainTextInReadableForm(model().editingText()),
              QStringLiteral("Hi <users/7> and <users/all> and <users/7> <users/8>"));
    // Undone, the typing goes with its joiners; the original mention was never touched.
    const QString typed = model().editingText();
    // The limit keeps the test from hanging should the editor report further steps without end.
    // How many steps the typing makes does not matter, since the text is compared afterwards.
    for (int step = 0; step < 100 && editor->document()->isUndoAvailable(); ++step)
        editor->undo();
    EXPECT_EQ(model().editingText(), QStringLiteral("Hi <users/7>"));
    // Redone, it comes back protected as it was typed.
    for (int step = 0; step < 100 && editor->document()->isRedoAvailable(); ++step)
        editor->redo();
    EXPECT_EQ(model().editingText(), typed);
}

TEST_F(Sheets, EscapeCancelsTheEditWithoutSaving) {
    edit(QStringLiteral("spaces/A/messages/1"), QStringLiteral("new words"));
    QTest::keyClick(sheets().editSheet(), Qt::Key_Escape);
    EXPECT_FALSE(model().editCandidate().has_value());
    EXPECT_EQ(commits, 0);
}

TEST_F(Sheets, TheDeleteConfirmationDeletesTheMessageConfirmedOrNothing) {
    model().setDeleteCandidate(message(QStringLiteral("spaces/A/messages/1")));
    QMessageBox *confirmation = sheets().deleteConfirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), QStringLiteral("Delete this message?"));
    // Return cancels; only a deliberate choice deletes.
    EXPECT_EQ(confirmation->defaultButton(), &buttonLabelled(*confirmation, QStringLiteral("Cancel")));
    // The helper returns the base class, while isDefault() belongs to QPushButton, hence the cast.
    EXPECT_FALSE(static_cast<QPushButton &>(buttonLabelled(*confirmation, QStringLiteral("Delete message"))).isDefault());
    QTest::keyClick(confirmation, Qt::Key_Return);
    EXPECT_TRUE(deleted.isEmpty());
    EXPECT_FALSE(model().deleteCandidate().has_value());
    // Cancelling cleared the candidate, so it is set again, and the confirmation that opens for it
    // is fetched anew.
    model().setDeleteCandidate(message(QStringLiteral("spaces/A/messages/1")));
    confirmation = sheets().deleteConfirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->informativeText(),
              QStringLiteral("Google will remove this message for everyone in the conversation."));
    saveScreenshot(*confirmation, QStringLiteral("shell-delete-confirmation"));
    buttonLabelled(*confirmation, QStringLiteral("Cancel")).click();
    EXPECT_FALSE(model().deleteCandidate().has_value());
    EXPECT_TRUE(deleted.isEmpty());

    model().setDeleteCandidate(message(QStringLiteral("spaces/A/messages/2")));
    confirmation = sheets().deleteConfirmation();
    ASSERT_NE(confirmation, nullptr);
    buttonLabelled(*confirmation, QStringLiteral("Delete message")).click();
    // Comparing the whole list shows that message 2 was deleted once and that the two cancelled
    // rounds for message 1 added nothing.
    EXPECT_EQ(deleted, QStringList{QStringLiteral("spaces/A/messages/2")});
    EXPECT_FALSE(model().deleteCandidate().has_value());
}

} // namespace
} // namespace orvane::shelltest
