#pragma once

#include <cstddef>
#include <span>

namespace orvane {

class NativeTableCellView;
class NativeTableView;

// What a NativeTableView asks of its owner. The table never selects rows, so there is no
// selection question.
class NativeTableDataSource {
public:
    virtual ~NativeTableDataSource() = default;

    [[nodiscard]] virtual int numberOfRows(NativeTableView &table) = 0;
    // Asked for the rows named by height notes, and by heightsOfRows unless the source answers
    // that itself; heights below 1 count as 1.
    [[nodiscard]] virtual int heightOfRow(NativeTableView &table, int row) = 0;
    // The heights of the rows from `first` on, one for each element of `heights`: every row on a
    // reload, the new rows on an insertion. Asks heightOfRow row by row; a source whose rows
    // mostly share one height can answer without looking at each.
    virtual void heightsOfRows(NativeTableView &table, int first, std::span<int> heights) {
        for (std::size_t i = 0; i < heights.size(); ++i)
            heights[i] = heightOfRow(table, first + int(i));
    }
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
