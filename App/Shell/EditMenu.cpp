/*
 * Fills an Edit menu whose actions work on whichever text field has the focus. Triggering one
 * looks up the focused field at that moment and invokes the slot of the matching name on it, so no
 * field has to register here. Which entries are enabled is worked out afresh each time the menu is
 * about to open.
 */
#include "App/Shell/EditMenu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace orvane {

namespace {

// What an action may do on the focused text now.
struct TextState {
    bool undo = false;
    bool redo = false;
    bool selection = false;
    bool editable = false;
    // True by default, so that Select All is disabled when no text field has the focus.
    bool empty = true;
};

// A null widget matches none of the casts and leaves the defaults, which disable every action.
TextState stateOf(QWidget *text) {
    TextState state;
    if (auto *line = qobject_cast<QLineEdit *>(text)) {
        state.undo = line->isUndoAvailable();
        state.redo = line->isRedoAvailable();
        // A selection in a field that hides its text, such as a password, counts as none, so Cut
        // and Copy stay disabled.
        state.selection = line->hasSelectedText() && line->echoMode() == QLineEdit::Normal;
        state.editable = !line->isReadOnly();
        state.empty = line->text().isEmpty();
    } else if (auto *area = qobject_cast<QTextEdit *>(text)) {
        state.undo = area->document()->isUndoAvailable();
        state.redo = area->document()->isRedoAvailable();
        state.selection = area->textCursor().hasSelection();
        state.editable = !area->isReadOnly();
        state.empty = area->document()->isEmpty();
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(text)) {
        state.undo = plain->document()->isUndoAvailable();
        state.redo = plain->document()->isRedoAvailable();
        state.selection = plain->textCursor().hasSelection();
        state.editable = !plain->isReadOnly();
        state.empty = plain->document()->isEmpty();
    }
    return state;
}

} // namespace

EditMenu::EditMenu(QMenu &menu) : QObject(&menu), m_menu(menu) {
    m_undo = add(QStringLiteral("Undo"), QKeySequence::Undo, "undo");
    m_redo = add(QStringLiteral("Redo"), QKeySequence::Redo, "redo");
    menu.addSeparator();
    m_cut = add(QStringLiteral("Cut"), QKeySequence::Cut, "cut");
    m_copy = add(QStringLiteral("Copy"), QKeySequence::Copy, "copy");
    m_paste = add(QStringLiteral("Paste"), QKeySequence::Paste, "paste");
    menu.addSeparator();
    m_selectAll = add(QStringLiteral("Select All"), QKeySequence::SelectAll, "selectAll");
    // The keys reach the field whatever the menu says; the menu's look matters only when it opens.
    connect(&menu, &QMenu::aboutToShow, this, &EditMenu::refresh);
    refresh();
}

QAction *EditMenu::add(const QString &label, const QKeySequence &shortcut, const char *slot) {
    QAction *action = m_menu.addAction(label);
    action->setShortcut(shortcut);
    // A focused field takes these keys for itself first; elsewhere in the window they reach here.
    action->setShortcutContext(Qt::WindowShortcut);
    // The slot is called by name because the three field types share no text base class but all
    // have these slots. Only the pointer to the name is captured, so it must outlive the action,
    // as the string literals passed in do.
    connect(action, &QAction::triggered, this, [slot] {
        if (QWidget *text = focusedText())
            QMetaObject::invokeMethod(text, slot);
    });
    return action;
}

// Finds an entry by its exact label; null when there is none.
QAction *EditMenu::action(const QString &label) const {
    for (QAction *action : m_menu.actions()) {
        if (action->text() == label)
            return action;
    }
    return nullptr;
}

// Returns the focused widget only if it is one of the three types stateOf() can read, else null.
QWidget *EditMenu::focusedText() {
    QWidget *focus = QApplication::focusWidget();
    return qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus)
               ? focus
               : nullptr;
}

void EditMenu::refresh() {
    const TextState state = stateOf(focusedText());
    const QMimeData *clipboard = QApplication::clipboard()->mimeData();
    m_undo->setEnabled(state.editable && state.undo);
    m_redo->setEnabled(state.editable && state.redo);
    m_cut->setEnabled(state.editable && state.selection);
    // Copy needs no editable field: a selection in read-only text can be copied, though not cut.
    m_copy->setEnabled(state.selection);
    // Any format on the clipboard enables Paste, not just text.
    m_paste->setEnabled(state.editable && clipboard && !clipboard->formats().isEmpty());
    m_selectAll->setEnabled(!state.empty);
}

} // namespace orvane
