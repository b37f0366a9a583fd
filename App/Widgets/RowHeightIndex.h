#pragma once

#include <QtGlobal>

#include <span>
#include <vector>

namespace orvane {

// The heights of a table's rows with their running sums in a Fenwick tree, so that a row's
// offset and the row at an offset are found in O(log n) however many rows there are. Adding k
// rows at the end costs O(k + log n) and dropping rows there O(1); rows added or removed in the
// middle cost a pass over the rows after them, plus O(log n) for each row whose height changes
// by the shift (the whole tree is built again when that is cheaper).
class RowHeightIndex final {
public:
    [[nodiscard]] int count() const { return int(m_heights.size()); }
    [[nodiscard]] qint64 totalHeight() const { return top(count()); }

    [[nodiscard]] int height(int row) const { return m_heights[std::size_t(row)]; }
    [[nodiscard]] const std::vector<int> &heights() const { return m_heights; }
    // The offset of the row's top edge; `top(count())` is the total height.
    [[nodiscard]] qint64 top(int row) const;
    // The row whose span [top, top + height) holds `y`; -1 when `y` is above the first row or at
    // or below the end of the last.
    [[nodiscard]] int rowAt(qint64 y) const;

    void assign(std::vector<int> heights);
    void setHeight(int row, int height);
    void append(int height);
    void insert(int row, const std::vector<int> &heights);
    void remove(int row, int count);

private:
    // The rows from `first` on become `tail`, however many rows that makes.
    void replaceFrom(std::size_t first, std::span<const int> tail);
    void rebuild();

    std::vector<int> m_heights;
    // 1-based: m_tree[i] sums the heights of rows (i - lowbit(i), i].
    std::vector<qint64> m_tree{0};
};

} // namespace orvane
