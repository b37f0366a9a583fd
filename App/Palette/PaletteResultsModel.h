#pragma once

#include "App/Palette/CommandPaletteAction.h"
#include "Chat/Conversation.h"

#include <QAbstractListModel>

#include <memory>
#include <vector>

namespace orvane {

// The palette's result rows: the "CONVERSATIONS" heading and the matching conversations, the
// "ACTIONS" heading and the matching actions, or only the empty text. Conversations are kept as
// positions into the list they were ranked from, so a long list is never copied. The highlighted
// row is the one at the palette's combined index (conversations, then actions).
class PaletteResultsModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum class Kind { header, conversation, action, empty };
    // Positions into the conversation list, best match first; shared with the palette rather than
    // copied on every keystroke.
    using Matches = std::shared_ptr<const std::vector<qsizetype>>;

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    // Titles as display text, the headings and the empty text; conversation titles as tooltips,
    // never markup.
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

    void setContents(QList<Conversation> conversations, Matches matches,
                     QList<CommandPaletteAction> actions, int selected);
    void setSelected(int selected);
    // The list the rows read, for the model to take while it edits one conversation in place.
    [[nodiscard]] QList<Conversation> *heldList() { return &m_conversations; }

    [[nodiscard]] Kind kind(int row) const;
    // The conversation or the action of a row of that kind.
    [[nodiscard]] const Conversation &conversation(int row) const;
    [[nodiscard]] const CommandPaletteAction &action(int row) const;
    [[nodiscard]] QString headerText(int row) const;
    [[nodiscard]] bool isHighlighted(int row) const;
    // The row of a combined index, or -1.
    [[nodiscard]] int rowOf(int combinedIndex) const;

    [[nodiscard]] static QString emptyText();

private:
    [[nodiscard]] int conversationHeaderRows() const { return m_matches->empty() ? 0 : 1; }
    [[nodiscard]] int actionsStart() const { return conversationHeaderRows() + int(m_matches->size()); }
    // The combined index of a conversation or action row, else -1.
    [[nodiscard]] int combinedIndex(int row) const;

    QList<Conversation> m_conversations;
    Matches m_matches = std::make_shared<const std::vector<qsizetype>>();
    QList<CommandPaletteAction> m_actions;
    int m_selected = 0;
};

} // namespace orvane
