/*
 * Follows what is typed in a composer and turns it into suggestion rows. refresh reads the editor,
 * detects the mention or command at the caret, keeps it as the context and fills the rows. Keys
 * and clicks lead to accept, which replaces the context's range with the chosen row's text.
 * Nothing here watches the editor or the public fields, so a change to them shows only after the
 * next refresh.
 */
#include "App/Composer/ComposerSuggestions.h"

#include "App/AppModel/Metrics/InteractionMetrics.h"
#include "App/AppModel/Composer/MentionToken.h"
#include "Chat/FuzzyMatcher.h"
#include "Platform/Text.h"

namespace orvane {

namespace {

const QString kMentionCompletion = QStringLiteral("mention_completion");

// The query has to be a beginning of one of the words: "al" and "every" qualify, "alle" does not.
bool offersEveryone(const QString &normalizedQuery) {
    return normalizedQuery.isEmpty() || QStringLiteral("all").startsWith(normalizedQuery) ||
           QStringLiteral("everyone").startsWith(normalizedQuery);
}

} // namespace

ComposerSuggestions::ComposerSuggestions(QObject *parent) : QObject(parent) {}

bool ComposerSuggestions::editorTakesInput(const ComposerSuggestionEditor *editor) const {
    return editor && editor->canFocus() && !editor->hasMarkedText();
}

void ComposerSuggestions::refresh() {
    const ComposerSuggestionEditor *editor = this->editor();
    if (!editorTakesInput(editor) || !editor->hasFocusInWindow()) {
        clear();
        return;
    }
    const std::optional<ComposerContext> detected =
        ComposerContext::detect(editor->suggestionText(), editor->selectedRange());
    if (!detected || (dismissedContext && *dismissedContext == *detected)) {
        clear();
        return;
    }
    // The highlight returns to the top only for a new context; a refresh in the same context keeps
    // the user's choice.
    if (!m_context || !(*m_context == *detected)) {
        setSelectedIndex(0);
        setContext(detected);
    }
    setItems(rows(*detected));
    // The list may have shrunk: index 5 with 3 rows becomes 2, and with no rows it becomes 0.
    setSelectedIndex(std::min(m_selectedIndex, std::max<qsizetype>(m_items.size() - 1, 0)));
}

QList<ComposerSuggestion> ComposerSuggestions::rows(const ComposerContext &context) const {
    QList<ComposerSuggestion> rows;
    if (context.kind == ComposerContext::Kind::command) {
        const QString typed = context.query.toLower();
        for (ComposerCommand::Case command : ComposerCommand::allCases) {
            if (offersCommand && !offersCommand(command))
                continue;
            if (ComposerCommand(command).rawValue().startsWith(typed))
                rows.append(ComposerSuggestion::forCommand(command));
        }
        return rows;
    }
    for (const ChatMember &member : index.matches(context.query, kMemberRows))
        rows.append(ComposerSuggestion::forMember(member));
    const QString query = FuzzyMatcher::normalize(context.query);
    if (allowsAll && offersEveryone(query)) {
        // Browsing (empty query) keeps everyone last; a typed "a" or "ev" puts it first.
        if (query.isEmpty()) {
            // Makes room within the limit: of 8 members 7 stay, and everyone is the eighth row.
            rows = rows.first(std::min<qsizetype>(rows.size(), kMemberRows - 1));
            rows.append(ComposerSuggestion::forEveryone());
        } else {
            // No member is dropped here, so 8 matches give 9 rows.
            rows.prepend(ComposerSuggestion::forEveryone());
        }
    }
    return rows;
}

bool ComposerSuggestions::handleKey(int key, Qt::KeyboardModifiers modifiers) {
    if (!editorTakesInput(editor()))
        return false;
    // Combinations such as Shift+Return stay with the editor. The keypad modifier is not in the
    // mask, so the keypad's Enter still accepts.
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // Checked before the row count, because a context without rows still shows the popup's empty
    // line and Escape must be able to close it.
    if (key == Qt::Key_Escape && m_context) {
        dismiss();
        return true;
    }
    const qsizetype count = m_items.size();
    if (count == 0)
        return false;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        accept(m_items.at(m_selectedIndex));
        return true;
    case Qt::Key_Up:
        // Adding count first keeps the value from going negative: from row 0 of 3, (0 + 3 - 1) % 3
        // = 2, the last row.
        setSelectedIndex((m_selectedIndex + count - 1) % count);
        return true;
    case Qt::Key_Down:
        setSelectedIndex((m_selectedIndex + 1) % count);
        return true;
    default:
        return false;
    }
}

