#include "App/Timeline/NativeTableTimelineCoordinator.h"

#include "App/Timeline/NativeTimelineCell.h"
#include "App/Timeline/NativeTimelineTableView.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace orvane {

namespace {
constexpr double kTolerance = 0.5;
// Passes run back to back before the rest waits its turn in the event queue, so that rows whose
// heights keep changing cannot hold the event loop.
constexpr int kImmediateCorrectionPasses = 4;
// The same while the rows are out of sight, waiting to show together: nothing is drawn until they
// settle, and each pass brings fewer new rows on screen.
constexpr int kPassesOutOfSight = 16;
} // namespace

int NativeTableTimeline::Coordinator::heightOfRow(NativeTableView &, int row) {
    if (row < 0 || row >= m_snapshot.rows().size())
        return int(NativeTimelineHeightCache::kEstimatedHeight);
    const std::size_t identity = NativeTimelineHeightCache::messageIdentity(m_snapshot.rows()[row].message.id);
    return int(std::ceil(m_measuredHeights.heightOrEstimate(identity, [&] { return heightKey(row); })));
}

void NativeTableTimeline::Coordinator::heightsOfRows(NativeTableView &table, int first, std::span<int> heights) {
    // Hashing every row's id to look its height up costs more than the rest of a reload; only the
    // messages measured before can have anything but the estimate, and they are few. A message
    // shown in two rows is found through its first only, so then every row is looked at.
    const QHash<QString, qsizetype> &rowIndices = m_snapshot.rowIndices();
    if (heights.size() <= std::size_t(m_measuredHeights.count()) || rowIndices.size() != m_snapshot.rows().size()) {
        NativeTableDataSource::heightsOfRows(table, first, heights);
        return;
    }
    std::fill(heights.begin(), heights.end(), int(std::ceil(NativeTimelineHeightCache::kEstimatedHeight)));
    m_measuredHeights.forEachMeasuredMessage([&](const QString &messageID) {
        const qsizetype row = rowIndices.value(messageID, -1);
        if (row >= first && std::size_t(row - first) < heights.size())
            heights[std::size_t(row - first)] = heightOfRow(table, int(row));
    });
}

void NativeTableTimeline::Coordinator::didAddRowView(NativeTableView &, int) { scheduleHeightCorrection(); }

std::optional<NativeTimelineHeightCache::Key> NativeTableTimeline::Coordinator::heightKey(int row) {
    if (row < 0 || row >= m_snapshot.rows().size())
        return std::nullopt;
    if (const auto found = m_rowHeightKeys.constFind(row); found != m_rowHeightKeys.cend())
        return *found;
    const TimelineSnapshot::Row &shown = m_snapshot.rows()[row];
    const NativeTimelineHeightCache::Key key =
        NativeTimelineHeightCache::keyOf(shown, showsDayHeader(row), std::max(m_lastWidth, 1.0), m_textScale);
    // Scrolling through a long conversation asks for row after row: the keys kept are bounded
    // like the heights, not one for every row ever shown.
    if (m_rowHeightKeys.size() >= m_measuredHeights.capacity())
        m_rowHeightKeys.clear();
    m_rowHeightKeys.insert(row, key);
    return key;
}

void NativeTableTimeline::Coordinator::scheduleHeightCorrection() {
    if (!m_isAttached || m_heightCorrectionQueued || m_heightCorrectionRunning)
        return;
    m_heightCorrectionQueued = true;
    const int generation = m_attachmentGeneration;
    const qint64 selection = m_selection;
    QTimer::singleShot(0, this, [this, generation, selection] {
        runQueuedPass(&Coordinator::m_heightCorrectionQueued, &Coordinator::runHeightCorrection,
                      &Coordinator::scheduleHeightCorrection, generation, selection);
    });
}

void NativeTableTimeline::Coordinator::runQueuedPass(bool Coordinator::*queued, void (Coordinator::*pass)(),
                                                     void (Coordinator::*reschedule)(), int generation,
                                                     qint64 selection) {
    if (!m_isAttached || m_attachmentGeneration != generation)
        return;
    this->*queued = false;
    if (m_selection == selection)
        (this->*pass)();
    else
        (this->*reschedule)();
}

void NativeTableTimeline::Coordinator::runHeightCorrection() { correctHeights(kImmediateCorrectionPasses); }

