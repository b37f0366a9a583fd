#pragma once

#include "App/Sidebar/SidebarEntryRow.h"

#include <QAbstractListModel>
#include <QList>

namespace orvane {

// The sidebar's rows for its list view. A new set of rows is compared with the shown one by entry
// id: the unchanged rows before and after the first and last differing id stay (only those whose
// row equality fails are announced as changed), the rows between are removed and inserted. So a
// selection change announces two rows and the view keeps its scroll position.
class SidebarListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    // The title as display text; for a conversation its title as a tooltip, which is never markup.
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

    [[nodiscard]] const SidebarEntryRow &row(int index) const { return m_rows.at(index); }
    [[nodiscard]] const QList<SidebarEntryRow> &rows() const { return m_rows; }
    // The position of the row with this entry id, or -1.
    [[nodiscard]] int indexOf(const QString &entryID) const;

    void update(QList<SidebarEntryRow> rows);

private:
    QList<SidebarEntryRow> m_rows;
};

} // namespace orvane
