#include "App/Sidebar/SidebarListModel.h"

#include <QTextDocument>

namespace orvane {

int SidebarListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SidebarListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const SidebarEntries::Entry &entry = m_rows.at(index.row()).entry;
    const Conversation *conversation = entry.conversation();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (conversation)
            return conversation->title;
        if (const auto *header = std::get_if<SidebarEntries::Header>(&entry.value))
            return header->title;
        if (const auto *toggle = std::get_if<SidebarEntries::SpacesToggle>(&entry.value))
            return role == Qt::DisplayRole ? SidebarEntryRow::toggleText(*toggle)
                                           : SidebarEntryRow::toggleAccessibleText(*toggle);
        return {};
    case Qt::AccessibleDescriptionRole:
        return conversation && conversation->unread ? QVariant(tr("Unread")) : QVariant();
    case Qt::ToolTipRole:
        // A tooltip that looks like HTML would be shown as rich text; this one always is, escaped.
        return conversation ? QVariant(Qt::convertFromPlainText(conversation->title)) : QVariant();
    default:
        return {};
    }
}

namespace {

// Whether two entries have the same id, without making the id's text.
bool sameID(const SidebarEntries::Entry &a, const SidebarEntries::Entry &b) {
    if (a.value.index() != b.value.index())
        return false;
    if (const Conversation *conversation = a.conversation())
        return conversation->id == b.conversation()->id;
    if (const auto *header = std::get_if<SidebarEntries::Header>(&a.value))
        return header->title == std::get<SidebarEntries::Header>(b.value).title;
    return true;
}

} // namespace

int SidebarListModel::indexOf(const QString &entryID) const {
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const SidebarEntries::Entry &entry = m_rows.at(i).entry;
        const Conversation *conversation = entry.conversation();
        // Most ids name a conversation: compare the id's tail before making any text.
        if (conversation ? entryID.endsWith(conversation->id) && entry.id() == entryID : entry.id() == entryID)
            return int(i);
    }
    return -1;
}

void SidebarListModel::update(QList<SidebarEntryRow> rows) {
    const qsizetype oldCount = m_rows.size();
    const qsizetype newCount = rows.size();
    qsizetype head = 0;
    while (head < oldCount && head < newCount && sameID(m_rows.at(head).entry, rows.at(head).entry))
        ++head;
    qsizetype tail = 0;
    while (tail < oldCount - head && tail < newCount - head
           && sameID(m_rows.at(oldCount - 1 - tail).entry, rows.at(newCount - 1 - tail).entry))
        ++tail;

    // Rows kept in place whose content changed, as positions in the new list.
    QList<int> changed;
    for (qsizetype i = 0; i < head; ++i) {
        if (!(m_rows.at(i) == rows.at(i)))
            changed.append(int(i));
    }
    for (qsizetype i = 0; i < tail; ++i) {
        if (!(m_rows.at(oldCount - 1 - i) == rows.at(newCount - 1 - i)))
            changed.append(int(newCount - 1 - i));
    }

    if (oldCount - tail > head) {
        beginRemoveRows({}, int(head), int(oldCount - tail - 1));
        m_rows.remove(head, oldCount - tail - head);
        endRemoveRows();
    }
    if (newCount - tail > head) {
        beginInsertRows({}, int(head), int(newCount - tail - 1));
        m_rows = rows;
        endInsertRows();
    }
    m_rows = std::move(rows);
    for (const int row : changed)
        Q_EMIT dataChanged(index(row), index(row));
}

} // namespace orvane
