/*
 * Shows a model's rows as one scrolling column, with the row heights in m_heights, which turns
 * rows into offsets and back for painting, hit tests and scrolling. Model changes that alter
 * heights update m_heights first and then call rowGeometryChanged, which sets the scroll range and
 * repaints. When the delegate must lay rows out, heights start as estimates and only the first
 * m_measuredRows rows have real ones; scrolling, painting and scrollTo push that boundary down as
 * far as they need.
 */
#include "App/Widgets/RowListView.h"

#include "App/Widgets/AvatarPhotoSource.h"
#include "App/Widgets/RowListAccessible.h"
#include "App/Widgets/RowListDelegate.h"
#include "App/Widgets/ThemedScrollBar.h"

#include <QAccessible>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <utility>

namespace orvane {

namespace {

constexpr int kScrollLineStep = 20;

} // namespace

RowListView::RowListView(QWidget *parent) : QAbstractItemView(parent) {
    RowListAccessible::install();
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBar(new ThemedScrollBar(Qt::Vertical));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    // Rows paint avatars from the photo cache; a photo that arrives shows at the next paint.
    if (AvatarPhotoSource *photos = AvatarPhotoSource::installed())
        connect(photos, &AvatarPhotoSource::photoLoaded, viewport(), qOverload<>(&QWidget::update));
}

void RowListView::setModel(QAbstractItemModel *newModel) {
    if (newModel == model())
        return;
    // The lambda connections made below have this view as their context, so this drops them too;
    // otherwise the old model would go on triggering measurements.
    if (QAbstractItemModel *old = model())
        disconnect(old, nullptr, this, nullptr);
    QAbstractItemView::setModel(newModel);
    if (newModel) {
        connect(newModel, &QAbstractItemModel::rowsRemoved, this, &RowListView::rowsRemoved);
        // A move or a new layout can pair any height with another row, so everything is measured
        // again.
        const auto remeasure = [this] {
            measureAll();
            rowGeometryChanged();
        };
        connect(newModel, &QAbstractItemModel::rowsMoved, this, remeasure);
        connect(newModel, &QAbstractItemModel::layoutChanged, this, remeasure);
    }
    measureAll();
    rowGeometryChanged();
}

void RowListView::reset() {
    // The base goes first because it clears the root index, under which measureAll counts the
    // rows.
    QAbstractItemView::reset();
    measureAll();
    rowGeometryChanged();
}

// A delegate or root index set since the last measuring makes the stored heights wrong; comparing
// both here catches that before the layout uses them.
void RowListView::doItemsLayout() {
    if (itemDelegate() != m_measuredDelegate || m_measuredRoot != rootIndex())
        measureAll();
    QAbstractItemView::doItemsLayout();
}

int RowListView::rowCount() const {
    return model() ? std::max(0, model()->rowCount(rootIndex())) : 0;
}

// Real heights of the rows from `first` to `last`, both included; an empty range gives an empty
// list. Heights are at least 1, so each row owns some offset for rowAt to find. A RowListDelegate
// is asked by row number alone; with other delegates each row needs an index and a size hint at
// the viewport's width.
std::vector<int> RowListView::measure(int first, int last) const {
    std::vector<int> heights;
    if (!model() || last < first)
        return heights;
    heights.reserve(std::size_t(last - first + 1));
    if (const auto *rows = dynamic_cast<const RowListDelegate *>(itemDelegate())) {
        for (int row = first; row <= last; ++row)
            heights.push_back(std::max(1, rows->rowHeight(row)));
        return heights;
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = QRect(0, 0, viewport()->width(), 0);
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        QAbstractItemDelegate *delegate = itemDelegateForIndex(index);
        heights.push_back(delegate ? std::max(1, delegate->sizeHint(option, index).height()) : 1);
    }
    return heights;
}

const RowListDelegate *RowListView::layingOutDelegate() const {
    const auto *rows = dynamic_cast<const RowListDelegate *>(itemDelegate());
    return rows && rows->laysOutRows() ? rows : nullptr;
}

std::vector<int> RowListView::estimate(int first, int last) const {
    const RowListDelegate *rows = layingOutDelegate();
    if (!rows)
        return measure(first, last);
    std::vector<int> heights;
    if (!model() || last < first)
        return heights;
    heights.reserve(std::size_t(last - first + 1));
    for (int row = first; row <= last; ++row)
        heights.push_back(std::max(1, rows->estimatedRowHeight(row)));
    return heights;
}

// Splits the range at the measured boundary, so that rows below it are not laid out early. With
// m_measuredRows 5, rows 3 to 8 give real heights for 3 and 4 and estimates for 5 to 8; a range
// wholly on one side leaves the other part empty.
std::vector<int> RowListView::heightsOf(int first, int last) const {
    std::vector<int> heights = measure(first, std::min(last, m_measuredRows - 1));
    const std::vector<int> rest = estimate(std::max(first, m_measuredRows), last);
    heights.insert(heights.end(), rest.begin(), rest.end());
    return heights;
}

void RowListView::measureAll() {
    m_measuredDelegate = itemDelegate();
    m_measuredRoot = rootIndex();
    const int count = rowCount();
    m_heights.assign(estimate(0, count - 1));
    // With a delegate that lays rows out the heights just taken are estimates, so no row counts as
    // measured yet; otherwise all do, and measureThrough has nothing left to do.
    m_measuredRows = layingOutDelegate() ? 0 : count;
}

bool RowListView::setHeights(int first, const std::vector<int> &heights) {
    bool changed = false;
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const int row = first + int(i);
        if (m_heights.height(row) != heights[i]) {
            m_heights.setHeight(row, heights[i]);
            changed = true;
        }
    }
    return changed;
}

