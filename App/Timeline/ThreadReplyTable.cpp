/*
 * Shows a thread's messages as table rows whose heights may start as estimates and are corrected
 * once a cell is measured, while keeping the reader's place. Row 0 is space for the head widget,
 * messages start at row 1, and a thin end marker closes the list. Changes to rows and heights run
 * with m_adjusting set; place() then moves the view to one of three goals: a row kept at the top,
 * the end, or the anchor last noted. Scrolls outside such adjustments update the end flag and the
 * anchor.
 */
#include "App/Timeline/ThreadReplyTable.h"

#include "App/AppModel/AppModel.h"
#include "App/Timeline/NativeTimelineCell.h"

#include <QEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace orvane {

namespace {

// Space above the first row and below the end marker.
constexpr int kListMargin = 6;
constexpr int kEndMarkerHeight = 1;
// Rows measured while the list moves into place can move the place again; a few rounds settle it,
// and anything left settles with the next layout.
constexpr int kPlacementPasses = 6;

} // namespace

ThreadReplyTable::ThreadReplyTable(AppModel &model, MessageRowServices services, QWidget *parent)
    : NativeTableView(parent), m_model(model), m_services(std::move(services)) {
    // The pane's canvas shows through the list.
    viewport()->setAutoFillBackground(false);
    // The reader's own scroll ends any place asked for before it; it comes before the move.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { m_keptAtTop.reset(); });
    // A new document size can move the goal, so it is flagged here: place() reads the flag to run
    // another pass, and tableDidLayout to start a later placement.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { m_placementNeeded = true; });
    connect(this, &NativeTableView::documentSizeChanged, this, [this] { m_placementNeeded = true; });
    connect(this, &NativeTableView::didLayout, this, &ThreadReplyTable::tableDidLayout);
    m_width = rowWidth();
    setDataSource(this);
}

// The base class is destroyed after this class's members, so its signals and data requests are cut
// off before the rows and heights they would use are gone.
ThreadReplyTable::~ThreadReplyTable() {
    disconnect(this, nullptr, this, nullptr);
    setDataSource(nullptr);
}

void ThreadReplyTable::setHeadWidget(QWidget *widget) {
    m_head = widget;
    widget->setParent(viewport());
    headDidChange();
}

void ThreadReplyTable::headDidChange() {
    {
        // The flag must drop before place(), which returns at once while it is set.
        const QScopedValueRollback adjusting(m_adjusting, true);
        noteHeightOfRows({0});
    }
    place();
    positionHead();
}

void ThreadReplyTable::reload() {
    const std::optional<ChatMessage> &root = m_model.thread();
    QList<TimelineSnapshot::Row> rows = m_model.threadRows();
    const bool rootAmongReplies = root && std::any_of(rows.cbegin(), rows.cend(), [&](const TimelineSnapshot::Row &reply) {
        return reply.message.id == root->id;
    });
    // The loaded rows may already hold the root, so it is put in front only when they do not: root
    // r with replies a, b gives r, a, b.
    const bool rootApart = root && !rootAmongReplies;
    if (rootApart)
        rows.prepend({*root, root->replyCount, m_model.messageRenderIDs().value(root->id, root->id)});
    const double textScale = m_model.textScale();
    if (rows == m_messages && rootApart == m_rootApart && textScale == m_textScale)
        return;
    {
        const QScopedValueRollback adjusting(m_adjusting, true);
        m_messages = std::move(rows);
        m_rootApart = rootApart;
        m_textScale = textScale;
        reloadData();
    }
    place();
}

void ThreadReplyTable::scrollToEnd() {
    m_keptAtTop.reset();
    m_atBottom = true;
    place();
}

// The request outlives this call: it holds through later layouts until the reader scrolls or
// scrollToEnd is called. An id with no row moves nothing, but takes effect once a reload brings
// the row.
void ThreadReplyTable::keepAtTop(const QString &renderID) {
    m_keptAtTop = renderID;
    place();
}

MessageRow *ThreadReplyTable::rowWidget(int index) {
    const auto *cell = qobject_cast<NativeTimelineCell *>(viewAt(index + 1, false));
    return cell ? cell->row() : nullptr;
}

// With three messages there are five rows: 0 is the head space, 1 to 3 are messages and 4 is the
// end marker.
int ThreadReplyTable::numberOfRows(NativeTableView &) { return int(m_messages.size()) + 2; }