void ComposerSuggestions::accept(const ComposerSuggestion &suggestion) {
    ComposerSuggestionEditor *editor = this->editor();
    // A copy, since dismiss clears m_context and its range is needed afterwards.
    const std::optional<ComposerContext> context = m_context;
    // The text or caret may have moved since the rows were made; the stored range would then
    // replace the wrong characters.
    if (!editor || !context || !m_items.contains(suggestion) ||
        ComposerContext::detect(editor->suggestionText(), editor->selectedRange()) != context) {
        dismiss();
        return;
    }
    const bool mention = !suggestion.command;
    QString replacement;
    QList<ChatMember> labels;
    if (mention) {
        InteractionMetrics::start(kMentionCompletion);
        replacement = mentionToken(suggestion.id) + QLatin1Char(' ');
        if (suggestion.member)
            labels.append(*suggestion.member);
    } else {
        replacement = QLatin1Char('/') + suggestion.command->rawValue() + QLatin1Char(' ');
    }
    // By now everything needed from the row has been read: suggestion may refer into m_items,
    // which dismiss empties.
    dismiss();
    editor->insertComposerText(context->range, replacement, labels);
    editor->takeFocus();
    if (mention)
        InteractionMetrics::finish(kMentionCompletion);
}

void ComposerSuggestions::dismiss() {
    // Must come before the context is cleared. refresh then shows nothing until it detects a
    // context that differs from this one.
    dismissedContext = m_context;
    setContext(std::nullopt);
    setItems({});
    setSelectedIndex(0);
}

void ComposerSuggestions::beginMention() {
    ComposerSuggestionEditor *editor = this->editor();
    if (!editor || !editor->canFocus())
        return;
    editor->takeFocus();
    const ComposerTextRange selection = editor->selectedRange();
    const QString text = editor->suggestionText();
    // The upper bound keeps the index valid. After "hi" the caret follows a letter, so " @" is
    // inserted; after "hi " a plain "@" is enough.
    const bool startsWord = selection.location == 0 ||
                            (selection.location <= text.size() && text::isWhitespaceOrNewline(text.at(selection.location - 1).unicode()));
    editor->insertComposerText(selection, startsWord ? QStringLiteral("@") : QStringLiteral(" @"), {});
    // The new "@" may give a context equal to one dismissed earlier, which refresh would otherwise
    // keep hidden.
    dismissedContext.reset();
    refresh();
}

// The selected index may stay as it is: with no context left, the next refresh that finds one sets
// it to 0.
void ComposerSuggestions::clear() {
    setItems({});
    setContext(std::nullopt);
}

void ComposerSuggestions::setItems(QList<ComposerSuggestion> items) {
    if (m_items == items)
        return;
    m_items = std::move(items);
    Q_EMIT itemsChanged();
}

void ComposerSuggestions::setSelectedIndex(qsizetype index) {
    if (m_selectedIndex == index)
        return;
    m_selectedIndex = index;
    Q_EMIT selectedIndexChanged();
}

void ComposerSuggestions::setContext(const std::optional<ComposerContext> &context) {
    if (m_context == context)
        return;
    m_context = context;
    Q_EMIT contextChanged();
}

} // namespace orvane
