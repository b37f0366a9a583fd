/*
 * Keeps the table at its scroll position, either held at the bottom or with an anchor row at a
 * fixed offset from the viewport's top, and tells the model whether the latest message is in view.
 * Layout and size changes lead to placement passes, queued one at a time and bounded by
 * m_placementPass; a user scroll chooses anew between bottom and anchor and puts that count past
 * its bound. While a pass or relayout runs, m_isApplying makes the handlers ignore the scrolls and
 * layouts it causes itself. Visibility checks are queued separately and dropped or renewed when
 * attachment or selection has changed.
 */
#include "App/Timeline/NativeTableTimelineCoordinator.h"

#include "App/AppModel/AppModel.h"
#include "App/AppModel/Metrics/InteractionMetrics.h"
#include "App/AppModel/Metrics/LocalInteractionStats.h"
#include "App/Timeline/NativeTimelineCell.h"
#include "App/Timeline/NativeTimelineTableView.h"

#include <QEvent>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace orvane {

namespace {

// Placement rounds its target to whole pixels, which can be off by half a pixel at most: a target
// of 100.5 is scrolled to 101 and still counts as settled.
constexpr double kTolerance = 0.5;
// The last row's bottom counts as in view this close to the visible bottom.
constexpr int kBottomSlack = 2;
// Passes run while the count is at most this: six per reset. A user scroll sets one more.
constexpr int kLastPlacementPass = 5;

// One past the last pixel, unlike QRect::bottom(): y 10 and height 20 give 30, not 29.
int bottomOf(const QRect &rect) {
    return rect.y() + rect.height();
}

} // namespace

// The offset is how far the viewport's top lies below the top of the first row in view: a row at
// 300 with the viewport at 340 gives 40. Adding it to the row's new position restores the view
// after heights above have changed.
std::optional<NativeTableTimeline::Coordinator::Anchor> NativeTableTimeline::Coordinator::captureAnchor() const {
    if (!m_table || m_snapshot.rows().isEmpty())
        return std::nullopt;
    const QRect visible = m_table->visibleRect();
    const NativeTableView::RowRange rows = m_table->rowsInRect(visible);
    if (rows.isEmpty() || rows.first < 0 || rows.first >= m_snapshot.rows().size())
        return std::nullopt;
    return Anchor{m_snapshot.rows()[rows.first].message.id, double(visible.y() - m_table->rectOfRow(rows.first).y())};
}

// Tries the same message, then the same row under a new id, then the nearest old row that
// survived, then the first new row. Only the first two keep the offset, since it was measured
// inside that row and means nothing in another one.
std::optional<NativeTableTimeline::Coordinator::Anchor>
NativeTableTimeline::Coordinator::handOverAnchor(const std::optional<Anchor> &anchor, const TimelineSnapshot &oldSnapshot,
                                                 const TimelineSnapshot &newSnapshot) {
    if (!anchor)
        return std::nullopt;
    if (newSnapshot.rowIndices().contains(anchor->id))
        return anchor;
    const TimelineRows &oldRows = oldSnapshot.rows();
    const TimelineRows &newRows = newSnapshot.rows();
    const qsizetype oldIndex = oldSnapshot.rowIndices().value(anchor->id, -1);
    if (oldIndex >= 0) {
        // Confirmed under a new id, the row keeps its render id.
        const QString &renderID = oldRows[oldIndex].renderID;
        for (const TimelineSnapshot::Row &row : newRows) {
            if (row.renderID == renderID)
                return Anchor{row.message.id, anchor->offset};
        }
    }
    const qsizetype k = std::max<qsizetype>(oldIndex, 0);
    const qsizetype reach = std::max<qsizetype>(oldRows.size(), 1);
    // From old index 5 the search looks at 6, 4, 7, 3 and so on, so at equal distance the later
    // row wins. The number of old rows is far enough to reach either end.
    for (qsizetype d = 1; d <= reach; ++d) {
        for (const qsizetype i : {k + d, k - d}) {
            if (i >= 0 && i < oldRows.size() && newSnapshot.rowIndices().contains(oldRows[i].message.id))
                return Anchor{oldRows[i].message.id, 0};
        }
    }
    if (newRows.isEmpty())
        return std::nullopt;
    return Anchor{newRows.first().message.id, 0};
}

