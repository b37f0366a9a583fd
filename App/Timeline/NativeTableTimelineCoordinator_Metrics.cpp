/*
 * Ends the timeline's interaction timings once the rows concerned have really been drawn, and logs
 * row geometry for QA runs. Cell drawings come in through rowDidDraw, which drops those that do
 * not count, announces the rest, then closes the scroll ticket and the cached-conversation ticket
 * when their conditions hold. Both tickets lean on the height correction state, so a drawing at a
 * height about to change ends neither. Geometry takes a separate path: a delayed task checks that
 * attachment and selection are still the ones it started with before it logs.
 */
#include "App/Timeline/NativeTableTimelineCoordinator.h"

#include "App/AppModel/AppModel.h"
#include "App/AppModel/Metrics/InteractionMetrics.h"
#include "App/AppModel/Metrics/LocalInteractionStats.h"
#include "App/Timeline/NativeTimelineCell.h"
#include "App/Timeline/NativeTimelineTableView.h"
#include "App/Widgets/GeometryText.h"
#include "Platform/AsyncSleep.h"
#include "Platform/BundleIdentity.h"
#include "Platform/LaunchEnvironment.h"
#include "Platform/TaskHandle.h"

#include <cstdio>

namespace orvane {

namespace {

// The geometry dump waits this long after a width change, so that the rows have settled.
constexpr double kGeometryReportDelay = 0.4;

} // namespace

void NativeTableTimeline::Coordinator::rowDidDraw(NativeTimelineCell &cell, const QString &messageID) {
    // Cheap checks first: every visible drawing of every row comes here.
    if (!m_isAttached || !m_table || !m_table->isVisible() || m_table->visibleRegion().isEmpty() || !m_model
        || m_model->conversationSelectionRevision() != m_selection || cell.visibleRegion().isEmpty()
        || cell.parentWidget() != m_table->viewport())
        return;
    const qsizetype row = m_snapshot.rowIndices().value(messageID, -1);
    // The message must lead back to this very cell. A drawing by a cell that no longer stands for
    // the message's row is dropped here, before it can end a timing.
    if (row < 0 || existingCell(int(row)) != &cell)
        return;
    emit rowDrawn(messageID);
    // A ticket kept here gets another chance: when the heights hold, correctHeightsOnce redraws
    // the available rows while it is pending. Emptying the member before finishing means one
    // ticket is finished once.
    if (m_scrollTicket && !heightsUnsettled()) {
        const quint64 ticket = *std::exchange(m_scrollTicket, std::nullopt);
        InteractionMetrics::finish(QStringLiteral("timeline_scroll"), ticket);
    }
    if (!m_cachedTicket)
        return;
    if (messageID == m_snapshot.lastMessageID() && !heightsUnsettled() && isBottomVisible()) {
        const quint64 ticket = *std::exchange(m_cachedTicket, std::nullopt);
        InteractionMetrics::finish(QStringLiteral("conversation_cached"), ticket);
        if (InteractionMetrics::isQAMetricsEnabled() || LocalInteractionStats::shared().enabled()) {
            const QByteArray line = (qaLine() + u'\n').toUtf8();
            std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
            std::fflush(stdout);
        }
        return;
    }
    // Reached only while the cached ticket is pending. The bound is the value of
    // kLastPlacementPass, so after a user scroll, which sets 6, a drawing does not pull the table
    // back to the bottom.
    if (m_followsBottom && m_placementPass <= 5 && !isBottomVisible())
        schedulePlacement();
}

// The last two numbers are growth since the selection's start values: 12 hosting views created
// with a start of 9 gives new_hosts=3.
QString NativeTableTimeline::Coordinator::qaLine() const {
    const int visible = m_table ? m_table->rowsInRect(m_table->visibleRect()).count : 0;
    return QStringLiteral("Native timeline QA: rows=%1 visible=%2 new_hosts=%3 requested_cells=%4")
        .arg(m_snapshot.rows().size())
        .arg(visible)
        .arg(m_createdHostingViews - m_selectionHostStart)
        .arg(m_requestedCellViews - m_selectionRequestStart);
}

bool NativeTableTimeline::Coordinator::geometryReportAllowed(const LaunchEnvironment &launch,
                                                             const QString &bundleIdentifier) {
    return launch.hasSwitch(QStringLiteral("--qa-e2e")) && !launch.hasSwitch(QStringLiteral("--qa-benchmark"))
        && bundle::isIsolatedQA(bundleIdentifier);
}

// Several width changes may each start a task. With widths 400 and then 380 inside the delay, the
// first task finds a difference of 20 in reportGeometry and stays silent; the second one reports.
void NativeTableTimeline::Coordinator::scheduleGeometryReport() {
    if (m_didReportNarrowGeometry || !m_model || !m_model->thread() || !m_geometryLog)
        return;
    const QPointer<Coordinator> self(this);
    const int generation = m_attachmentGeneration;
    const qint64 selection = m_selection;
    const double width = m_lastWidth;
    TaskHandle::start([self, generation, selection, width, clock = m_clock](CancelToken token) -> QCoro::Task<void> {
        co_await sleepFor(kGeometryReportDelay, token, *clock);
        // The pointer turns null if the coordinator is destroyed during the sleep, so it is tested
        // before any member is read.
        if (self && self->m_attachmentGeneration == generation && self->m_selection == selection)
            self->reportGeometry(width);
    }).detach();
}

void NativeTableTimeline::Coordinator::reportGeometry(double width) {
    if (!m_geometryLog || !m_isAttached || m_didReportNarrowGeometry || std::abs(m_lastWidth - width) >= 0.5
        || !m_model || !m_model->thread() || !m_table || m_table->visibleRegion().isEmpty())
        return;
    // Set only after every check has passed: a report refused because the table was hidden leaves
    // a later width change free to try again.
    m_didReportNarrowGeometry = true;
    // Rows stand edge to edge: the table has no spacing between them.
    m_geometryLog(QStringLiteral("Native geometry QA: width=%1 spacing=%2 viewport=%3")
                      .arg(geometryNumber(width), geometryNumber(0), geometryNumber(m_table->visibleRect().height())));
    for (const NativeTableView::AvailableRow &available : m_table->availableRowViews()) {
        auto *cell = qobject_cast<NativeTimelineCell *>(available.cell);
        if (available.row < 0 || !cell || cell->visibleRegion().isEmpty())
            continue;
        // The row bounds are the row's rect moved to the origin: a rect at y 120 of size 400 by 60
        // is logged with bounds at 0, 0 of the same size.
        m_geometryLog(
            QStringLiteral("Native geometry QA: row=%1 rect=%2 row_bounds=%3 %4")
                .arg(available.row)
                .arg(geometryText(QRectF(m_table->rectOfRow(available.row))),
                     geometryText(QRectF(QPointF(0, 0), QSizeF(m_table->rectOfRow(available.row).size()))),
                     cell->geometryDescription()));
    }
}

} // namespace orvane
