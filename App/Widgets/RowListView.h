#pragma once

#include "App/Widgets/RowHeightIndex.h"

#include <QAbstractItemView>

namespace orvane {

// A flat list of painted rows of several heights for lists of any length. Row heights come from
// the delegate (a RowListDelegate's row heights, else its size hint, which must be cheap: a row's
// kind, never its layout) and are summed in a RowHeightIndex, so finding a row's place or the row
// under a point is O(log n) and a change re-measures only the rows it names. Only the rows on screen are painted. Scrolls by pixel. No
// header, and no selection by the user: the rows' model says what is highlighted, and the owner
// mirrors that into the selection model, which is what assistive technology reads. Takes no
// keyboard focus.
class RowListView final : public QAbstractItemView {
    Q_OBJECT

public:
    explicit RowListView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    void reset() override;
    // Measures every row again when the delegate or the root changed since they were measured.
    void doItemsLayout() override;

    [[nodiscard]] QRect visualRect(const QModelIndex &index) const override;
    [[nodiscard]] QModelIndex indexAt(const QPoint &point) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

    // Scrolls the least distance that shows `row`; nothing for a row outside the list.
    void revealRow(int row);
    // Makes exactly these rows the selected ones; rows outside the list are passed over.
    void setSelectedRows(const QList<int> &rows);
    // The sum of the rows' heights.
    [[nodiscard]] qint64 contentHeight() const { return m_heights.totalHeight(); }

protected:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent *event) override;

    [[nodiscard]] QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    [[nodiscard]] int horizontalOffset() const override { return 0; }
    [[nodiscard]] int verticalOffset() const override;
    [[nodiscard]] bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    [[nodiscard]] QRegion visualRegionForSelection(const QItemSelection &selection) const override;

private:
    [[nodiscard]] int rowCount() const;
    [[nodiscard]] std::vector<int> measure(int first, int last) const;
    void measureAll();
    void rowsRemoved(const QModelIndex &parent, int first, int last);
    void rowGeometryChanged();

    RowHeightIndex m_heights;
    // What the heights were measured with.
    const QAbstractItemDelegate *m_measuredDelegate = nullptr;
    QPersistentModelIndex m_measuredRoot;
};

} // namespace orvane
