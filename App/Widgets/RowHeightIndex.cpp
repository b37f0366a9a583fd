#include "App/Widgets/RowHeightIndex.h"

#include <algorithm>
#include <bit>

namespace orvane {
namespace {

std::size_t lowBit(std::size_t i) { return i & (~i + 1); }

// Adds a node's sum to the node above it, as building the tree from the first node up does. Kept
// to this file so that the loops over every row inline it.
void addToParent(std::vector<qint64> &tree, std::size_t node) {
    if (const std::size_t parent = node + lowBit(node); parent < tree.size())
        tree[parent] += tree[node];
}

} // namespace

qint64 RowHeightIndex::top(int row) const {
    qint64 sum = 0;
    for (std::size_t i = std::size_t(row); i > 0; i -= lowBit(i))
        sum += m_tree[i];
    return sum;
}

int RowHeightIndex::rowAt(qint64 y) const {
    if (y < 0 || y >= totalHeight())
        return -1;
    // Descends the tree to the largest count of leading rows whose sum stays at or below y.
    std::size_t position = 0;
    qint64 remaining = y;
    for (std::size_t step = std::bit_floor(m_heights.size()); step > 0; step >>= 1) {
        const std::size_t next = position + step;
        if (next <= m_heights.size() && m_tree[next] <= remaining) {
            position = next;
            remaining -= m_tree[next];
        }
    }
    return int(position);
}

void RowHeightIndex::assign(std::vector<int> heights) {
    m_heights = std::move(heights);
    rebuild();
}

void RowHeightIndex::setHeight(int row, int height) {
    const qint64 delta = qint64(height) - m_heights[std::size_t(row)];
    if (delta == 0)
        return;
    m_heights[std::size_t(row)] = height;
    for (std::size_t i = std::size_t(row) + 1; i < m_tree.size(); i += lowBit(i))
        m_tree[i] += delta;
}

void RowHeightIndex::append(int height) {
    m_heights.push_back(height);
    const std::size_t i = m_heights.size();
    // The new node covers rows (i - lowbit(i), i]: its own height plus the rows before it.
    m_tree.push_back(height + top(int(i - 1)) - top(int(i - lowBit(i))));
}

void RowHeightIndex::insert(int row, const std::vector<int> &heights) {
    std::vector<int> tail = heights;
    tail.insert(tail.end(), m_heights.begin() + row, m_heights.end());
    replaceFrom(std::size_t(row), tail);
}

void RowHeightIndex::remove(int row, int count) {
    replaceFrom(std::size_t(row), std::vector<int>(m_heights.begin() + row + count, m_heights.end()));
}

void RowHeightIndex::replaceFrom(std::size_t first, std::span<const int> tail) {
    const std::size_t oldCount = m_heights.size();
    const std::size_t newCount = first + tail.size();
    const std::size_t common = std::min(oldCount, newCount);
    // Rows shifted by a row mostly land on rows of their own height (a list of conversations
    // between a few headings), which leaves their nodes as they were. Each row that does change
    // walks up the tree; past about one row in log n, building the tree again costs less.
    const std::size_t mostChanged = (newCount - first) / std::max<std::size_t>(1, std::bit_width(newCount));
    std::vector<std::size_t> changed;
    for (std::size_t i = first; i < common && changed.size() <= mostChanged; ++i) {
        if (m_heights[i] != tail[i - first])
            changed.push_back(i);
    }
    if (changed.size() > mostChanged) {
        m_heights.resize(first);
        m_heights.insert(m_heights.end(), tail.begin(), tail.end());
        rebuild();
        return;
    }
    if (newCount < oldCount) {
        // Every remaining node covers rows before the cut, so the tree only shrinks.
        m_heights.resize(newCount);
        m_tree.resize(newCount + 1);
    } else if (newCount > oldCount) {
        // The new nodes are built as rebuild builds every node, once they took in the old nodes
        // whose spans they cover (those on the path down from the old last row), so the work
        // follows the rows added, not the rows kept.
        const std::span<const int> added = tail.subspan(oldCount - first);
        m_heights.insert(m_heights.end(), added.begin(), added.end());
        m_tree.insert(m_tree.end(), added.begin(), added.end());
        for (std::size_t i = oldCount; i > 0; i -= lowBit(i))
            addToParent(m_tree, i);
        for (std::size_t i = oldCount + 1; i < m_tree.size(); ++i)
            addToParent(m_tree, i);
    }
    for (const std::size_t row : changed)
        setHeight(int(row), tail[row - first]);
}

void RowHeightIndex::rebuild() {
    m_tree.assign(m_heights.size() + 1, 0);
    for (std::size_t i = 1; i < m_tree.size(); ++i) {
        m_tree[i] += m_heights[i - 1];
        addToParent(m_tree, i);
    }
}

} // namespace orvane
