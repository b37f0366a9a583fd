#include "App/Timeline/NativeTableTimelineCoordinator.h"

#include "App/AppModel/AppModel.h"
#include "App/Timeline/NativeTimelineCell.h"
#include "App/Timeline/NativeTimelineTableView.h"
#include "App/Timeline/Row/MessageHoverToolbar.h"

#include <QImage>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace orvane {

namespace {

// Cells are made one at a time this long after the rows settled, so that making one (its row's
// widgets, fonts and text layout) never stands between the user and a frame.
constexpr int kCellAheadDelayMs = 250;

} // namespace

int NativeTableTimeline::Coordinator::cellsToHold() const {
    if (!m_table)
        return 0;
    const QList<NativeTableView::AvailableRow> shown = m_table->availableRowViews();
    int shortest = INT_MAX;
    for (const NativeTableView::AvailableRow &available : shown)
        shortest = std::min(shortest, m_table->rectOfRow(available.row).height());
    if (shortest == INT_MAX)
        return 0;
    // A row partly shown at either end comes on top of the rows that fit.
    const int nextScreen = m_table->visibleRect().height() / std::max(shortest, 1) + 2;
    return nextScreen + int(shown.size());
}

bool NativeTableTimeline::Coordinator::makeCellAhead() {
    if (!m_isAttached || !m_table || !m_model || m_snapshot.rows().isEmpty()
        || m_table->cellCount() >= cellsToHold())
        return false;
    // Rows above the screen, one per cell, show what the conversation's other rows hold.
    const int shown = int(m_table->availableRowViews().size());
    const int above = m_table->rowsInRect(m_table->visibleRect()).first - 1 - (m_table->cellCount() - shown);
    const int row = above >= 0 ? above : int(m_snapshot.rows().size()) - 1;
    NativeTimelineCell *cell = makeCell();
    // In the table's pool, hidden, and filled once with a row, the cell makes its row's widgets
    // and lays its text out in the table's fonts as a first use would; drawn once off screen, its
    // widgets are styled and their icons, glyphs and avatars made, as a first draw on screen would
    // in the frame of a switch; emptied, it waits like any cell a row gave back.
    m_table->addReusableCell(cell);
    configure(*cell, row);
    drawOffScreen(*cell);
    cell->clear();
    return true;
}

void NativeTableTimeline::Coordinator::drawOffScreen(NativeTimelineCell &cell) const {
    // Drawn where nobody sees it: no timing or height correction hears of it.
    cell.didDrawContent = nullptr;
    cell.contentHeightDidChange = nullptr;
    const std::optional<double> height = cell.measuredContentHeight();
    if (!height || !cell.row())
        return;
    cell.ensurePolished();
    cell.resize(int(std::lround(cell.contentWidth())), int(std::ceil(*height)));
    const qreal ratio = m_table->devicePixelRatioF();
    QImage image(cell.size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    cell.render(&image);
    // The toolbar the pointer brings over the row, drawn as its first showing would.
    MessageHoverToolbar &toolbar = cell.row()->hoverToolbar();
    toolbar.ensurePolished();
    toolbar.adjustSize();
    toolbar.render(&image);
}

void NativeTableTimeline::Coordinator::scheduleCellsAhead() {
    if (!m_isAttached || m_cellsAheadQueued)
        return;
    m_cellsAheadQueued = true;
    const int generation = m_attachmentGeneration;
    const qint64 selection = m_selection;
    QTimer::singleShot(kCellAheadDelayMs, this, [this, generation, selection] {
        if (!m_isAttached || m_attachmentGeneration != generation)
            return;
        m_cellsAheadQueued = false;
        // Rows still moving, or another selection's just shown, come first; the cell waits for
        // the next quiet moment.
        if (m_selection != selection || m_heightCorrectionQueued || m_heightCorrectionRunning || makeCellAhead())
            scheduleCellsAhead();
    });
}

} // namespace orvane
