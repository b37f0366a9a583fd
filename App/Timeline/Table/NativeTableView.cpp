#include "App/Timeline/Table/NativeTableView.h"

#include "App/Timeline/Table/NativeTableCellView.h"
#include "App/Timeline/Table/NativeTableDataSource.h"
#include "App/Widgets/ThemedScrollBar.h"

#include <QApplication>
#include <QEvent>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <utility>

namespace orvane {
namespace {

constexpr int kScrollLineStep = 20;
// Placing a cell may change rows (a height note, an insertion); a few rounds settle that, and
// anything left waits for the next layout.
constexpr int kLayoutRounds = 4;
// Pooled cells kept beyond those on screen, so a resize or a reload does not rebuild them.
constexpr std::size_t kSparePooledCells = 8;

int clampedToInt(qint64 value) { return int(std::clamp<qint64>(value, INT_MIN, INT_MAX)); }

} // namespace

NativeTableView::NativeTableView(QWidget *parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBar(new ThemedScrollBar(Qt::Vertical));
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(kScrollLineStep);
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { noteUserScrollAction(); });
}

NativeTableView::~NativeTableView() = default;

NativeTableView::CellsShownTogether::CellsShownTogether(NativeTableView &table) {
    QWidget *const viewport = table.viewport();
    const QWidget *focused = QApplication::focusWidget();
    if (!viewport->isVisible() || (focused && (focused == viewport || viewport->isAncestorOf(focused))))
        return;
    viewport->hide();
    m_hiddenViewport = viewport;
}

NativeTableView::CellsShownTogether::~CellsShownTogether() {
    if (m_hiddenViewport)
        m_hiddenViewport->show();
}

void NativeTableView::setDataSource(NativeTableDataSource *dataSource) {
    m_dataSource = dataSource;
    reloadData();
}

void NativeTableView::reloadData(Reload reload) {
    // Kept on screen until the next layout, which usually hands them the same rows again; rows
    // all replaced take none of them back.
    const bool replaced = reload == Reload::rowsReplaced;
    for (const auto &[row, cell] : m_cells)
        recycle(row, cell, !replaced);
    m_cells.clear();
    const int count = m_dataSource ? std::max(0, m_dataSource->numberOfRows(*this)) : 0;
    m_heights.assign(askHeights(0, count));
    rowGeometryChanged();
}

void NativeTableView::insertRows(int first, int count) {
    if (count <= 0 || first < 0 || first > numberOfRows())
        return;
    std::map<int, NativeTableCellView *> shifted;
    for (const auto &[row, cell] : m_cells)
        shifted.emplace(row >= first ? row + count : row, cell);
    m_cells = std::move(shifted);
    m_heights.insert(first, askHeights(first, count));
    rowGeometryChanged();
}

void NativeTableView::removeRows(int first, int count) {
    if (first < 0 || first >= numberOfRows())
        return;
    count = std::min(count, numberOfRows() - first);
    if (count <= 0)
        return;
    std::map<int, NativeTableCellView *> kept;
    for (const auto &[row, cell] : m_cells) {
        if (row < first)
            kept.emplace(row, cell);
        else if (row >= first + count)
            kept.emplace(row - count, cell);
        else
            recycle(row, cell, false);
    }
    m_cells = std::move(kept);
    m_heights.remove(first, count);
    rowGeometryChanged();
}

void NativeTableView::noteHeightOfRows(const QList<int> &rows) {
    const int count = numberOfRows();
    if (count > 0 && rows.size() >= count) {
        // Every row noted (a change of width does that): all are asked again as on a reload.
        m_heights.assign(askHeights(0, count));
    } else if (rows.size() * 16 > count) {
        // Many rows: one O(n) rebuild beats many O(log n) updates.
        std::vector<int> heights = m_heights.heights();
        for (int row : rows) {
            if (row >= 0 && row < count)
                heights[std::size_t(row)] = askHeight(row);
        }
        m_heights.assign(std::move(heights));
    } else {
        for (int row : rows) {
            if (row >= 0 && row < count)
                m_heights.setHeight(row, askHeight(row));
        }
    }
    rowGeometryChanged();
}

QRect NativeTableView::rectOfRow(int row) const {
    if (row < 0 || row >= numberOfRows())
        return {};
    return QRect(0, clampedToInt(m_heights.top(row)), rowWidth(), m_heights.height(row));
}

NativeTableView::RowRange NativeTableView::rowsInRect(const QRect &rect) const {
    const qint64 top = std::max<qint64>(rect.top(), 0);
    const qint64 end = std::min<qint64>(qint64(rect.top()) + rect.height(), m_heights.totalHeight());
    if (rect.width() <= 0 || top >= end)
        return {};
    const int first = m_heights.rowAt(top);
    const int last = m_heights.rowAt(end - 1);
    return {first, last - first + 1};
}

QRect NativeTableView::visibleRect() const {
    return QRect(0, verticalScrollBar()->value(), rowWidth(), viewport()->height());
}

