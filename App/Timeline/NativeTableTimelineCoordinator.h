#pragma once

#include "App/AppModel/Timeline/TimelineSnapshot.h"
#include "App/Timeline/NativeTableTimeline.h"
#include "App/Timeline/NativeTimelineHeightCache.h"
#include "App/Timeline/NativeTimelineHeightCorrections.h"
#include "App/Timeline/NativeTimelineTableView.h"
#include "App/Timeline/Row/MessageRowServices.h"
#include "App/Timeline/Table/NativeTableDataSource.h"
#include "Platform/Clock.h"
#include "Platform/LaunchEnvironment.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

namespace orvane {

class AppModel;
class NativeTimelineCell;

// The one owner of the timeline table's state: it turns each new snapshot into the fewest table
// changes, fills cells, answers row heights from measurements (88 until a row was measured) and
// corrects the heights of rows on screen after they were laid out. It keeps the reader's place:
// either the last row stays at the bottom, or a message keeps its distance from the top, and only
// the user's own scrolling chooses which; after every other change a few placement passes put the
// view back. It tells the model whether the latest messages are in view. Work it defers runs on a
// later turn of the event loop and checks first that the same attachment and selection still
// stand. Main thread only.
class NativeTableTimeline::Coordinator final : public QObject, public NativeTableDataSource {
    Q_OBJECT

public:
    // The reader's place: a message and how far the visible top lies below that row's top.
    struct Anchor {
        QString id;
        double offset = 0;
        friend bool operator==(const Anchor &, const Anchor &) = default;
    };

    explicit Coordinator(MessageRowServices services);
    ~Coordinator() override;

    // A new table attached to this coordinator; the caller owns it.
    [[nodiscard]] NativeTimelineTableView *makeScrollView();
    void attach(NativeTimelineTableView &table);
    void apply(const TimelineSnapshot &snapshot, qint64 selection, double textScale, AppModel &model);
    // `replacesRows`: no row on screen stays (another conversation).
    void updateRows(const TimelineRows &oldRows, const TimelineSnapshot &snapshot,
                    bool selectionChanged, bool textScaleChanged, bool replacesRows);
    void configure(NativeTimelineCell &cell, int row);
    void detach();

    // Heights.
    [[nodiscard]] std::optional<NativeTimelineHeightCache::Key> heightKey(int row);
    void scheduleHeightCorrection();
    void runHeightCorrection();
    void noteRowHeightsChanged(const QList<int> &rows);
    void noteAllRowHeightsChanged();

    // Cells ahead of need: rows as short as the shortest on screen fill the next screen, and the
    // cells of this one stay as they are for a return to it (the conversation left and selected
    // again shows its rows without filling a cell); cellsToHold() counts both. While the table
    // holds fewer, makeCellAhead() makes one more into its pool, and scheduleCellsAhead() does so
    // one cell at a time, a while after the rows settled.
    [[nodiscard]] int cellsToHold() const;
    bool makeCellAhead();
    void scheduleCellsAhead();

    // Cells.
    // A new cell, counted and followed like every cell the timeline makes.
    NativeTimelineCell *makeCell();
    void relayout(NativeTimelineCell &cell, double width);
    void redrawAvailableRows();

    // Scrolling and anchoring.
    [[nodiscard]] std::optional<Anchor> captureAnchor() const;
    // The anchor carried from `oldSnapshot`'s rows to `newSnapshot`'s: the same message, else the
    // row with the same render id, else the nearest surviving neighbour (below wins a tie), else
    // the first row.
    [[nodiscard]] static std::optional<Anchor> handOverAnchor(const std::optional<Anchor> &anchor,
                                                              const TimelineSnapshot &oldSnapshot,
                                                              const TimelineSnapshot &newSnapshot);
    [[nodiscard]] bool isBottomVisible() const;
    [[nodiscard]] bool placementIsSettled() const;
    void schedulePlacement();
    void runPlacementPass();
    void userDidScroll();
    void timelineDidLayout();
    void viewportDidChange();
    void tableFrameDidChange();
    void windowDidChangeState();
    void timelineDidDraw();
    void scheduleVisibilityCheck();
    void deliverBottomVisibility(int generation, qint64 selection, const std::optional<QString> &lastMessageID);
    void benchmarkScroll(bool toBottom);

    // Timings and QA lines.
    void rowDidDraw(NativeTimelineCell &cell, const QString &messageID);
    [[nodiscard]] QString qaLine() const;
    void scheduleGeometryReport();
    void reportGeometry(double width);
    // The geometry dump is written only by the QA build started for end-to-end runs.
    [[nodiscard]] static bool geometryReportAllowed(const LaunchEnvironment &launch, const QString &bundleIdentifier);
    // The clock the geometry dump waits on.
    void setClock(Clock &clock) { m_clock = &clock; }
    // Where the geometry dump goes. Without one nothing is dumped; a coordinator of the QA build's
    // end-to-end run starts with the window configuration's log.
    void setGeometryLog(std::function<void(const QString &)> log) { m_geometryLog = std::move(log); }

    // NativeTableDataSource.
    [[nodiscard]] int numberOfRows(NativeTableView &table) override;
    [[nodiscard]] int heightOfRow(NativeTableView &table, int row) override;
    void heightsOfRows(NativeTableView &table, int first, std::span<int> heights) override;
    [[nodiscard]] NativeTableCellView *viewForRow(NativeTableView &table, int row) override;
    void didAddRowView(NativeTableView &table, int row) override;

