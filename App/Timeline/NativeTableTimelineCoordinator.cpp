/*
 * Takes in each new snapshot, changes the table to match and fills its cells. A table has to be
 * attached first, and detaching ends all deferred work. apply settles the reader's place against
 * the old rows, stores the new snapshot and lets updateRows choose between a reload and smaller
 * changes. The table then asks back through numberOfRows and viewForRow, which answer from the
 * stored snapshot, so it has to be stored before the table is told. Filled cells report drawing
 * and height changes through callbacks bound to the current attachment and selection.
 */
#include "App/Timeline/NativeTableTimelineCoordinator.h"

#include "App/AppModel/AppModel.h"
#include "App/AppModel/Metrics/InteractionMetrics.h"
#include "App/AppModel/Metrics/QAInteractionBenchmark.h"
#include "App/Timeline/NativeTimelineCell.h"
#include "App/Timeline/NativeTimelineTableView.h"
#include "App/Widgets/NativeWindowConfiguration.h"
#include "Platform/BundleIdentity.h"
#include "Platform/LaunchEnvironment.h"

namespace orvane {

NativeTableTimeline::Coordinator::Coordinator(MessageRowServices services) : m_services(std::move(services)) {
    if (geometryReportAllowed(LaunchEnvironment::current(), bundle::identifier()))
        m_geometryLog = &NativeWindowConfiguration::logGeometry;
}

NativeTableTimeline::Coordinator::~Coordinator() {
    // Skipped after an explicit detach: in a benchmark run a second one would also clear the
    // driver of a timeline attached since.
    if (m_isAttached)
        detach();
}

NativeTimelineTableView *NativeTableTimeline::Coordinator::makeScrollView() {
    auto *table = new NativeTimelineTableView;
    attach(*table);
    return table;
}

void NativeTableTimeline::Coordinator::attach(NativeTimelineTableView &table) {
    m_isAttached = true;
    // A new generation makes callbacks handed out under an earlier attachment stale.
    ++m_attachmentGeneration;
    m_table = &table;
    table.setDataSource(this);
    // The connections die with either side, so neither keeps the other alive.
    m_connections = {
        connect(&table, &NativeTableView::userDidScroll, this, &Coordinator::userDidScroll),
        connect(&table, &NativeTableView::didLayout, this, &Coordinator::timelineDidLayout),
        connect(&table, &NativeTableView::didDraw, this, &Coordinator::timelineDidDraw),
        connect(&table, &NativeTableView::visibleRectChanged, this, &Coordinator::viewportDidChange),
        connect(&table, &NativeTableView::documentSizeChanged, this, &Coordinator::tableFrameDidChange),
    };
    // Activation and minimising reach every widget of a window; the table hears them itself.
    table.installEventFilter(this);
    if (QAInteractionBenchmark::isEnabled()) {
        // The handler outlives this object in a process-wide slot, hence the guarded pointer.
        NativeTableTimeline::benchmarkDriver() = [self = QPointer(this)](bool toBottom) {
            if (self)
                self->benchmarkScroll(toBottom);
        };
    }
}

void NativeTableTimeline::Coordinator::apply(const TimelineSnapshot &snapshot, qint64 selection, double textScale,
                                             AppModel &model) {
    // The caller owns the table, so it can be gone while the coordinator still counts as attached.
    if (!m_isAttached || !m_table)
        return;
    m_model = &model;
    std::optional<QString> accountID;
    if (model.account())
        accountID = model.account()->id;
    // Stands before the early return below, so that a change of account, signing out included,
    // drops the measured heights even when the snapshot is the same.
    if (m_heightCacheAccountID != accountID) {
        resetHeightCache();
        m_heightCacheAccountID = accountID;
    }
    // m_selection starts at -1, so a first apply with revision 0 still counts as a new selection
    // and gets past this.
    if (m_selection == selection && m_textScale == textScale && m_snapshot.revision() == snapshot.revision()) {
        scheduleVisibilityCheck();
        return;
    }
    // Changed input gives height correction a fresh start, also after it gave up on the previous
    // rows.
    m_heightCorrectionUnresolved = false;
    m_heightCorrectionGaveUp = false;
    m_corrections.reset();
    const bool selectionChanged = m_selection != selection;
    // Within one conversation the place is read from the table while it still shows the old rows.
    // A new selection forgets the old place and starts at the bottom.
    if (!selectionChanged) {
        if (!m_followsBottom)
            m_anchor = captureAnchor();
    } else {
        m_followsBottom = true;
        m_anchor.reset();
        m_lastDeliveredBottom.reset();
        const QString cached = QStringLiteral("conversation_cached");
        const QHash<QString, quint64> open = InteractionMetrics::openTickets({cached});
        // A timing is followed only if it is already open when the selection arrives; otherwise
        // the ticket stays empty.
        m_cachedTicket = open.contains(cached) ? std::optional(open.value(cached)) : std::nullopt;
        m_selectionHostStart = m_createdHostingViews;
        m_selectionRequestStart = m_requestedCellViews;
    }
    m_anchor = handOverAnchor(m_anchor, m_snapshot, snapshot);

    // A copy, since m_snapshot is overwritten below and updateRows still compares against the old
    // rows.
    const TimelineRows oldRows = m_snapshot.rows();
    const bool textScaleChanged = m_textScale != textScale;
    // Asked before any cell is refilled, because it reads what the cells last showed. It is also
    // true when no row is on screen, as with a table just attached.
    const bool replacesRows = !showsAnyRowOf(snapshot);
    // Rows all new are placed, measured and placed again out of sight, and show once settled:
    // rows that the measuring brings on screen would each show on their own, and the first frame
    // would draw rows at heights about to change.
    std::optional<NativeTableView::CellsShownTogether> shownTogether;
    if (replacesRows)
        shownTogether.emplace(*m_table);
    m_snapshot = snapshot;
    m_selection = selection;
    m_textScale = textScale;
    // Both caches go by row number, so they hold for one snapshot only and must be empty before
    // the table asks about the new rows.
    m_rowHeightKeys.clear();
    m_localDays.clear();

    m_isApplying = true;
    updateRows(oldRows, snapshot, selectionChanged, textScaleChanged, replacesRows);
    m_isApplying = false;
    m_placementPass = 0;
    // An empty conversation still draws, so that its timing can end.
    if (snapshot.rows().isEmpty())
        m_table->viewport()->update();
    // shownTogether ends with this function, so new rows have to settle now; a queued placement
    // would come after they had shown.
    if (replacesRows)
        settleRowsOutOfSight();
    else
        schedulePlacement();
}

// Rows are matched by position and render id. If all common positions match, only the tail
// differs: going from 50 to 52 rows inserts 2 at index 50. An older message put in front shifts
// every id, so the first comparison fails and the table reloads.
void NativeTableTimeline::Coordinator::updateRows(const TimelineRows &oldRows,
                                                  const TimelineSnapshot &snapshot, bool selectionChanged,
                                                  bool textScaleChanged, bool replacesRows) {
    const TimelineRows &newRows = snapshot.rows();
    const int oldCount = int(oldRows.size());
    const int newCount = int(newRows.size());
    const int common = std::min(oldCount, newCount);
    // Rows the snapshots still share are equal without comparing them: after a send into a long
    // conversation that is all but one chunk of them.
    const auto unchanged = [&](int i) { return newRows.sharesRow(oldRows, i); };
    bool prefixMatches = true;
    for (int i = 0; i < common && prefixMatches; ++i)
        prefixMatches = unchanged(i) || oldRows[i].renderID == newRows[i].renderID;

    if (selectionChanged || !prefixMatches) {
        m_table->reloadData(replacesRows ? NativeTableView::Reload::rowsReplaced
                                         : NativeTableView::Reload::rowsKept);
    } else {
        if (newCount > oldCount)
            m_table->insertRows(oldCount, newCount - oldCount);
        else if (newCount < oldCount)
            m_table->removeRows(newCount, oldCount - newCount);

        // A row's day header depends on the row above, so a changed time there counts as well. If
        // row 3 moves from 23:50 to 00:10 the next day, row 4 may lose its header and is refilled
        // along with row 3.
        QList<int> changed;
        for (int i = 0; i < common; ++i) {
            if (textScaleChanged
                || (!unchanged(i)
                    && (oldRows[i].message != newRows[i].message || oldRows[i].replyCount != newRows[i].replyCount))
                || (i > 0 && !unchanged(i - 1)
                    && oldRows[i - 1].message.createdAt != newRows[i - 1].message.createdAt))
                changed.append(i);
        }
        if (!changed.isEmpty()) {
            // Only rows that have a cell are refilled here; the others are filled in viewForRow
            // when the table asks for them. The heights of all changed rows are reported either
            // way.
            for (const int row : std::as_const(changed)) {
                if (NativeTimelineCell *cell = existingCell(row))
                    configure(*cell, row);
            }
            m_table->noteHeightOfRows(changed);
        }
    }
    if (m_followsBottom && newCount > 0)
        m_table->scrollRowToVisible(newCount - 1);
}

// Looks up each cell's last message in the snapshot's index, so the cost follows the rows on
// screen and not the length of the conversation.
bool NativeTableTimeline::Coordinator::showsAnyRowOf(const TimelineSnapshot &snapshot) const {
    const QHash<QString, qsizetype> &rows = snapshot.rowIndices();
    for (const NativeTableView::AvailableRow &available : m_table->availableRowViews()) {
        const auto *cell = qobject_cast<const NativeTimelineCell *>(available.cell);
        if (cell && cell->lastValue() && rows.contains(cell->lastValue()->message.id))
            return true;
    }
    return false;
}

void NativeTableTimeline::Coordinator::configure(NativeTimelineCell &cell, int row) {
    if (row < 0 || row >= m_snapshot.rows().size() || !m_model)
        return;
    const QPointer<Coordinator> self(this);
    const QPointer<NativeTimelineCell> cellPointer(&cell);
    const int generation = m_attachmentGeneration;
    const qint64 selection = m_selection;
    const TimelineSnapshot::Row &shown = m_snapshot.rows()[row];
    // The cell keeps these callbacks until it is filled again or cleared, so they check that they
    // still apply. One made under generation 1 does nothing once detach has raised the count to 2,
    // or once another conversation is selected.
    const auto current = [self, generation, selection] {
        return self && self->m_isAttached && self->m_attachmentGeneration == generation
            && self->m_selection == selection;
    };
    // The message id is copied, as `shown` refers into a snapshot that the next apply replaces.
    cell.didDrawContent = [self, cellPointer, current, messageID = shown.message.id] {
        if (current() && cellPointer)
            self->rowDidDraw(*cellPointer, messageID);
    };
    cell.contentHeightDidChange = [self, current] {
        if (current())
            self->scheduleHeightCorrection();
    };
    const MessageRow::Value value{m_model.data(), shown.message, m_textScale, shown.replyCount, false};
    // m_lastWidth starts at 0, so a cell filled before a width is known is laid out at 1.
    cell.update(value, dayHeaderDate(row), shown.renderID, std::max(m_lastWidth, 1.0));
}

// Raises the generation first, which silences the cells' callbacks, and cuts the table's signals
// before cells and snapshot are emptied, so nothing done here comes back as a scroll or layout
// event.
void NativeTableTimeline::Coordinator::detach() {
    m_isAttached = false;
    ++m_attachmentGeneration;
    m_placementQueued = false;
    m_visibilityQueued = false;
    m_cellsAheadQueued = false;
    m_heightCorrectionQueued = false;
    m_heightCorrectionUnresolved = false;
    m_heightCorrectionGaveUp = false;
    // Abandoned, not finished.
    m_cachedTicket.reset();
    m_scrollTicket.reset();
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    if (m_table)
        m_table->removeEventFilter(this);
    // Covers every living cell this coordinator made, including those not on screen; destroyed
    // ones have become null.
    for (const QPointer<NativeTimelineCell> &cell : std::as_const(m_activeCells)) {
        if (cell)
            cell->clear();
    }
    m_activeCells.clear();
    resetHeightCache();
    m_heightCacheAccountID.reset();
    m_snapshot = TimelineSnapshot();
    m_localDays.clear();
    if (m_table)
        m_table->setDataSource(nullptr);
    m_table = nullptr;
    m_model = nullptr;
    // Any detach ends the benchmark's hold, also when another timeline attached since.
    if (QAInteractionBenchmark::isEnabled())
        NativeTableTimeline::benchmarkDriver() = nullptr;
}

int NativeTableTimeline::Coordinator::numberOfRows(NativeTableView &) { return int(m_snapshot.rows().size()); }

NativeTableCellView *NativeTableTimeline::Coordinator::viewForRow(NativeTableView &table, int row) {
    if (!m_isAttached || row < 0 || row >= m_snapshot.rows().size() || !m_model)
        return nullptr;
    ++m_requestedCellViews;
    // A cell that still shows this message (the conversation was left and selected again) is
    // taken back as it is: configuring it then changes nothing.
    const QString &renderID = m_snapshot.rows()[row].renderID;
    // Borrows renderID from the stored snapshot, so it is valid only during the dequeue call.
    const auto holdsRow = [&renderID](const NativeTableCellView &pooled) {
        const auto *held = qobject_cast<const NativeTimelineCell *>(&pooled);
        return held && held->lastRenderID() == renderID;
    };
    auto *cell = qobject_cast<NativeTimelineCell *>(
        table.dequeueReusableCell(QString::fromLatin1(NativeTimelineCell::kIdentifier), holdsRow));
    if (!cell)
        cell = makeCell();
    configure(*cell, row);
    return cell;
}

NativeTimelineCell *NativeTableTimeline::Coordinator::makeCell() {
    auto *cell = new NativeTimelineCell(m_services);
    ++m_createdHostingViews;
    // Drops entries of destroyed cells each time, so the list does not grow with every cell ever
    // made.
    m_activeCells.removeIf([](const QPointer<NativeTimelineCell> &active) { return !active; });
    m_activeCells.append(cell);
    return cell;
}

// Repeats the cell's last fill with another width, without needing its row number; a cell never
// filled is left alone.
void NativeTableTimeline::Coordinator::relayout(NativeTimelineCell &cell, double width) {
    if (const std::optional<MessageRow::Value> &value = cell.lastValue())
        cell.update(*value, cell.lastDateHeader(), cell.lastRenderID(), std::max(width, 1.0));
}

void NativeTableTimeline::Coordinator::redrawAvailableRows() {
    if (!m_table)
        return;
    for (const NativeTableView::AvailableRow &available : m_table->availableRowViews())
        available.cell->update();
}

bool NativeTableTimeline::Coordinator::showsDayHeader(int row) const {
    // Row 0 is decided first, so localDay is not asked for row -1. Messages at 23:58 and 00:03
    // fall on different local days, and the second gets a header.
    return row == 0 || localDay(row) != localDay(row - 1);
}

QDate NativeTableTimeline::Coordinator::localDay(int row) const {
    // Each conversion to local time consults the time zone rules, and a row's day is asked for its
    // own header, its height and the header of the row below it.
    if (m_localDays.empty())
        m_localDays.resize(std::size_t(m_snapshot.rows().size()));
    // The row must lie within the snapshot, as neither lookup checks it. An invalid date marks a
    // day not worked out yet.
    QDate &day = m_localDays[std::size_t(row)];
    if (!day.isValid())
        day = m_snapshot.rows()[row].message.createdAt.toDateTime().toLocalTime().date();
    return day;
}

std::optional<Timestamp> NativeTableTimeline::Coordinator::dayHeaderDate(int row) const {
    if (!showsDayHeader(row))
        return std::nullopt;
    return m_snapshot.rows()[row].message.createdAt;
}

NativeTimelineCell *NativeTableTimeline::Coordinator::existingCell(int row) const {
    // Null when the table is gone or the row has no cell of this type, so callers must check.
    return m_table ? qobject_cast<NativeTimelineCell *>(m_table->viewAt(row, false)) : nullptr;
}

} // namespace orvane