QSize NativeTableView::contentSize() const { return QSize(rowWidth(), viewport()->height()); }

QSize NativeTableView::documentSize() const {
    return QSize(rowWidth(), clampedToInt(m_heights.totalHeight()));
}

int NativeTableView::rowWidth() const {
    // The width without scroll bars, less the vertical bar's, whether the bar shows or not.
    return std::max(1, maximumViewportSize().width() - verticalScrollBar()->sizeHint().width());
}

void NativeTableView::scrollToOffset(int y) { verticalScrollBar()->setValue(y); }

void NativeTableView::scrollRowToVisible(int row) {
    const QRect rowRect = rectOfRow(row);
    if (rowRect.isNull())
        return;
    const QRect visible = visibleRect();
    if (rowRect.top() < visible.top())
        scrollToOffset(rowRect.top());
    else if (rowRect.top() + rowRect.height() > visible.top() + visible.height())
        scrollToOffset(rowRect.top() + rowRect.height() - visible.height());
}

NativeTableCellView *NativeTableView::dequeueReusableCell(
    const QString &identifier, const std::function<bool(const NativeTableCellView &)> &holdsRow) {
    // The pool runs from the cell given back longest ago to the latest; with a test of the row
    // shown, the search starts from the oldest, else from the latest.
    const auto find = [&](const auto &test) {
        const auto fits = [&](const PooledCell &pooled) { return pooled.cell->identifier() == identifier && test(pooled); };
        if (holdsRow)
            return std::find_if(m_pool.begin(), m_pool.end(), fits);
        const auto found = std::find_if(m_pool.rbegin(), m_pool.rend(), fits);
        return found == m_pool.rend() ? m_pool.end() : std::prev(found.base());
    };
    auto chosen = find([&](const PooledCell &pooled) {
        return holdsRow ? holdsRow(*pooled.cell) : pooled.lastRow == m_requestingRow;
    });
    // Whether the chosen cell shows, or likely shows, the row already.
    const bool likelyHolds = chosen != m_pool.end();
    if (!likelyHolds)
        chosen = find([](const PooledCell &) { return true; });
    if (chosen == m_pool.end())
        return nullptr;
    NativeTableCellView *cell = chosen->cell;
    m_pool.erase(chosen);
    if (!likelyHolds && !cell->isHidden())
        cell->hide();
    return cell;
}

NativeTableCellView *NativeTableView::viewAt(int row, bool makeIfNecessary) {
    if (row < 0 || row >= numberOfRows())
        return nullptr;
    if (const auto found = m_cells.find(row); found != m_cells.end())
        return found->second;
    if (!makeIfNecessary || !m_dataSource)
        return nullptr;
    m_requestingRow = row;
    NativeTableCellView *cell = m_dataSource->viewForRow(*this, row);
    m_requestingRow = -1;
    if (!cell)
        return nullptr;
    adopt(row, cell);
    if (m_dataSource)
        m_dataSource->didAddRowView(*this, row);
    // A cell made for a row off screen goes back to the pool at the next layout.
    setNeedsLayout();
    return viewAt(row, false);
}

void NativeTableView::addReusableCell(NativeTableCellView *cell) {
    if (cell->parentWidget() != viewport())
        cell->setParent(viewport());
    cell->hide();
    m_pool.push_back({cell, -1});
    m_cellsKept = std::max(m_cellsKept, std::size_t(cellCount()));
}

QList<NativeTableView::AvailableRow> NativeTableView::availableRowViews() const {
    QList<AvailableRow> rows;
    rows.reserve(qsizetype(m_cells.size()));
    for (const auto &[row, cell] : m_cells)
        rows.append({row, cell});
    return rows;
}

void NativeTableView::layoutIfNeeded() {
    if (m_needsLayout)
        layoutRows();
}

bool NativeTableView::viewportEvent(QEvent *event) {
    const bool handled = QAbstractScrollArea::viewportEvent(event);
    if (event->type() == QEvent::Resize) {
        updateScrollRange();
        layoutRows();
        emitChanges();
    } else if (event->type() == QEvent::Paint) {
        emit didDraw();
    }
    return handled;
}

void NativeTableView::scrollContentsBy(int, int) {
    layoutRows();
    emitChanges();
    deliverUserScroll();
}

int NativeTableView::askHeight(int row) {
    return m_dataSource ? std::max(1, m_dataSource->heightOfRow(*this, row)) : 1;
}

std::vector<int> NativeTableView::askHeights(int first, int count) {
    std::vector<int> heights(std::size_t(count), 1);
    if (m_dataSource)
        m_dataSource->heightsOfRows(*this, first, heights);
    for (int &height : heights)
        height = std::max(1, height);
    return heights;
}

QRect NativeTableView::viewportRectOfRow(int row) const {
    const qint64 top = m_heights.top(row) - verticalScrollBar()->value();
    return QRect(0, clampedToInt(top), rowWidth(), m_heights.height(row));
}

void NativeTableView::rowGeometryChanged() {
    updateScrollRange();
    emitChanges();
    setNeedsLayout();
}

