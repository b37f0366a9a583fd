#pragma once

namespace orvane {

class NativeTableCellView;
class NativeTableView;

// What a NativeTableView asks of its owner. The table never selects rows, so there is no
// selection question.
class NativeTableDataSource {
public:
    virtual ~NativeTableDataSource() = default;

    [[nodiscard]] virtual int numberOfRows(NativeTableView &table) = 0;
    // Asked for every row on a reload and for the rows named by insertions and height notes;
    // heights below 1 count as 1.
    [[nodiscard]] virtual int heightOfRow(NativeTableView &table, int row) = 0;
    // The cell for a row that comes on screen, usually one taken back with
    // NativeTableView::dequeueReusableCell; none leaves the row empty until it is asked again.
    [[nodiscard]] virtual NativeTableCellView *viewForRow(NativeTableView &table, int row) = 0;
    // A cell was placed for the row.
    virtual void didAddRowView(NativeTableView &table, int row) {
        (void)table;
        (void)row;
    }
};

} // namespace orvane