// Measures from the boundary through `row` without skipping any, so the measured rows stay one
// leading run: with m_measuredRows 4, row 9 measures 4 to 9 and leaves 10. The result says whether
// a height changed, not whether rows were measured. On an empty list `row` becomes -1 and nothing
// happens.
bool RowListView::measureThrough(int row) {
    row = std::min(row, m_heights.count() - 1);
    if (row < m_measuredRows)
        return false;
    const int first = std::exchange(m_measuredRows, row + 1);
    return setHeights(first, measure(first, row));
}

// Stops at the end of the list or at the first unmeasured row whose top is at or below the
// viewport's bottom. With a viewport 100 high at offset 0 and rows that measure 60, rows 0 and 1
// are measured and row 2, at 120, keeps its estimate.
bool RowListView::measureThroughScreen() {
    bool changed = false;
    const qint64 bottom = qint64(verticalOffset()) + viewport()->height();
    // Each row measured moves the ones below it, so the next row's place is read afresh.
    while (m_measuredRows < m_heights.count() && m_heights.top(m_measuredRows) < bottom)
        changed = measureThrough(m_measuredRows) || changed;
    return changed;
}

void RowListView::rowsInserted(const QModelIndex &parent, int start, int end) {
    if (parent == rootIndex() && start >= 0 && start <= m_heights.count() && end >= start) {
        if (layingOutDelegate()) {
            // The rows from the first inserted on are measured again as they come on screen.
            m_heights.insert(start, estimate(start, end));
            m_measuredRows = std::min(m_measuredRows, start);
        } else {
            m_heights.insert(start, measure(start, end));
            m_measuredRows += end - start + 1;
        }
        keepFocusedRowAcrossInsert(start, end - start + 1);
        rowGeometryChanged();
    }
    QAbstractItemView::rowsInserted(parent, start, end);
}

void RowListView::rowsRemoved(const QModelIndex &parent, int first, int last) {
    if (parent != rootIndex() || first < 0 || first >= m_heights.count() || last < first)
        return;
    last = std::min(last, m_heights.count() - 1);
    m_heights.remove(first, last - first + 1);
    // Only removed rows above the boundary lower it: with m_measuredRows 5, removing rows 3 to 7
    // takes off min(7, 4) - 3 + 1 = 2 and leaves 3.
    if (first < m_measuredRows)
        m_measuredRows -= std::min(last, m_measuredRows - 1) - first + 1;
    keepFocusedRowAcrossRemoval(first, last);
    rowGeometryChanged();
}

void RowListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
    if (topLeft.isValid() && bottomRight.isValid() && topLeft.parent() == rootIndex()) {
        const int first = std::max(0, topLeft.row());
        const int last = std::min(bottomRight.row(), m_heights.count() - 1);
        if (setHeights(first, heightsOf(first, last)))
            rowGeometryChanged();
        // A row that changed under the press opens nothing.
        if (m_pressed.isValid() && m_pressed.parent() == rootIndex() && m_pressed.row() >= first &&
            m_pressed.row() <= last)
            m_pressed = QPersistentModelIndex();
    }
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void RowListView::rowGeometryChanged() {
    updateGeometries();
    viewport()->update();
}

void RowListView::updateGeometries() {
    // Comes before the range is set, because measuring can change the total height.
    measureThroughScreen();
    QScrollBar *bar = verticalScrollBar();
    const int page = viewport()->height();
    bar->setSingleStep(kScrollLineStep);
    bar->setPageStep(page);
    // Content 1000 high in a page of 300 scrolls to 700 at most, and content shorter than the page
    // gives 0. The 64-bit total is capped because the bar takes an int.
    bar->setRange(0, int(std::clamp<qint64>(m_heights.totalHeight() - page, 0, INT_MAX)));
    QAbstractItemView::updateGeometries();
}

void RowListView::scrollContentsBy(int dx, int dy) {
    // Rows coming on screen from below take their real heights, which moves nothing shown.
    if (measureThroughScreen())
        updateGeometries();
    QAbstractItemView::scrollContentsBy(dx, dy);
}

int RowListView::verticalOffset() const {
    return verticalScrollBar()->value();
}

