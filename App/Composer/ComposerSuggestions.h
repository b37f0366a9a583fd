#pragma once

#include "App/Composer/ComposerContext.h"
#include "App/Composer/ComposerMemberIndex.h"
#include "App/Composer/ComposerSuggestion.h"
#include "App/Composer/ComposerSuggestionEditor.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <type_traits>

namespace orvane {

// The model behind one composer's suggestion popup: it finds the mention or command being typed
// at the caret, lists the members (and everyone) or the commands that match, keeps the highlighted
// row, handles the keys that drive the popup and replaces what was typed with the accepted row.
// Each composer bar has its own. `items`, `selectedIndex` and `context` signal real changes only.
// Main thread only.
class ComposerSuggestions final : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype kMemberRows = 8;

    explicit ComposerSuggestions(QObject *parent = nullptr);

    [[nodiscard]] const QList<ComposerSuggestion> &items() const { return m_items; }
    [[nodiscard]] qsizetype selectedIndex() const { return m_selectedIndex; }
    [[nodiscard]] const std::optional<ComposerContext> &context() const { return m_context; }

    // Held weakly: a destroyed editor counts as none.
    template <typename Editor>
    void setEditor(Editor *editor) {
        static_assert(std::is_base_of_v<QObject, Editor> && std::is_base_of_v<ComposerSuggestionEditor, Editor>);
        m_editorObject = editor;
        m_editor = editor;
    }
    [[nodiscard]] ComposerSuggestionEditor *editor() const { return m_editorObject ? m_editor : nullptr; }

    // The composer sets these whenever its configuration changes.
    QList<ChatMember> members;
    ComposerMemberIndex index;
    // Whether the "all" row may be offered.
    bool allowsAll = false;
    // Names what the composer writes to; the composer notices a switch by it.
    QString scope;
    // Which commands may be listed; absent: all of them.
    std::function<bool(ComposerCommand)> offersCommand;
    // While the detected context equals this one, nothing is shown.
    std::optional<ComposerContext> dismissedContext;

    // Recomputes the context and the rows from the editor's text and selection.
    void refresh();
    // True when the popup consumed the key; the editor handles it otherwise.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);
    // Replaces the context's text with the row's chip and a space, or its command and a space; a
    // row whose context no longer matches the text only dismisses.
    void accept(const ComposerSuggestion &suggestion);
    void dismiss();
    // Focuses the editor and types an "@" that starts a word at the selection.
    void beginMention();

Q_SIGNALS:
    void itemsChanged();
    void selectedIndexChanged();
    void contextChanged();

private:
    [[nodiscard]] QList<ComposerSuggestion> rows(const ComposerContext &context) const;
    [[nodiscard]] bool editorTakesInput(const ComposerSuggestionEditor *editor) const;
    void clear();
    void setItems(QList<ComposerSuggestion> items);
    void setSelectedIndex(qsizetype index);
    void setContext(const std::optional<ComposerContext> &context);

    QList<ComposerSuggestion> m_items;
    qsizetype m_selectedIndex = 0;
    std::optional<ComposerContext> m_context;
    QPointer<QObject> m_editorObject;
    ComposerSuggestionEditor *m_editor = nullptr;
};

} // namespace orvane