int ThreadReplyTable::heightOfRow(NativeTableView &, int row) {
    if (row == 0)
        return kListMargin + (m_head && !m_head->isHidden() ? m_head->sizeHint().height() : 0);
    if (!isMessageRow(row))
        return kEndMarkerHeight + kListMargin;
    // An unmeasured row answers with an estimate, so its height is known before its cell is built.
    // Fractions round up so that the content fits: 41.2 becomes 42.
    const std::size_t identity = NativeTimelineHeightCache::messageIdentity(m_messages[row - 1].message.id);
    return int(std::ceil(m_heights.heightOrEstimate(identity, [&] { return std::optional(heightKey(row)); })));
}

NativeTableCellView *ThreadReplyTable::viewForRow(NativeTableView &table, int row) {
    // The margins and the end marker are empty rows.
    if (!isMessageRow(row))
        return nullptr;
    auto *cell = qobject_cast<NativeTimelineCell *>(table.dequeueReusableCell(QString::fromLatin1(NativeTimelineCell::kIdentifier)));
    if (!cell) {
        cell = new NativeTimelineCell(m_services);
        cell->contentHeightDidChange = [this] { scheduleHeightCorrection(); };
    }
    cell->update(valueOf(row), std::nullopt, m_messages[row - 1].renderID, m_width);
    if (measure(row, *cell)) {
        const QScopedValueRollback adjusting(m_adjusting, true);
        noteHeightOfRows({row});
    }
    return cell;
}

// Moves made by place() or by a height change run with m_adjusting set and must not be taken for
// the reader's own.
void ThreadReplyTable::scrollContentsBy(int dx, int dy) {
    // Noted before the rows that come on screen are measured, which may move what lies below.
    if (!m_adjusting)
        noteReaderPlace();
    NativeTableView::scrollContentsBy(dx, dy);
}

bool ThreadReplyTable::viewportEvent(QEvent *event) {
    if (event->type() == QEvent::Resize && rowWidth() != m_width) {
        // Every height belongs to a width: rows take their estimate again, those on screen are
        // measured at once, and the place is kept through it.
        const QScopedValueRollback adjusting(m_adjusting, true);
        m_width = rowWidth();
        for (const AvailableRow &available : availableRowViews()) {
            if (auto *cell = qobject_cast<NativeTimelineCell *>(available.cell); cell && isMessageRow(available.row))
                cell->update(valueOf(available.row), std::nullopt, m_messages[available.row - 1].renderID, m_width);
        }
        QList<int> rows(numberOfRows(*this));
        std::iota(rows.begin(), rows.end(), 0);
        noteHeightOfRows(rows);
        // Rounds counted at the old width must not hold back corrections at the new one.
        m_corrections.reset();
        correctHeights();
        // place() does nothing while m_adjusting is set, so the move is left to the next layout.
        m_placementNeeded = true;
    }
    return NativeTableView::viewportEvent(event);
}

std::optional<int> ThreadReplyTable::rowOfRenderID(const QString &renderID) const {
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
        if (m_messages[i].renderID == renderID)
            return int(i) + 1;
    }
    return std::nullopt;
}

NativeTimelineHeightCache::Key ThreadReplyTable::heightKey(int row) const {
    return NativeTimelineHeightCache::keyOf(m_messages[row - 1], false, double(std::max(m_width, 1)), m_textScale);
}

MessageRow::Value ThreadReplyTable::valueOf(int row) const {
    const TimelineSnapshot::Row &shown = m_messages[row - 1];
    return {&m_model, shown.message, m_textScale, shown.replyCount, true};
}

// Stores the measured height in either case, but returns true only when the row is laid out at a
// different one.
bool ThreadReplyTable::measure(int row, NativeTimelineCell &cell) {
    const std::optional<double> measured = cell.measuredContentHeight();
    if (!measured)
        return false;
    m_heights.store(*measured, heightKey(row), m_messages[row - 1].message.id);
    return rectOfRow(row).height() != int(std::ceil(*measured));
}

// Cells that change in the same turn of the event loop share one correction. The flag clears
// first, so that a change raised during the correction can queue another.
void ThreadReplyTable::scheduleHeightCorrection() {
    if (m_correctionQueued)
        return;
    m_correctionQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_correctionQueued = false;
        correctHeights();
        place();
    });
}

