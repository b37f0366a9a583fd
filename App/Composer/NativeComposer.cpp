/*
 * Carries the draft between the functions that read and write it and a text editor, in both
 * directions. update() stores the new configuration, pulls the draft in through syncDraft(), then
 * hands callbacks, font, focus and suggestion state to the editor. Edits return through
 * textDidChange(), which writes the serialized text out only when it differs from the draft. Both
 * paths share m_draftWaiting: while it is set, edits are not written, so old text can't overwrite
 * a draft held back by a composition.
 */
#include "App/Composer/NativeComposer.h"

#include "App/Composer/ComposerSuggestions.h"
#include "App/Composer/ComposerText.h"
#include "App/Composer/ComposerTextView.h"
#include "App/Theme/Typography.h"

#include <QTimer>

namespace orvane {

namespace {

constexpr double kFontSize = 13;

// Asks the window for its focus widget instead of calling hasFocus(), which is also false while
// the window is inactive.
bool isFocusOf(const QWidget &view) {
    return view.window()->focusWidget() == &view;
}

} // namespace

NativeComposer::Coordinator::Coordinator(NativeComposer value, QWidget *parentWidget)
    : m_parent(std::move(value)), m_view(new ComposerTextView(parentWidget)) {
    // The editor owns its coordinator, so deleting the editor ends both.
    setParent(m_view);
    m_view->setFont(systemFont(kFontSize * m_parent.textScale));
    connect(m_view, &QTextEdit::textChanged, this, &Coordinator::textDidChange);
    connect(m_view, &QTextEdit::cursorPositionChanged, this, &Coordinator::selectionDidChange);
    connect(m_view, &QTextEdit::selectionChanged, this, &Coordinator::selectionDidChange);
    connect(m_view, &ComposerTextView::compositionEnded, this, &Coordinator::compositionEnded);
}

void NativeComposer::Coordinator::update(NativeComposer value) {
    m_parent = std::move(value);
    ComposerTextView &view = *m_view;
    // Needs the new m_parent, since it reads the draft and the members from there.
    syncDraft();
    view.onSend = m_parent.onSend;
    view.onFile = m_parent.onFile;
    view.sendOnReturn = m_parent.sendOnReturn;
    view.onFiles = m_parent.onFiles;
    view.onFileDrag = m_parent.onFileDrag;
    view.onEscape = m_parent.onEscape;
    view.onEditLast = m_parent.onEditLast;
    const QFont font = systemFont(kFontSize * m_parent.textScale);
    if (view.font() != font)
        view.setFont(font);
    view.setCanFocus(m_parent.canFocus);

    if (ComposerSuggestions *suggestions = m_parent.suggestions) {
        view.suggestions = suggestions;
        suggestions->setEditor(&view);
        if (suggestions->scope != m_parent.scope) {
            suggestions->dismiss();
            suggestions->dismissedContext.reset();
            suggestions->scope = m_parent.scope;
        }
        if (suggestions->members != m_parent.members) {
            // The index is built from the members, so the two must change together; chips already
            // in the text are relabelled from the same list.
            suggestions->members = m_parent.members;
            suggestions->index = ComposerMemberIndex(m_parent.members);
            view.relabelChips(m_parent.members);
        }
        suggestions->allowsAll = m_parent.allowsAll;
        // The suggestions object is the timer's context, so the call is dropped if it is destroyed
        // first and the captured pointer is never used afterwards.
        QTimer::singleShot(0, suggestions, [suggestions] { suggestions->refresh(); });
    }

    if (!m_parent.canFocus && isFocusOf(view)) {
        QTimer::singleShot(0, this, [this] {
            // Checked again because another update may have allowed focus since the step was
            // queued.
            if (!m_parent.canFocus && isFocusOf(*m_view))
                m_view->clearFocus();
        });
    }
    // m_lastFocus starts empty, so the first update asks for focus whatever its ID. The IDs A, A,
    // B make two requests, and a request is used up even if canFocus is false when its step runs.
    if (m_lastFocus != m_parent.focusID) {
        m_lastFocus = m_parent.focusID;
        QTimer::singleShot(0, this, [this] {
            if (m_parent.canFocus && !isFocusOf(*m_view))
                m_view->setFocus(Qt::OtherFocusReason);
        });
    }
}

// A draft changed elsewhere replaces the editor's text, unless the editor already shows it. While
// an input method composes, the editor is left alone: the composition is the user's typing.
bool NativeComposer::Coordinator::syncDraft() {
    const QString draft = m_parent.text ? m_parent.text() : QString();
    ComposerTextView &view = *m_view;
    // Worked out afresh on each call, so a draft that matches the editor again stops waiting.
    m_draftWaiting = serializedComposerText(*view.document(), false) != draft;
    if (!m_draftWaiting || view.hasMarkedText())
        return false;
    m_draftWaiting = false;
    const int location = view.textCursor().selectionStart();
    view.replaceText(draft, m_parent.members);
    QTextCursor cursor = view.textCursor();
    // characterCount() includes the final paragraph separator, so the last valid position is one
    // less: with "hello" the count is 6, and a caret that was at 9 lands at 5.
    cursor.setPosition(std::min(location, view.document()->characterCount() - 1));
    view.setTextCursor(cursor);
    return true;
}

void NativeComposer::Coordinator::textDidChange() {
    // While a draft set elsewhere waits, the editor does not hold the draft's text.
    if (m_view->isApplyingOutsideChange() || m_draftWaiting)
        return;
    const QString tokenForm = serializedComposerText(*m_view->document(), false);
    // An input method's unfinished text changes nothing in the draft.
    if (const auto setText = m_parent.setText; setText && (!m_parent.text || m_parent.text() != tokenForm))
        setText(tokenForm);
    if (ComposerSuggestions *suggestions = m_parent.suggestions)
        suggestions->refresh();
}

// The waiting draft replaces the text the composition was made in, and the committed text is
// typed into it at the caret, so neither is lost.
void NativeComposer::Coordinator::compositionEnded(const QString &committed) {
    if (!m_draftWaiting || !syncDraft() || committed.isEmpty())
        return;
    // syncDraft() has cleared the waiting flag, so this insertion reaches the draft through
    // textDidChange(). With the draft "abcd" and the caret at 2, a committed "X" gives "abXcd".
    QTextCursor cursor = m_view->textCursor();
    QTextCharFormat plain;
    plain.setFont(m_view->font());
    cursor.insertText(committed, plain);
    m_view->setTextCursor(cursor);
}

void NativeComposer::Coordinator::selectionDidChange() {
    if (ComposerSuggestions *suggestions = m_parent.suggestions)
        suggestions->refresh();
}

} // namespace orvane
