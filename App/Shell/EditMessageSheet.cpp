/*
 * Builds the edit dialog and keeps its editor and the model's editing text in step in both
 * directions. Typing is escaped first and then written to the model; a change in the model
 * replaces the editor's content, and both handlers compare the texts first, which ends the echo
 * between them. A save goes from save through setState to the coroutine runSave and comes back
 * through setState with a failure or none. refresh derives the widgets' state from m_saving,
 * m_failure and the model's text.
 */
#include "App/Shell/EditMessageSheet.h"

#include "App/AppModel/AppModel.h"
#include "App/AppModel/Composer/ComposerTokenWriter.h"
#include "App/AppModel/ErrorDescription.h"
#include "App/Theme/SystemColors.h"
#include "Platform/Text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace orvane {

EditMessageSheet::EditMessageSheet(AppModel &model, std::function<QCoro::Task<void>()> commitEdit, QWidget *parent)
    : QDialog(parent), m_model(model), m_commitEdit(std::move(commitEdit)) {
    setWindowTitle(QStringLiteral("Edit message"));
    setFixedWidth(kWidth);
    auto *stack = new QVBoxLayout(this);
    stack->setSpacing(16);
    stack->setContentsMargins(24, 24, 24, 24);

    auto *title = new QLabel(QStringLiteral("Edit message"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(17);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    stack->addWidget(title);

    m_editor = new QPlainTextEdit(this);
    m_editor->setAccessibleName(QStringLiteral("Edit message text"));
    m_editor->setFixedHeight(kEditorHeight);
    m_mentions = ComposerTokenWriter::mentionCounts(model.editingText());
    m_editor->setPlainText(model.editingText());
    stack->addWidget(m_editor);

    auto *row = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    row->addWidget(m_cancel);
    row->addStretch(1);
    m_progress = new QProgressBar(this);
    // Equal minimum and maximum make it a busy indicator, as a save reports no amount done.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(16, 16);
    row->addWidget(m_progress);
    auto *hint = new QLabel(QStringLiteral("Ctrl+Return to save"), this);
    QFont hintFont = hint->font();
    hintFont.setPointSizeF(10);
    hint->setFont(hintFont);
    QPalette tertiary = hint->palette();
    QColor hintColour = tertiary.color(QPalette::WindowText);
    hintColour.setAlphaF(0.5f);
    tertiary.setColor(QPalette::WindowText, hintColour);
    hint->setPalette(tertiary);
    row->addWidget(hint);
    m_save = new QPushButton(QStringLiteral("Save changes"), this);
    m_save->setAutoDefault(false);
    row->addWidget(m_save);
    stack->addLayout(row);

    m_failureLabel = new QLabel(this);
    m_failureLabel->setTextFormat(Qt::PlainText);
    m_failureLabel->setWordWrap(true);
    QPalette warning = m_failureLabel->palette();
    warning.setColor(QPalette::WindowText, chatWarning().resolved(this));
    m_failureLabel->setPalette(warning);
    stack->addWidget(m_failureLabel);

    // Escape rejects the dialog, which the window turns into clearing the candidate.
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.setEditCandidate(std::nullopt); });
    connect(m_save, &QPushButton::clicked, this, &EditMessageSheet::save);
    auto *saveShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(saveShortcut, &QShortcut::activated, this, &EditMessageSheet::save);
    // Qt reports the keypad's Enter as a key of its own, so it needs a second shortcut.
    auto *saveShortcutEnter = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    connect(saveShortcutEnter, &QShortcut::activated, this, &EditMessageSheet::save);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        // Undo and redo bring back texts that were already protected; halfway through one the
        // text is no state the user saw, and protecting it would make the step undo itself.
        const QTextDocument &document = *m_editor->document();
        // With 3 steps settled, typing leaves 3 or makes 4 and is escaped; an undo gives 2 and
        // leaves a redo step, so it is skipped.
        if (document.availableUndoSteps() >= m_settledUndoSteps && document.availableRedoSteps() == 0)
            escapeTypedTokens();
        m_settledUndoSteps = document.availableUndoSteps();
        if (m_editor->toPlainText() != m_model.editingText())
            m_model.setEditingText(m_editor->toPlainText());
    });
    connect(&model, &AppModel::editingTextChanged, this, [this] {
        if (m_editor->toPlainText() != m_model.editingText()) {
            // Must precede setPlainText, which runs the textChanged handler at once: with the old
            // counts, mentions in the new text could be escaped as typed tokens.
            m_mentions = ComposerTokenWriter::mentionCounts(m_model.editingText());
            // setPlainText drops the undo history, so the count restarts: with 5 left over, 0 >= 5
            // would fail and the new text would skip the escaping.
            m_settledUndoSteps = 0;
            m_editor->setPlainText(m_model.editingText());
        }
        // Runs for changes that came from typing too, since they decide whether Save is enabled.
        refresh();
    });
    refresh();
}

// As in the composer, only the mentions the message already had are mentions: a token typed or
// pasted here keeps an invisible word joiner after its "<", so it is saved as text.
void EditMessageSheet::escapeTypedTokens() {
    // The positions are used unshifted, so joinerPositions has to return them in such a way that
    // one insertion does not displace the next. A line break counts as one character both in the
    // plain text and in the document, so the indexes match.
    const QList<qsizetype> positions = ComposerTokenWriter::joinerPositions(m_editor->toPlainText(), m_mentions);
    if (positions.isEmpty())
        return;
    // Part of the same undo step as the typing.
    QTextCursor cursor(m_editor->document());
    cursor.joinPreviousEditBlock();
    for (qsizetype position : positions) {
        cursor.setPosition(int(position));
        cursor.insertText(QString(ComposerTokenWriter::kWordJoiner));
    }
    cursor.endEditBlock();
}

bool EditMessageSheet::canSave() const {
    return !m_saving && !text::trimmed(m_model.editingText()).isEmpty();
}

void EditMessageSheet::save() {
    if (!canSave())
        return;
    // Set before the coroutine starts, so a second Ctrl+Return is stopped by canSave; it also
    // removes the failure of an earlier attempt.
    setState(true, std::nullopt);
    runSave(QPointer(this), m_commitEdit);
}

// Static and given copies, so the running save needs nothing from the sheet, which may be deleted
// while it waits. An empty `commitEdit` ends at once without a failure. Exceptions stop here,
// because save drops the task and nobody could receive them.
QCoro::Task<void> EditMessageSheet::runSave(QPointer<EditMessageSheet> sheet,
                                            std::function<QCoro::Task<void>()> commitEdit) {
    std::optional<QString> failure;
    try {
        if (commitEdit)
            co_await commitEdit();
    } catch (...) {
        failure = errors::userFacingDescription(std::current_exception());
    }
    // A sheet closed meanwhile has nothing left to show.
    if (sheet)
        sheet->setState(false, failure);
}

void EditMessageSheet::setState(bool saving, std::optional<QString> failure) {
    m_saving = saving;
    m_failure = std::move(failure);
    refresh();
}

void EditMessageSheet::refresh() {
    // The text is locked while saving, so the user cannot change it under a running save.
    m_editor->setReadOnly(m_saving);
    m_editor->setEnabled(!m_saving);
    m_progress->setVisible(m_saving);
    m_save->setEnabled(canSave());
    m_failureLabel->setVisible(m_failure.has_value());
    m_failureLabel->setText(m_failure.value_or(QString()));
}

} // namespace orvane