void NativeTableView::updateScrollRange() {
    const int viewportHeight = viewport()->height();
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewportHeight);
    bar->setRange(0, clampedToInt(std::max<qint64>(0, m_heights.totalHeight() - viewportHeight)));
}

void NativeTableView::emitChanges() {
    if (const QSize size = documentSize(); size != m_announcedDocumentSize) {
        m_announcedDocumentSize = size;
        emit documentSizeChanged();
    }
    if (const QRect visible = visibleRect(); visible != m_announcedVisibleRect) {
        m_announcedVisibleRect = visible;
        emit visibleRectChanged();
    }
}

void NativeTableView::setNeedsLayout() {
    m_needsLayout = true;
    if (m_layoutQueued || m_inLayout)
        return;
    m_layoutQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_layoutQueued = false;
        layoutIfNeeded();
    }, Qt::QueuedConnection);
}

void NativeTableView::layoutRows() {
    if (m_inLayout) {
        m_needsLayout = true;
        return;
    }
    m_inLayout = true;
    for (int round = 0; round < kLayoutRounds; ++round) {
        m_needsLayout = false;
        tile();
        if (!m_needsLayout)
            break;
    }
    m_inLayout = false;
    finishPooling();
    if (m_needsLayout)
        setNeedsLayout();
    emit didLayout();
}

void NativeTableView::tile() {
    const RowRange onScreen = m_dataSource ? rowsInRect(visibleRect()) : RowRange{};
    for (auto it = m_cells.begin(); it != m_cells.end();) {
        if (onScreen.contains(it->first)) {
            ++it;
            continue;
        }
        // Hidden by finishPooling only if no row on screen takes it back.
        recycle(it->first, it->second, true);
        it = m_cells.erase(it);
    }
    for (int row = onScreen.first; row < onScreen.first + onScreen.count && row < numberOfRows(); ++row) {
        if (const auto found = m_cells.find(row); found != m_cells.end()) {
            found->second->setGeometry(viewportRectOfRow(row));
            continue;
        }
        if (!m_dataSource)
            return;
        m_requestingRow = row;
        NativeTableCellView *cell = m_dataSource->viewForRow(*this, row);
        m_requestingRow = -1;
        if (!cell || row >= numberOfRows())
            continue;
        adopt(row, cell);
        if (m_dataSource)
            m_dataSource->didAddRowView(*this, row);
        // The rows changed under the placement: start over with the new geometry.
        if (m_needsLayout)
            return;
    }
}

void NativeTableView::adopt(int row, NativeTableCellView *cell) {
    // A cell shows one row, and a data source may hand back a pooled cell without dequeuing it.
    std::erase_if(m_pool, [cell](const PooledCell &pooled) { return pooled.cell == cell; });
    std::erase_if(m_cells, [cell](const auto &entry) { return entry.second == cell; });
    if (cell->parentWidget() != viewport())
        cell->setParent(viewport());
    cell->setGeometry(viewportRectOfRow(row));
    if (cell->isHidden())
        cell->show();
    m_cells[row] = cell;
}

void NativeTableView::recycle(int row, NativeTableCellView *cell, bool keepShown) {
    // A row gone from the screen gives the keyboard to the table: hidden, its cell would pass it
    // along the tab chain (another row's button, then out of the table, so the next PageUp goes
    // nowhere); reused, it would hold it for another row.
    if (const QWidget *focused = QApplication::focusWidget(); focused && cell->isAncestorOf(focused))
        setFocus(Qt::OtherFocusReason);
    if (!keepShown)
        cell->hide();
    m_pool.push_back({cell, row});
}

void NativeTableView::finishPooling() {
    for (const PooledCell &pooled : m_pool) {
        if (!pooled.cell->isHidden())
            pooled.cell->hide();
    }
    // As many as the screen ever held at once: a reload through an empty table (another
    // conversation opening) then fills the screen again without making a cell.
    m_cellsKept = std::max(m_cellsKept, m_cells.size());
    const std::size_t keep = std::max(kSparePooledCells, m_cellsKept);
    if (m_pool.size() <= keep)
        return;
    // The oldest go first; deleted later, since one may be in the middle of handling an event.
    const auto excess = std::ptrdiff_t(m_pool.size() - keep);
    for (auto it = m_pool.begin(); it != m_pool.begin() + excess; ++it)
        it->cell->deleteLater();
    m_pool.erase(m_pool.begin(), m_pool.begin() + excess);
}

void NativeTableView::noteUserScrollAction() {
    if (m_userScrollPending)
        return;
    m_userScrollPending = true;
    // Sent with the scroll when the action moves the view, else once the action is over.
    QMetaObject::invokeMethod(this, [this] { deliverUserScroll(); }, Qt::QueuedConnection);
}

void NativeTableView::deliverUserScroll() {
    if (!m_userScrollPending)
        return;
    m_userScrollPending = false;
    emit userDidScroll();
}

} // namespace orvane