void ThreadReplyTable::correctHeights() {
    NativeTimelineHeightCorrections::Corrections corrections;
    for (const AvailableRow &available : availableRowViews()) {
        auto *cell = qobject_cast<NativeTimelineCell *>(available.cell);
        if (cell && isMessageRow(available.row) && measure(available.row, *cell))
            corrections.insert(available.row, *cell->measuredContentHeight());
    }
    // A row whose height never settles is left alone after a few rounds instead of looping.
    if (!m_corrections.shouldApply(corrections))
        return;
    const QScopedValueRollback adjusting(m_adjusting, true);
    noteHeightOfRows(corrections.keys());
}

void ThreadReplyTable::tableDidLayout() {
    positionHead();
    if (m_placementNeeded && !m_adjusting)
        place();
}

void ThreadReplyTable::place() {
    if (m_adjusting)
        return;
    {
        const QScopedValueRollback adjusting(m_adjusting, true);
        for (int pass = 0; pass < kPlacementPasses; ++pass) {
            m_placementNeeded = false;
            // Moved first, so that only the rows at the place asked for are built and measured.
            if (const std::optional<int> target = targetOffset(); target && *target != verticalScrollBar()->value())
                scrollToOffset(*target);
            layoutIfNeeded();
            if (!m_placementNeeded && !needsLayout())
                break;
        }
    }
    if (viewport()->height() > 0) {
        // A list bound for its end stays so even if the marker is still out of sight after the
        // last pass, so later layouts go on towards it. Otherwise the flag follows what is on
        // screen.
        if (!m_atBottom || m_keptAtTop)
            m_atBottom = endMarkerVisible();
        m_anchor = captureAnchor();
    }
    positionHead();
}

// A row kept at the top comes before the end, and the end before the anchor. No value leaves the
// scroll position as it is.
std::optional<int> ThreadReplyTable::targetOffset() const {
    const int limit = verticalScrollBar()->maximum();
    if (m_keptAtTop) {
        const std::optional<int> row = rowOfRenderID(*m_keptAtTop);
        return row ? std::optional(std::min(rectOfRow(*row).y(), limit)) : std::nullopt;
    }
    if (m_atBottom)
        return limit;
    if (!m_anchor)
        return std::nullopt;
    // An anchor without a render id is the space above the messages.
    const std::optional<int> row = m_anchor->renderID.isEmpty() ? std::optional(0) : rowOfRenderID(m_anchor->renderID);
    if (!row)
        return std::nullopt;
    // If the anchor row moves from 400 to 520 with an offset of 30, the view moves from 430 to 550
    // and the same line stays at the top.
    return std::clamp(rectOfRow(*row).y() + m_anchor->offset, 0, limit);
}

// Notes the first visible row and how far the view's top lies below that row's top. There is no
// anchor when only the end marker's row is in view.
std::optional<ThreadReplyTable::Anchor> ThreadReplyTable::captureAnchor() const {
    const QRect visible = visibleRect();
    const RowRange rows = rowsInRect(visible);
    if (rows.isEmpty() || rows.first > endRow() - 1)
        return std::nullopt;
    const QString renderID = isMessageRow(rows.first) ? m_messages[rows.first - 1].renderID : QString();
    return Anchor{renderID, visible.y() - rectOfRow(rows.first).y()};
}

void ThreadReplyTable::noteReaderPlace() {
    if (viewport()->height() <= 0)
        return;
    m_atBottom = endMarkerVisible();
    m_anchor = captureAnchor();
}

// Only the marker's own pixel counts, not the margin under it, so a view stopped within that
// margin of the end is still at the bottom.
bool ThreadReplyTable::endMarkerVisible() const {
    const QRect marker(0, rectOfRow(endRow()).y(), rowWidth(), kEndMarkerHeight);
    return visibleRect().intersects(marker);
}

// The head is a child of the viewport and not a cell, so it is moved by hand: with row 0 at 0 and
// the list scrolled by 40, its top is 0 + 6 - 40 = -34.
void ThreadReplyTable::positionHead() {
    if (!m_head || m_head->isHidden())
        return;
    const QSize size = m_head->sizeHint();
    const int top = rectOfRow(0).y() + kListMargin - verticalScrollBar()->value();
    m_head->setGeometry((rowWidth() - size.width()) / 2, top, size.width(), size.height());
}

} // namespace orvane
