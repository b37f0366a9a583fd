#pragma once

#include "App/Widgets/RowHeightIndex.h"

#include <QAbstractItemView>

#include <functional>

class QPainter;

namespace orvane {

class RowListDelegate;

// A flat list of painted rows of several heights for lists of any length. Row heights come from
// the delegate (a RowListDelegate's row heights, else its size hint, which must be cheap: a row's
// kind, never its layout) and are summed in a RowHeightIndex, so finding a row's place or the row
// under a point is O(log n) and a change re-measures only the rows it names. Only the rows on screen are painted. Scrolls by pixel. No
// header, and no selection by the user: the rows' model says what is highlighted, and the owner
// mirrors that into the selection model, which is what assistive technology reads. Takes no
// keyboard focus unless its rows act (below). Rows whose delegate lays them out to know their
// height are measured from the top down to the bottom of the screen only, the rest estimated, so
// a new list of many costs the rows shown.
class RowListView final : public QAbstractItemView {
    Q_OBJECT

public:
    // Where a row takes clicks and draws its focus ring, given its rectangle in the viewport; an
    // empty rectangle for a row that does not act (a heading, a text).
    using ActionArea = std::function<QRect(int row, const QRect &rowRect)>;
    [[nodiscard]] static QRect wholeRow(int, const QRect &rowRect) { return rowRect; }

    explicit RowListView(QWidget *parent = nullptr);

    // Makes the rows that have an action area act like buttons: the list is reached with Tab (a
    // click leaves the focus where it was), the arrow keys, Home and End move a focus ring among
    // them, and Return, Space or a click that is pressed and released inside the same row's area
    // trigger it.
    void makeRowsActionable(ActionArea area = wholeRow);
    [[nodiscard]] bool rowsAct() const { return bool(m_actionArea); }
    // The row's action area in the viewport; empty when it does not act.
    [[nodiscard]] QRect actionRect(int row) const;
    // The row the focus ring is on: the one last moved to or triggered while it still acts, else
    // the nearest row that acts; -1 when none does.
    [[nodiscard]] int focusedRow() const;
    // Triggers the row as a click would, when it acts.
    void triggerRow(int row);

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

Q_SIGNALS:
    // An acting row was clicked, or Return or Space was pressed on it.
    void rowTriggered(int row);

protected:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

    [[nodiscard]] QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    [[nodiscard]] int horizontalOffset() const override { return 0; }
    [[nodiscard]] int verticalOffset() const override;
    [[nodiscard]] bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    [[nodiscard]] QRegion visualRegionForSelection(const QItemSelection &selection) const override;

private:
    [[nodiscard]] int rowCount() const;
    [[nodiscard]] std::vector<int> measure(int first, int last) const;
    // Heights of rows below the measured ones: the delegate's estimates when it lays rows out.
    [[nodiscard]] std::vector<int> estimate(int first, int last) const;
    [[nodiscard]] const RowListDelegate *layingOutDelegate() const;
    // Heights of the given rows, measured within the measured rows and estimated beyond them.
    [[nodiscard]] std::vector<int> heightsOf(int first, int last) const;
    void measureAll();
    // Sets the heights of the rows from `first`; true when one changed.
    bool setHeights(int first, const std::vector<int> &heights);
    // Measures the estimated rows down to `row`, or to the bottom of the screen; true when a
    // height changed.
    bool measureThrough(int row);
    bool measureThroughScreen();
    void rowsRemoved(const QModelIndex &parent, int first, int last);
    void rowGeometryChanged();
    // The acting row under a point of the viewport, inside its action area; -1 when none.
    [[nodiscard]] int actingRowAt(const QPoint &point) const;
    // The next acting row from `row` on, going by `step` (+1 or -1); -1 when none.
    [[nodiscard]] int nextActingRow(int row, int step) const;
    void moveFocusTo(int row);
    void paintFocusRing(QPainter &painter);
    void keepFocusedRowAcrossInsert(int first, int count);
    void keepFocusedRowAcrossRemoval(int first, int last);

    RowHeightIndex m_heights;
    // Rows from the first up to this one have their real heights; the rest are estimated.
    int m_measuredRows = 0;
    // What the heights were measured with.
    const QAbstractItemDelegate *m_measuredDelegate = nullptr;
    QPersistentModelIndex m_measuredRoot;
    ActionArea m_actionArea;
    // The focus ring's row as last placed; kept by number across a reset, where the nearest
    // acting row stands in for it.
    int m_focusedRow = -1;
    // Where the left button went down; the release triggers only the same row.
    QPersistentModelIndex m_pressed;
};

} // namespace orvane