    [[nodiscard]] const TimelineSnapshot &snapshot() const { return m_snapshot; }
    [[nodiscard]] NativeTimelineTableView *table() const { return m_table; }
    [[nodiscard]] bool isAttached() const { return m_isAttached; }
    [[nodiscard]] bool followsBottom() const { return m_followsBottom; }
    [[nodiscard]] const std::optional<Anchor> &anchor() const { return m_anchor; }
    [[nodiscard]] int placementPass() const { return m_placementPass; }
    [[nodiscard]] const std::optional<bool> &lastDeliveredBottom() const { return m_lastDeliveredBottom; }
    [[nodiscard]] const std::optional<quint64> &cachedTicket() const { return m_cachedTicket; }
    [[nodiscard]] const std::optional<quint64> &scrollTicket() const { return m_scrollTicket; }
    [[nodiscard]] double lastWidth() const { return m_lastWidth; }
    [[nodiscard]] const NativeTimelineHeightCache &measuredHeights() const { return m_measuredHeights; }
    [[nodiscard]] bool heightCorrectionUnresolved() const { return m_heightCorrectionUnresolved; }
    [[nodiscard]] bool heightCorrectionQueued() const { return m_heightCorrectionQueued; }
    [[nodiscard]] int createdHostingViews() const { return m_createdHostingViews; }
    [[nodiscard]] int requestedCellViews() const { return m_requestedCellViews; }

signals:
    // A row's content was drawn on screen for the current attachment and selection.
    void rowDrawn(const QString &messageID);

protected:
    // The table's window becoming active or not, and the window being minimised or shown again.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Runs `pass` on a later turn unless the attachment changed; under another selection it asks
    // `reschedule` instead. `queued` is the flag that keeps one such pass queued.
    void runQueuedPass(bool Coordinator::*queued, void (Coordinator::*pass)(), void (Coordinator::*reschedule)(),
                       int generation, qint64 selection);
    // Draws a filled cell into an image, once, as the screen would.
    void drawOffScreen(NativeTimelineCell &cell) const;
    // Height corrections, each followed by a placement, up to `passes` back to back.
    void correctHeights(int passes);
    // New rows placed and measured until they settle, while the viewport is hidden.
    void settleRowsOutOfSight();
    // One measuring pass over the rows on screen; true when it applied corrections, which a
    // further pass should verify.
    [[nodiscard]] bool correctHeightsOnce();
    void measureRow(int row, NativeTimelineCell &cell, NativeTimelineHeightCorrections::Corrections &corrections);
    // Whether a row on screen shows a message that `snapshot` holds too.
    [[nodiscard]] bool showsAnyRowOf(const TimelineSnapshot &snapshot) const;
    [[nodiscard]] bool showsDayHeader(int row) const;
    [[nodiscard]] QDate localDay(int row) const;
    [[nodiscard]] std::optional<Timestamp> dayHeaderDate(int row) const;
    [[nodiscard]] NativeTimelineCell *existingCell(int row) const;
    void resetHeightCache();
    [[nodiscard]] bool heightsUnsettled() const;
    [[nodiscard]] std::optional<int> anchoredRow() const;
    void scrollTo(int y);

    MessageRowServices m_services;
    QPointer<NativeTimelineTableView> m_table;
    QPointer<AppModel> m_model;
    TimelineSnapshot m_snapshot;
    qint64 m_selection = -1;
    double m_textScale = 1.0;
    QList<QMetaObject::Connection> m_connections;
    bool m_followsBottom = true;
    bool m_placementQueued = false;
    bool m_visibilityQueued = false;
    bool m_isApplying = false;
    int m_placementPass = 0;
    double m_lastWidth = 0;
    double m_lastHeight = 0;
    QList<QPointer<NativeTimelineCell>> m_activeCells;
    std::optional<bool> m_lastDeliveredBottom;
    std::optional<Anchor> m_anchor;
    std::optional<quint64> m_cachedTicket;
    std::optional<quint64> m_scrollTicket;
    bool m_isAttached = false;
    int m_attachmentGeneration = 0;
    bool m_didReportNarrowGeometry = false;
    bool m_heightCorrectionQueued = false;
    bool m_heightCorrectionRunning = false;
    bool m_heightCorrectionUnresolved = false;
    // Correction gave up on rows that never settle: the model may hear of the bottom again.
    bool m_heightCorrectionGaveUp = false;
    bool m_cellsAheadQueued = false;
    NativeTimelineHeightCorrections m_corrections;
    NativeTimelineHeightCache m_measuredHeights;
    QHash<int, NativeTimelineHeightCache::Key> m_rowHeightKeys;
    // The local day of each row of the snapshot, found when first asked for; invalid until then.
    mutable std::vector<QDate> m_localDays;
    std::optional<QString> m_heightCacheAccountID;
    int m_selectionHostStart = 0;
    int m_selectionRequestStart = 0;
    int m_createdHostingViews = 0;
    int m_requestedCellViews = 0;
    Clock *m_clock = &Clock::system();
    std::function<void(const QString &)> m_geometryLog;
};

} // namespace orvane