bool NativeTableTimeline::Coordinator::isBottomVisible() const {
    if (!m_isAttached || !m_table || m_snapshot.rows().isEmpty())
        return false;
    const QWidget *window = m_table->window();
    // A hidden or minimised window shows nobody the bottom, whatever the scroll position says.
    if (!window->isVisible() || window->isMinimized() || !m_table->isVisible() || m_table->visibleRegion().isEmpty())
        return false;
    const QRect visible = m_table->visibleRect();
    if (visible.height() <= 0)
        return false;
    const QRect last = m_table->rectOfRow(int(m_snapshot.rows().size()) - 1);
    if (!last.intersects(visible))
        return false;
    const int contentBottom = std::max(bottomOf(last), 1);
    // With the content ending at 1000, a viewport ending at 998 counts as at the bottom and one
    // ending at 997 does not. Content shorter than the viewport gives a negative difference and
    // counts too.
    return contentBottom - bottomOf(visible) <= kBottomSlack;
}

std::optional<int> NativeTableTimeline::Coordinator::anchoredRow() const {
    if (!m_anchor)
        return std::nullopt;
    const qsizetype row = m_snapshot.rowIndices().value(m_anchor->id, -1);
    return row >= 0 ? std::optional(int(row)) : std::nullopt;
}

// With no anchor, or an anchor whose message has left the snapshot, there is nothing to place
// towards, so the answer is true and passes stop.
bool NativeTableTimeline::Coordinator::placementIsSettled() const {
    if (m_followsBottom)
        return isBottomVisible();
    const std::optional<int> row = anchoredRow();
    if (!m_table || !row)
        return true;
    const QRect visible = m_table->visibleRect();
    double target = std::max(0.0, m_anchor->offset + m_table->rectOfRow(*row).y());
    const double limit = std::max(0, m_table->documentSize().height() - visible.height());
    // Clamped just as runPlacementPass clamps it; otherwise an unreachable target would use up all
    // passes. In a document of 1200 with a viewport of 500, an anchor asking for 900 is settled at
    // 700.
    target = std::min(target, limit);
    return std::abs(visible.y() - target) <= kTolerance;
}

void NativeTableTimeline::Coordinator::schedulePlacement() {
    // Past the bound, or with a pass already queued, only the visibility check is asked for, so
    // the model still hears about the bottom.
    if (!m_isAttached || m_isApplying || m_placementQueued || m_placementPass > kLastPlacementPass) {
        scheduleVisibilityCheck();
        return;
    }
    m_placementQueued = true;
    const int generation = m_attachmentGeneration;
    const qint64 selection = m_selection;
    QTimer::singleShot(0, this, [this, generation, selection] {
        runQueuedPass(&Coordinator::m_placementQueued, &Coordinator::runPlacementPass, &Coordinator::schedulePlacement,
                      generation, selection);
    });
}

