#include "App/Sidebar/SidebarListModel.h"

#include <QTextDocument>

#include <algorithm>
#include <iterator>

namespace orvane {

namespace {

const QString kConversationPrefix = QStringLiteral("conversation:");

} // namespace

int SidebarListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_entries.count() - m_removedCount);
}

bool SidebarListModel::isSelected(qsizetype entryRow) const {
    return std::binary_search(m_selectedRows.cbegin(), m_selectedRows.cend(), entryRow);
}

SidebarEntryRow SidebarListModel::row(int index) const {
    const qsizetype source = entryRow(index);
    return {m_model, m_entries.entry(source), isSelected(source), m_textScale, m_toggleSpaces};
}

QVariant SidebarListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Conversation *conversation = this->conversation(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        if (conversation)
            return conversation->title;
        const SidebarEntries::Entry entry = m_entries.entry(entryRow(index.row()));
        if (const auto *header = std::get_if<SidebarEntries::Header>(&entry.value))
            return header->title;
        if (const auto *toggle = std::get_if<SidebarEntries::SpacesToggle>(&entry.value))
            return role == Qt::DisplayRole ? SidebarEntryRow::toggleText(*toggle)
                                           : SidebarEntryRow::toggleAccessibleText(*toggle);
        return {};
    }
    case Qt::AccessibleDescriptionRole:
        return conversation && conversation->unread ? QVariant(tr("Unread")) : QVariant();
    case Qt::ToolTipRole:
        // A tooltip that looks like HTML would be shown as rich text; this one always is, escaped.
        return conversation ? QVariant(Qt::convertFromPlainText(conversation->title)) : QVariant();
    default:
        return {};
    }
}

int SidebarListModel::selectedRow() const {
    // Only asked between updates, when no rows are being skipped.
    return m_selectedRows.empty() ? -1 : int(m_selectedRows.front());
}

int SidebarListModel::indexOf(const QString &entryID) const {
    const int count = rowCount();
    // Most ids name a conversation: compare the conversation's id without making any text.
    if (entryID.startsWith(kConversationPrefix)) {
        const QStringView id = QStringView(entryID).mid(kConversationPrefix.size());
        for (int i = 0; i < count; ++i) {
            if (const Conversation *conversation = this->conversation(i); conversation && conversation->id == id)
                return i;
        }
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        if (!conversation(i) && m_entries.entry(entryRow(i)).id() == entryID)
            return i;
    }
    return -1;
}

QList<int> SidebarListModel::selectedRows() const {
    QList<int> rows;
    for (const qsizetype row : m_selectedRows)
        rows.append(int(row));
    return rows;
}

std::vector<qsizetype> SidebarListModel::conversationRows(const SidebarEntries &entries,
                                                      const std::optional<QString> &selectedID) {
    std::vector<qsizetype> rows;
    if (!selectedID)
        return rows;
    for (qsizetype i = 0; i < entries.count(); ++i) {
        if (const Conversation *conversation = entries.conversation(i); conversation && conversation->id == *selectedID)
            rows.push_back(i);
    }
    return rows;
}

