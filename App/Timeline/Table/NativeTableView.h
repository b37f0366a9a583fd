#pragma once

#include "App/Widgets/RowHeightIndex.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <map>
#include <vector>

namespace orvane {

class NativeTableCellView;
class NativeTableDataSource;

// A one-column table of variable-height rows over a scroll area. Only rows on screen have a cell;
// a cell that leaves the screen goes back to a pool from which the data source takes cells for
// the rows that come on screen, so a table of any length holds about a screenful of cells. Row
// heights are asked of the data source and kept in a RowHeightIndex, which makes every offset and
// row lookup O(log n). Nothing animates: every change is in place when the call returns, and
// cells follow at the next layout (at once when scrolling or resizing).
//
// Geometry is in "document" coordinates: y runs from the top of the first row; `visibleRect()`
// is the part of the document on screen. Rows are laid out `rowWidth()` wide: the vertical scroll
// bar's width is always kept free, so showing or hiding it never changes the width of any row.
class NativeTableView : public QAbstractScrollArea {
    Q_OBJECT

public:
    // Rows first .. first + count - 1; empty when count is 0.
    struct RowRange {
        int first = 0;
        int count = 0;
        [[nodiscard]] bool isEmpty() const { return count == 0; }
        [[nodiscard]] bool contains(int row) const { return row >= first && row < first + count; }
        friend bool operator==(const RowRange &, const RowRange &) = default;
    };
    struct AvailableRow {
        int row = 0;
        NativeTableCellView *cell = nullptr;
    };

    explicit NativeTableView(QWidget *parent = nullptr);
    ~NativeTableView() override;

    // Not owned. Setting it (or none) reloads the table.
    void setDataSource(NativeTableDataSource *dataSource);
    [[nodiscard]] NativeTableDataSource *dataSource() const { return m_dataSource; }

    enum class Reload {
        // The rows may be those shown before, whose cells are then taken back as they are.
        rowsKept,
        // Every row is another: the cells shown are hidden at once and none is taken back.
        rowsReplaced,
    };

    // While one lives, the viewport is hidden, and the cells placed meanwhile show with it when it
    // ends: shown one by one in a shown viewport, each cell would ask the X server where the
    // pointer is. The viewport stays shown while something inside it holds the keyboard, which
    // hiding it would take away. Inner ones change nothing.
    class CellsShownTogether final {
    public:
        explicit CellsShownTogether(NativeTableView &table);
        ~CellsShownTogether();
        CellsShownTogether(const CellsShownTogether &) = delete;
        CellsShownTogether &operator=(const CellsShownTogether &) = delete;

    private:
        QPointer<QWidget> m_hiddenViewport;
    };

    // Row changes. The data source already answers with the new rows when these are called.
    void reloadData(Reload reload = Reload::rowsKept);
    void insertRows(int first, int count);
    void removeRows(int first, int count);
    // Asks the data source again for the heights of these rows.
    void noteHeightOfRows(const QList<int> &rows);

    [[nodiscard]] int numberOfRows() const { return m_heights.count(); }
    [[nodiscard]] QRect rectOfRow(int row) const;
    [[nodiscard]] RowRange rowsInRect(const QRect &rect) const;
    [[nodiscard]] QRect visibleRect() const;
    // The size the rows are shown in: the row width and the viewport's height.
    [[nodiscard]] QSize contentSize() const;
    // The rows' width and the sum of their heights.
    [[nodiscard]] QSize documentSize() const;
    [[nodiscard]] int rowWidth() const;

    // Scrolls the top of the visible area to `y`, kept within the document.
    void scrollToOffset(int y);
    // Scrolls as little as needed to bring the row on screen.
    void scrollRowToVisible(int row);

    // A pooled cell with this identifier; none when the pool has none. Meant for
    // NativeTableDataSource::viewForRow. With `holdsRow`: a cell that already shows the row asked
    // for (a conversation selected again), else the cell given back longest ago, so that the
    // cells of the screen just left are the last to be taken. Without it: the latest cell that
    // showed the row with that index, else the latest given back. A cell that is to show another
    // row is handed out hidden: refilled while shown, each part it shows or hides would lay the
    // whole cell out again at once; placing it shows it before anything is drawn.
    [[nodiscard]] NativeTableCellView *
    dequeueReusableCell(const QString &identifier,
                        const std::function<bool(const NativeTableCellView &)> &holdsRow = {});
    // The cell shown for the row; with `makeIfNecessary`, asks the data source for one when the
    // row has none.
    NativeTableCellView *viewAt(int row, bool makeIfNecessary);
    // Every row that has a cell now, in row order.
    [[nodiscard]] QList<AvailableRow> availableRowViews() const;
    // Cells the table holds, shown or pooled.
    [[nodiscard]] int cellCount() const { return int(m_cells.size() + m_pool.size()); }
    // Takes a cell made before any row asks for it into the pool, hidden, where
    // dequeueReusableCell hands it out; it is kept there like the cells of a full screen.
    void addReusableCell(NativeTableCellView *cell);

    [[nodiscard]] bool needsLayout() const { return m_needsLayout; }
    void layoutIfNeeded();

signals:
    // The user scrolled (wheel, keys, scroll bar); not sent for scrolling done by calls.
    void userDidScroll();
    // The visible area moved or changed size.
    void visibleRectChanged();
    // The row width or the sum of the row heights changed.
    void documentSizeChanged();
    void didLayout();
    void didDraw();

protected:
    bool viewportEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct PooledCell {
        NativeTableCellView *cell = nullptr;
        int lastRow = -1;
    };

    [[nodiscard]] int askHeight(int row);
    [[nodiscard]] std::vector<int> askHeights(int first, int count);
    [[nodiscard]] QRect viewportRectOfRow(int row) const;
    void rowGeometryChanged();
    void updateScrollRange();
    void emitChanges();
    void setNeedsLayout();
    void layoutRows();
    void tile();
    void adopt(int row, NativeTableCellView *cell);
    void recycle(int row, NativeTableCellView *cell, bool keepShown);
    void finishPooling();
    void noteUserScrollAction();
    void deliverUserScroll();

    NativeTableDataSource *m_dataSource = nullptr;
    RowHeightIndex m_heights;
    std::map<int, NativeTableCellView *> m_cells;
    std::vector<PooledCell> m_pool;
    // The most cells the screen held at once, or the table held once cells were made ahead.
    std::size_t m_cellsKept = 0;
    int m_requestingRow = -1;
    bool m_needsLayout = false;
    bool m_layoutQueued = false;
    bool m_inLayout = false;
    bool m_userScrollPending = false;
    QRect m_announcedVisibleRect;
    QSize m_announcedDocumentSize;
};

} // namespace orvane