// Places in two steps: it brings the wanted row on screen and lays the table out, then reads the
// row's rect and scrolls to the exact offset. The rect must be read after the layout, which may
// move the rows.
void NativeTableTimeline::Coordinator::runPlacementPass() {
    if (!m_isAttached || m_isApplying || m_placementPass > kLastPlacementPass || !m_table
        || m_table->contentSize().height() <= 0 || m_snapshot.rows().isEmpty()) {
        scheduleVisibilityCheck();
        return;
    }
    // The first pass after a reset runs even if the position already looks right; later ones stop
    // as soon as it holds.
    if (m_placementPass >= 1 && !m_table->needsLayout() && placementIsSettled()) {
        scheduleVisibilityCheck();
        return;
    }
    ++m_placementPass;
    // Set before the first scroll, so that userDidScroll and timelineDidLayout do not take this
    // pass's own movements for the user's.
    m_isApplying = true;
    const int lastRow = int(m_snapshot.rows().size()) - 1;
    const std::optional<int> anchored = anchoredRow();
    if (m_followsBottom)
        m_table->scrollRowToVisible(lastRow);
    else if (anchored)
        m_table->scrollRowToVisible(*anchored);
    m_table->layoutIfNeeded();

    const int visibleHeight = m_table->visibleRect().height();
    double target = 0;
    if (m_followsBottom) {
        target = bottomOf(m_table->rectOfRow(lastRow)) - visibleHeight;
    } else if (anchored) {
        target = m_anchor->offset + m_table->rectOfRow(*anchored).y();
    } else {
        m_isApplying = false;
        scheduleVisibilityCheck();
        return;
    }
    const double limit = std::max(0, m_table->documentSize().height() - visibleHeight);
    scrollTo(int(std::lround(std::min(std::max(target, 0.0), limit))));
    // The cached ticket ends only when the last row draws, and a pass that moved nothing might not
    // draw it.
    if (m_cachedTicket) {
        if (NativeTimelineCell *last = existingCell(lastRow))
            last->update();
    }
    // Must be cleared before schedulePlacement, which queues nothing while it is set.
    m_isApplying = false;
    if (m_table->needsLayout() || !placementIsSettled())
        schedulePlacement();
    scheduleVisibilityCheck();
}

void NativeTableTimeline::Coordinator::scrollTo(int y) {
    m_table->scrollToOffset(y);
    // Rows that came on screen get their cells now, as the scroll's own layout would.
    m_table->layoutIfNeeded();
    m_table->viewport()->update();
}

void NativeTableTimeline::Coordinator::timelineDidLayout() {
    if (m_isApplying)
        return;
    viewportDidChange();
    // A size change has just reset the count, so the first placement runs within this layout
    // instead of waiting for the queued one.
    if (m_placementPass == 0)
        runPlacementPass();
}

void NativeTableTimeline::Coordinator::viewportDidChange() {
    if (m_isApplying || !m_table)
        return;
    const QSize size = m_table->contentSize();
    const bool widthChanged = std::abs(size.width() - m_lastWidth) > kTolerance;
    const bool heightChanged = std::abs(size.height() - m_lastHeight) > kTolerance;
    if (!widthChanged && !heightChanged) {
        scheduleHeightCorrection();
        scheduleVisibilityCheck();
        return;
    }
    // Taken before any row is relaid, while the rects still describe what the user was looking at.
    if (!m_followsBottom)
        m_anchor = captureAnchor();
    m_lastWidth = size.width();
    m_lastHeight = size.height();
    m_placementPass = 0;
    m_corrections.reset();
    // Row heights depend on the width and not on the viewport's height, so a change of height
    // alone needs only a new placement.
    if (!widthChanged) {
        schedulePlacement();
        return;
    }
    m_isApplying = true;
    // Each key holds the width it was made for. Kept keys would make measureRow reject the cells'
    // measurements at the new width.
    m_rowHeightKeys.clear();
    for (const NativeTableView::AvailableRow &available : m_table->availableRowViews()) {
        if (auto *cell = qobject_cast<NativeTimelineCell *>(available.cell))
            relayout(*cell, m_lastWidth);
    }
    noteAllRowHeightsChanged();
    m_isApplying = false;
    schedulePlacement();
    scheduleHeightCorrection();
    scheduleGeometryReport();
}

void NativeTableTimeline::Coordinator::tableFrameDidChange() {
    if (m_isApplying)
        return;
    // Gives placement its full number of passes again, even after a user scroll had stopped it.
    m_placementPass = 0;
    schedulePlacement();
}

void NativeTableTimeline::Coordinator::userDidScroll() {
    if (m_isApplying)
        return;
    if (!m_scrollTicket && LocalInteractionStats::shared().enabled())
        m_scrollTicket = InteractionMetrics::start(QStringLiteral("timeline_scroll"));
    m_followsBottom = isBottomVisible();
    m_anchor = m_followsBottom ? std::nullopt : captureAnchor();
    // Past the bound, so a pass already queued returns without scrolling and cannot take the user
    // back. The next size or frame change resets the count.
    m_placementPass = kLastPlacementPass + 1;
    scheduleVisibilityCheck();
}

