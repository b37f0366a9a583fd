/*
 * Maps the flat rows of the results list onto two sections, conversations and actions, each under
 * a heading row that exists only when its section has entries. The row arithmetic rests on where
 * the actions section starts. The highlight is stored as a combined index, which counts entries
 * without headings, so it has to be translated to a row and back. New contents arrive as one model
 * reset, while moving the highlight only reports the rows it leaves and enters.
 */
#include "App/Palette/PaletteResultsModel.h"

#include <QTextDocument>

namespace orvane {

QString PaletteResultsModel::emptyText() {
    return tr("No matching conversations or actions");
}

int PaletteResultsModel::rowCount(const QModelIndex &parent) const {
    if (parent.isValid())
        return 0;
    if (m_matches->empty() && m_actions.isEmpty())
        return 1;
    // With 3 matches and 2 actions the actions start at row 4, giving 4 + 1 + 2 = 7 rows: heading
    // 0, conversations 1 to 3, heading 4, actions 5 and 6.
    return actionsStart() + (m_actions.isEmpty() ? 0 : 1 + int(m_actions.size()));
}

PaletteResultsModel::Kind PaletteResultsModel::kind(int row) const {
    // Tested first: with both lists empty the actions section starts at row 0, so the single row
    // would pass for a heading.
    if (m_matches->empty() && m_actions.isEmpty())
        return Kind::empty;
    if (row < actionsStart())
        return row < conversationHeaderRows() ? Kind::header : Kind::conversation;
    return row == actionsStart() ? Kind::header : Kind::action;
}

const Conversation &PaletteResultsModel::conversation(int row) const {
    return m_conversations.at(m_matches->at(std::size_t(row - conversationHeaderRows())));
}

const CommandPaletteAction &PaletteResultsModel::action(int row) const {
    return m_actions.at(row - actionsStart() - 1);
}

QString PaletteResultsModel::headerText(int row) const {
    return row < actionsStart() ? tr("CONVERSATIONS") : tr("ACTIONS");
}

int PaletteResultsModel::combinedIndex(int row) const {
    switch (kind(row)) {
    case Kind::conversation:
        return row - conversationHeaderRows();
    case Kind::action:
        // With 3 matches, row 5 is the first action: 3 + (5 - 4 - 1) = 3. rowOf reverses it: 4 + 1
        // + 0 = 5.
        return int(m_matches->size()) + (row - actionsStart() - 1);
    default:
        return -1;
    }
}

bool PaletteResultsModel::isHighlighted(int row) const {
    const int combined = combinedIndex(row);
    return combined >= 0 && combined == m_selected;
}

int PaletteResultsModel::rowOf(int combinedIndex) const {
    const int conversations = int(m_matches->size());
    if (combinedIndex < 0)
        return -1;
    if (combinedIndex < conversations)
        return conversationHeaderRows() + combinedIndex;
    if (combinedIndex - conversations < m_actions.size())
        return actionsStart() + 1 + (combinedIndex - conversations);
    return -1;
}

QVariant PaletteResultsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    const Kind rowKind = kind(row);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (rowKind) {
        case Kind::header:
            return headerText(row);
        case Kind::conversation:
            return conversation(row).title;
        case Kind::action:
            return action(row).title;
        case Kind::empty:
            return emptyText();
        }
        return {};
    case Qt::ToolTipRole:
        // Qt renders tooltip text that looks like rich text as markup, so the title is escaped
        // first.
        return rowKind == Kind::conversation ? QVariant(Qt::convertFromPlainText(conversation(row).title)) : QVariant();
    default:
        return {};
    }
}

void PaletteResultsModel::setContents(QList<Conversation> conversations, Matches matches,
                                      QList<CommandPaletteAction> actions, int selected) {
    beginResetModel();
    // The matches are positions into this list, so both have to be replaced within the same reset.
    m_conversations = std::move(conversations);
    m_matches = std::move(matches);
    m_actions = std::move(actions);
    m_selected = selected;
    endResetModel();
}

void PaletteResultsModel::setSelected(int selected) {
    if (selected == m_selected)
        return;
    const int before = rowOf(m_selected);
    m_selected = selected;
    const int after = rowOf(m_selected);
    // The new selection is already stored here, because a repaint asks isHighlighted. An index
    // without a row is -1 and is skipped.
    for (const int row : {before, after}) {
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row));
    }
}

} // namespace orvane
