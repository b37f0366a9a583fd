#include "App/Composer/NativeComposer.h"

#include "App/Composer/ComposerSuggestions.h"
#include "App/Composer/ComposerText.h"
#include "App/Composer/ComposerTextView.h"
#include "App/Theme/Typography.h"

#include <QTimer>

namespace orvane {

namespace {

constexpr double kFontSize = 13;

bool isFocusOf(const QWidget &view) {
    return view.window()->focusWidget() == &view;
}

} // namespace

NativeComposer::Coordinator::Coordinator(NativeComposer value, QWidget *parentWidget)
    : m_parent(std::move(value)), m_view(new ComposerTextView(parentWidget)) {
    setParent(m_view);
    m_view->setFont(systemFont(kFontSize * m_parent.textScale));
    connect(m_view, &QTextEdit::textChanged, this, &Coordinator::textDidChange);
    connect(m_view, &QTextEdit::cursorPositionChanged, this, &Coordinator::selectionDidChange);
    connect(m_view, &QTextEdit::selectionChanged, this, &Coordinator::selectionDidChange);
}

void NativeComposer::Coordinator::update(NativeComposer value) {
    m_parent = std::move(value);
    ComposerTextView &view = *m_view;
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
            suggestions->members = m_parent.members;
            suggestions->index = ComposerMemberIndex(m_parent.members);
            view.relabelChips(m_parent.members);
        }
        suggestions->allowsAll = m_parent.allowsAll;
        QTimer::singleShot(0, suggestions, [suggestions] { suggestions->refresh(); });
    }

    if (!m_parent.canFocus && isFocusOf(view)) {
        QTimer::singleShot(0, this, [this] {
            if (!m_parent.canFocus && isFocusOf(*m_view))
                m_view->clearFocus();
        });
    }
    if (m_lastFocus != m_parent.focusID) {
        m_lastFocus = m_parent.focusID;
        QTimer::singleShot(0, this, [this] {
            if (m_parent.canFocus && !isFocusOf(*m_view))
                m_view->setFocus(Qt::OtherFocusReason);
        });
    }
}

// A draft changed elsewhere replaces the editor's text, unless the editor already shows it. An
// input method's unfinished text is dropped first: committed later, it would write the old text
// over the new draft.
void NativeComposer::Coordinator::syncDraft() {
    const QString draft = m_parent.text ? m_parent.text() : QString();
    ComposerTextView &view = *m_view;
    if (serializedComposerText(*view.document(), false) == draft)
        return;
    view.finishComposition(false);
    const int location = view.textCursor().selectionStart();
    view.replaceText(draft, m_parent.members);
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(std::min(location, view.document()->characterCount() - 1));
    view.setTextCursor(cursor);
}

void NativeComposer::Coordinator::textDidChange() {
    if (m_view->isApplyingOutsideChange())
        return;
    const QString tokenForm = serializedComposerText(*m_view->document(), false);
    // An input method's unfinished text changes nothing in the draft.
    if (const auto setText = m_parent.setText; setText && (!m_parent.text || m_parent.text() != tokenForm))
        setText(tokenForm);
    if (ComposerSuggestions *suggestions = m_parent.suggestions)
        suggestions->refresh();
}

void NativeComposer::Coordinator::selectionDidChange() {
    if (ComposerSuggestions *suggestions = m_parent.suggestions)
        suggestions->refresh();
}

} // namespace orvane