// The result is in viewport coordinates, so a row scrolled off above has a negative top. Rows
// under another parent, or beyond the heights held, give a null rectangle, which scrollTo takes as
// nothing to do.
QRect RowListView::visualRect(const QModelIndex &index) const {
    if (!index.isValid() || index.parent() != rootIndex() || index.row() >= m_heights.count())
        return {};
    return QRect(0, int(m_heights.top(index.row()) - verticalOffset()), viewport()->width(),
                 m_heights.height(index.row()));
}

QModelIndex RowListView::indexAt(const QPoint &point) const {
    if (!model() || point.x() < 0 || point.x() >= viewport()->width())
        return {};
    const int row = m_heights.rowAt(qint64(point.y()) + verticalOffset());
    return row < 0 ? QModelIndex() : model()->index(row, 0, rootIndex());
}

void RowListView::scrollTo(const QModelIndex &index, ScrollHint hint) {
    // The rows above it take their real heights first, so that it lands where asked.
    if (index.isValid() && index.parent() == rootIndex() && measureThrough(index.row()))
        updateGeometries();
    const QRect rect = visualRect(index);
    if (rect.isNull())
        return;
    const int page = viewport()->height();
    const int top = rect.top() + verticalOffset();
    // The targets are content offsets, which the bar clamps to its range. For a row at 500, 40
    // high, in a page of 300, the value is 500 for the top, 240 for the bottom and 370 for the
    // centre.
    switch (hint) {
    case PositionAtTop:
        verticalScrollBar()->setValue(top);
        break;
    case PositionAtBottom:
        verticalScrollBar()->setValue(top + rect.height() - page);
        break;
    case PositionAtCenter:
        verticalScrollBar()->setValue(top + (rect.height() - page) / 2);
        break;
    case EnsureVisible:
        // QRect::bottom() is the last pixel inside, so a row that ends exactly at the page's edge
        // (top 260, height 40, page 300: bottom 299) is fully shown and causes no scroll.
        if (rect.top() < 0)
            verticalScrollBar()->setValue(top);
        else if (rect.bottom() >= page)
            verticalScrollBar()->setValue(top + rect.height() - page);
        break;
    }
}

void RowListView::revealRow(int row) {
    if (!model() || row < 0 || row >= rowCount())
        return;
    scrollTo(model()->index(row, 0, rootIndex()), EnsureVisible);
}

// Replaces the whole selection: row numbers out of range are skipped, and an empty list clears it.
// It goes to the selection model directly, so the view's NoSelection mode does not stand in its
// way.
void RowListView::setSelectedRows(const QList<int> &rows) {
    if (!model())
        return;
    QItemSelection selection;
    for (const int row : rows) {
        if (row >= 0 && row < rowCount()) {
            const QModelIndex index = model()->index(row, 0, rootIndex());
            selection.select(index, index);
        }
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void RowListView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) {
    QAbstractItemView::selectionChanged(selected, deselected);
    if (!QAccessible::isActive())
        return;
    // A screen reader learns of a row's new state only when told.
    for (const auto &[indexes, type] : {std::pair{selected.indexes(), QAccessible::SelectionAdd},
                                        std::pair{deselected.indexes(), QAccessible::SelectionRemove}}) {
        for (const QModelIndex &index : indexes) {
            QAccessibleEvent event(this, type);
            event.setChild(index.row());
            QAccessible::updateAccessibility(&event);
        }
    }
}

void RowListView::paintEvent(QPaintEvent *event) {
    if (!model() || m_heights.count() == 0)
        return;
    // Done before the offset and the first row are read, since new heights can alter the scroll
    // range and where rows lie.
    if (measureThroughScreen())
        updateGeometries();
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QRect area = event->rect();
    const qint64 offset = verticalOffset();
    const int width = viewport()->width();
    // This is -1 when the area starts below the last row, and the loop then paints nothing.
    const int first = m_heights.rowAt(offset + std::max(0, area.top()));
    for (int row = first; row >= 0 && row < m_heights.count(); ++row) {
        const qint64 top = m_heights.top(row) - offset;
        if (top > area.bottom())
            break;
        const QModelIndex index = model()->index(row, 0, rootIndex());
        QAbstractItemDelegate *delegate = itemDelegateForIndex(index);
        if (!delegate)
            continue;
        option.rect = QRect(0, int(top), width, m_heights.height(row));
        delegate->paint(&painter, option, index);
    }
    paintFocusRing(painter);
}

QModelIndex RowListView::moveCursor(CursorAction, Qt::KeyboardModifiers) {
    // Either the owner moves the highlight or the acting rows' own focus ring moves.
    return {};
}

void RowListView::setSelection(const QRect &, QItemSelectionModel::SelectionFlags) {
    // Nothing is selected here: the rows' model says what is highlighted.
}

// The base repaints the region given here when the selection changes, so an empty one repaints
// nothing by that route.
QRegion RowListView::visualRegionForSelection(const QItemSelection &) const {
    return {};
}

} // namespace orvane