void NativeTableTimeline::Coordinator::settleRowsOutOfSight() {
    runPlacementPass();
    correctHeights(kPassesOutOfSight);
}

void NativeTableTimeline::Coordinator::correctHeights(int passes) {
    if (m_heightCorrectionRunning || m_isApplying || !m_table) {
        scheduleHeightCorrection();
        return;
    }
    // A pass that changed heights brings other rows on screen, measured only by the next pass.
    // Queued, that pass would come after the window's next paint, and every round would draw rows
    // at heights about to change; verified at once, the rows settle before they are drawn.
    for (int pass = 1; correctHeightsOnce(); ++pass) {
        if (pass == passes) {
            scheduleHeightCorrection();
            return;
        }
    }
}

bool NativeTableTimeline::Coordinator::correctHeightsOnce() {
    if (!m_table)
        return false;
    m_heightCorrectionRunning = true;
    NativeTimelineHeightCorrections::Corrections corrections;
    // Rows are measured as they show; the viewport may be hidden for a moment so that new cells
    // show together, and what they measure then is what they show.
    const bool tableShown = m_table->isVisible() && !m_table->visibleRegion().isEmpty();
    const QRect visible = m_table->visibleRect();
    for (const NativeTableView::AvailableRow &available : m_table->availableRowViews()) {
        auto *cell = qobject_cast<NativeTimelineCell *>(available.cell);
        if (tableShown && cell && m_table->rectOfRow(available.row).intersects(visible))
            measureRow(available.row, *cell, corrections);
    }
    m_heightCorrectionUnresolved = !corrections.isEmpty();
    if (corrections.isEmpty()) {
        m_heightCorrectionRunning = false;
        m_heightCorrectionGaveUp = false;
        m_corrections.reset();
        // The rows the pending timings wait for draw again, now that their heights hold.
        if (m_cachedTicket && !m_snapshot.rows().isEmpty()) {
            if (NativeTimelineCell *last = existingCell(int(m_snapshot.rows().size()) - 1))
                last->update();
        }
        if (m_scrollTicket)
            redrawAvailableRows();
        scheduleVisibilityCheck();
        scheduleCellsAhead();
        return false;
    }
    if (!m_corrections.shouldApply(corrections)) {
        // The same rows keep coming back with the same heights: leave them rather than loop, and
        // let the model hear whether the bottom is in view without waiting for them.
        m_heightCorrectionGaveUp = true;
        m_heightCorrectionRunning = false;
        scheduleVisibilityCheck();
        return false;
    }
    m_heightCorrectionGaveUp = false;
    if (!m_followsBottom) {
        if (std::optional<Anchor> anchor = captureAnchor())
            m_anchor = std::move(anchor);
    }
    m_isApplying = true;
    noteRowHeightsChanged(corrections.keys());
    m_isApplying = false;
    m_placementPass = 0;
    runPlacementPass();
    m_heightCorrectionRunning = false;
    return true;
}

void NativeTableTimeline::Coordinator::measureRow(int row, NativeTimelineCell &cell,
                                                  NativeTimelineHeightCorrections::Corrections &corrections) {
    if (row < 0 || row >= m_snapshot.rows().size())
        return;
    const std::optional<double> measured = cell.measuredContentHeight();
    if (!measured)
        return;
    const std::optional<NativeTimelineHeightCache::Key> key = heightKey(row);
    if (!key || std::abs(cell.contentWidth() - key->width) > kTolerance)
        return;
    m_measuredHeights.store(*measured, *key, m_snapshot.rows()[row].message.id);
    if (std::abs(m_table->rectOfRow(row).height() - *measured) > kTolerance)
        corrections.insert(row, *measured);
}

void NativeTableTimeline::Coordinator::noteRowHeightsChanged(const QList<int> &rows) {
    if (m_table && !rows.isEmpty())
        m_table->noteHeightOfRows(rows);
}

void NativeTableTimeline::Coordinator::noteAllRowHeightsChanged() {
    QList<int> rows(m_snapshot.rows().size());
    std::iota(rows.begin(), rows.end(), 0);
    noteRowHeightsChanged(rows);
}

void NativeTableTimeline::Coordinator::resetHeightCache() {
    m_measuredHeights.removeAll();
    m_rowHeightKeys.clear();
}

} // namespace orvane