void SidebarListModel::update(const AppModel *model, SidebarEntries entries, const std::optional<QString> &selectedID,
                              double textScale) {
    std::vector<qsizetype> selected = conversationRows(entries, selectedID);
    const qsizetype oldCount = m_entries.count();
    const qsizetype newCount = entries.count();
    qsizetype head = 0;
    while (head < oldCount && head < newCount && SidebarEntries::sameID(m_entries, head, entries, head))
        ++head;
    qsizetype tail = 0;
    while (tail < oldCount - head && tail < newCount - head
           && SidebarEntries::sameID(m_entries, oldCount - 1 - tail, entries, newCount - 1 - tail))
        ++tail;

    // Rows kept in place whose content changed, as positions in the new list.
    const bool sameContext = model == m_model && textScale == m_textScale;
    const auto rowChanged = [&](qsizetype oldRow, qsizetype newRow) {
        return !sameContext || isSelected(oldRow) != std::binary_search(selected.cbegin(), selected.cend(), newRow)
               || !SidebarEntries::sameEntry(m_entries, oldRow, entries, newRow);
    };
    QList<int> changed;
    for (qsizetype i = 0; i < head; ++i) {
        if (rowChanged(i, i))
            changed.append(int(i));
    }
    // Between the unchanged ends, either one row moved past the others (a conversation rising to
    // the top of its section or into another) and only it is taken out and put back, or every
    // row there is replaced.
    const qsizetype between = oldCount - tail - head;
    qsizetype removeFrom = head;
    qsizetype removeCount = between;
    qsizetype insertFrom = head;
    qsizetype insertCount = newCount - tail - head;
    switch (movedRow(m_entries, entries, head, between, insertCount)) {
    case Move::up:
        for (qsizetype i = 0; i + 1 < between; ++i) {
            if (rowChanged(head + i, head + 1 + i))
                changed.append(int(head + 1 + i));
        }
        removeFrom = head + between - 1;
        removeCount = insertCount = 1;
        break;
    case Move::down:
        for (qsizetype i = 0; i + 1 < between; ++i) {
            if (rowChanged(head + 1 + i, head + i))
                changed.append(int(head + i));
        }
        removeCount = insertCount = 1;
        insertFrom = head + between - 1;
        break;
    case Move::none:
        break;
    }
    for (qsizetype i = 0; i < tail; ++i) {
        if (rowChanged(oldCount - 1 - i, newCount - 1 - i))
            changed.append(int(newCount - 1 - i));
    }

    if (removeCount > 0) {
        beginRemoveRows({}, int(removeFrom), int(removeFrom + removeCount - 1));
        m_removedFrom = removeFrom;
        m_removedCount = removeCount;
        endRemoveRows();
    }
    const bool inserts = insertCount > 0;
    if (inserts)
        beginInsertRows({}, int(insertFrom), int(insertFrom + insertCount - 1));
    m_model = model;
    m_entries = std::move(entries);
    m_selectedRows = std::move(selected);
    m_selectedID = selectedID;
    m_textScale = textScale;
    m_removedFrom = 0;
    m_removedCount = 0;
    if (inserts)
        endInsertRows();
    for (const int row : std::as_const(changed))
        Q_EMIT dataChanged(index(row), index(row));
}

SidebarListModel::Move SidebarListModel::movedRow(const SidebarEntries &before, const SidebarEntries &after,
                                                  qsizetype from, qsizetype count, qsizetype afterCount) {
    if (count < 2 || afterCount != count)
        return Move::none;
    const qsizetype last = from + count - 1;
    if (SidebarEntries::sameID(before, last, after, from)) {
        for (qsizetype i = from; i < last; ++i) {
            if (!SidebarEntries::sameID(before, i, after, i + 1))
                return Move::none;
        }
        return Move::up;
    }
    if (SidebarEntries::sameID(before, from, after, last)) {
        for (qsizetype i = from; i < last; ++i) {
            if (!SidebarEntries::sameID(before, i + 1, after, i))
                return Move::none;
        }
        return Move::down;
    }
    return Move::none;
}

bool SidebarListModel::moveSelection(const AppModel *model, const QList<Conversation> &conversations,
                                     const std::function<const ConversationIndex &()> &listIndex,
                                     qint64 visibleSpaceLimit, bool spacesExpanded,
                                     const std::optional<QString> &heldUnreadID,
                                     const std::optional<QString> &selectedID, double textScale) {
    if (model != m_model || textScale != m_textScale
        || !m_entries.builtFrom(conversations, visibleSpaceLimit, spacesExpanded, heldUnreadID))
        return false;
    // A repeated id may stand in several rows: rare enough to leave to a rebuild.
    const ConversationIndex &byID = listIndex();
    if (byID.hasRepeatedIDs())
        return false;
    const qsizetype previous = m_selectedID ? byID.lastPosition(*m_selectedID) : -1;
    const qsizetype next = selectedID ? byID.lastPosition(*selectedID) : -1;
    for (const qsizetype position : {previous, next}) {
        if (position >= 0 && m_entries.selectionMovesRows(position))
            return false;
    }
    std::vector<qsizetype> selected;
    if (const qsizetype row = m_entries.rowOf(next); row >= 0)
        selected.push_back(row);
    std::vector<qsizetype> changed;
    std::set_symmetric_difference(m_selectedRows.cbegin(), m_selectedRows.cend(), selected.cbegin(), selected.cend(),
                                  std::back_inserter(changed));
    m_selectedRows = std::move(selected);
    m_selectedID = selectedID;
    for (const qsizetype row : changed)
        Q_EMIT dataChanged(index(int(row)), index(int(row)));
    return true;
}

} // namespace orvane