bool NativeTableTimeline::Coordinator::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_table) {
        switch (event->type()) {
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            windowDidChangeState();
            break;
        // A minimised or restored window hides or shows its widgets on its own.
        case QEvent::Hide:
        case QEvent::Show:
            if (event->spontaneous())
                windowDidChangeState();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void NativeTableTimeline::Coordinator::windowDidChangeState() {
    scheduleVisibilityCheck();
}

void NativeTableTimeline::Coordinator::scheduleVisibilityCheck() {
    if (!m_isAttached || m_visibilityQueued)
        return;
    m_visibilityQueued = true;
    const int generation = m_attachmentGeneration;
    const qint64 selection = m_selection;
    // Remembered when queued, so that delivery can tell whether the model has moved on to another
    // last message since.
    const std::optional<QString> lastMessageID = m_snapshot.lastMessageID();
    QTimer::singleShot(0, this, [this, generation, selection, lastMessageID] {
        deliverBottomVisibility(generation, selection, lastMessageID);
    });
}

// Rows that correction gave up on still count as unsettled here and keep timings open, whereas
// deliverBottomVisibility lets them pass.
bool NativeTableTimeline::Coordinator::heightsUnsettled() const {
    return m_heightCorrectionQueued || m_heightCorrectionRunning || m_heightCorrectionUnresolved;
}

void NativeTableTimeline::Coordinator::deliverBottomVisibility(int generation, qint64 selection,
                                                               const std::optional<QString> &lastMessageID) {
    if (!m_isAttached || m_attachmentGeneration != generation)
        return;
    m_visibilityQueued = false;
    if (m_selection != selection) {
        scheduleVisibilityCheck();
        return;
    }
    // The model may already show what the table has not applied; the apply checks again.
    if (!m_model || m_model->conversationSelectionRevision() != selection
        || m_model->timeline().lastMessageID() != lastMessageID)
        return;
    // Rows that correction gave up on would otherwise keep the conversation unread for good.
    const bool unsettled = m_heightCorrectionQueued || m_heightCorrectionRunning
        || (m_heightCorrectionUnresolved && !m_heightCorrectionGaveUp);
    const bool bottom = m_table && m_table->window()->isActiveWindow() && !unsettled && isBottomVisible();
    // The model hears of changes only, but the read marking below runs on each check that gets
    // this far, also when the bottom state is unchanged.
    if (m_lastDeliveredBottom != bottom) {
        m_lastDeliveredBottom = bottom;
        m_model->setIsViewingLatestMessages(bottom);
    }
    m_model->markVisibleConversationRead();
}

// An empty conversation has no row to draw, so its cached ticket ends with the table's own
// drawing.
void NativeTableTimeline::Coordinator::timelineDidDraw() {
    if (!m_isAttached || !m_snapshot.rows().isEmpty() || !m_table || !m_table->isVisible()
        || m_table->visibleRegion().isEmpty() || !m_model || m_model->conversationSelectionRevision() != m_selection
        || !m_cachedTicket)
        return;
    const quint64 ticket = *std::exchange(m_cachedTicket, std::nullopt);
    InteractionMetrics::finish(QStringLiteral("conversation_cached"), ticket);
}

void NativeTableTimeline::Coordinator::benchmarkScroll(bool toBottom) {
    if (!m_table)
        return;
    m_scrollTicket = InteractionMetrics::start(QStringLiteral("timeline_scroll"));
    const QRect visible = m_table->visibleRect();
    const int bottom = std::max(0, m_table->documentSize().height() - visible.height());
    // Without toBottom the table stops 85 percent of a viewport above the end, at least 100
    // pixels: a document of 2000 and a viewport of 800 give a bottom of 1200, a step of 680 and an
    // offset of 520.
    const int step = toBottom ? 0 : std::max(int(std::lround(0.85 * visible.height())), 100);
    m_table->scrollToOffset(std::max(0, bottom - step));
    m_table->layoutIfNeeded();
    userDidScroll();
    // The ticket ends in rowDidDraw, so the rows are drawn even if the offset did not change.
    redrawAvailableRows();
    m_table->viewport()->update();
}

} // namespace orvane
