#pragma once

#include "App/AppModel/TimelineSnapshot.h"
#include "App/Timeline/NativeTableTimeline.h"
#include "App/Timeline/NativeTimelineHeightCache.h"
#include "App/Timeline/NativeTimelineHeightCorrections.h"
#include "App/Timeline/NativeTimelineTableView.h"
#include "App/Timeline/Row/MessageRowServices.h"
#include "App/Timeline/Table/NativeTableDataSource.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

namespace orvane {

class AppModel;
class NativeTimelineCell;

// The one owner of the timeline table's state: it turns each new snapshot into the fewest table
// changes, fills cells, answers row heights from measurements (88 until a row was measured) and
// corrects the heights of rows on screen after they were laid out. Work it defers runs on a
// later turn of the event loop and checks first that the same attachment and selection still
// stand. Main thread only.
class NativeTableTimeline::Coordinator final : public QObject, public NativeTableDataSource {
    Q_OBJECT

public:
    explicit Coordinator(MessageRowServices services);
    ~Coordinator() override;

    // A new table attached to this coordinator; the caller owns it.
    [[nodiscard]] NativeTimelineTableView *makeScrollView();
    void attach(NativeTimelineTableView &table);
    void apply(const TimelineSnapshot &snapshot, qint64 selection, double textScale, AppModel &model);
    void updateRows(const QList<TimelineSnapshot::Row> &oldRows, const TimelineSnapshot &snapshot,
                    bool selectionChanged, bool textScaleChanged);
    void configure(NativeTimelineCell &cell, int row);
    void detach();

    // Heights.
    [[nodiscard]] std::optional<NativeTimelineHeightCache::Key> heightKey(int row);
    void scheduleHeightCorrection();
    void runHeightCorrection();
    void noteRowHeightsChanged(const QList<int> &rows);
    void noteAllRowHeightsChanged();

    // Cells.
    void relayout(NativeTimelineCell &cell, double width);
    void redrawAvailableRows();

    // The viewport's width changed: rows are laid out again at the new width.
    void viewportDidChange();

    // NativeTableDataSource.
    [[nodiscard]] int numberOfRows(NativeTableView &table) override;
    [[nodiscard]] int heightOfRow(NativeTableView &table, int row) override;
    [[nodiscard]] NativeTableCellView *viewForRow(NativeTableView &table, int row) override;
    void didAddRowView(NativeTableView &table, int row) override;

    [[nodiscard]] const TimelineSnapshot &snapshot() const { return m_snapshot; }
    [[nodiscard]] NativeTimelineTableView *table() const { return m_table; }
    [[nodiscard]] bool isAttached() const { return m_isAttached; }
    [[nodiscard]] bool followsBottom() const { return m_followsBottom; }
    [[nodiscard]] double lastWidth() const { return m_lastWidth; }
    [[nodiscard]] const NativeTimelineHeightCache &measuredHeights() const { return m_measuredHeights; }
    [[nodiscard]] bool heightCorrectionUnresolved() const { return m_heightCorrectionUnresolved; }
    [[nodiscard]] bool heightCorrectionQueued() const { return m_heightCorrectionQueued; }
    [[nodiscard]] int createdHostingViews() const { return m_createdHostingViews; }
    [[nodiscard]] int requestedCellViews() const { return m_requestedCellViews; }

signals:
    // A row's content was drawn on screen, for the timings of the current selection.
    void rowDidDraw(const QString &messageID);

private:
    // Runs `pass` on a later turn unless the attachment changed; under another selection it asks
    // `reschedule` instead. `queued` is the flag that keeps one such pass queued.
    void runQueuedPass(bool Coordinator::*queued, void (Coordinator::*pass)(), void (Coordinator::*reschedule)(),
                       int generation, qint64 selection);
    void measureRow(int row, NativeTimelineCell &cell, NativeTimelineHeightCorrections::Corrections &corrections);
    [[nodiscard]] bool showsDayHeader(int row) const;
    [[nodiscard]] std::optional<Timestamp> dayHeaderDate(int row) const;
    [[nodiscard]] NativeTimelineCell *existingCell(int row) const;
    void keepBottomInView();
    void resetHeightCache();

    MessageRowServices m_services;
    QPointer<NativeTimelineTableView> m_table;
    QPointer<AppModel> m_model;
    TimelineSnapshot m_snapshot;
    qint64 m_selection = -1;
    double m_textScale = 1.0;
    QList<QMetaObject::Connection> m_connections;
    bool m_followsBottom = true;
    bool m_isApplying = false;
    double m_lastWidth = 0;
    double m_lastHeight = 0;
    QList<QPointer<NativeTimelineCell>> m_activeCells;
    bool m_isAttached = false;
    int m_attachmentGeneration = 0;
    bool m_heightCorrectionQueued = false;
    bool m_heightCorrectionRunning = false;
    bool m_heightCorrectionUnresolved = false;
    NativeTimelineHeightCorrections m_corrections;
    NativeTimelineHeightCache m_measuredHeights;
    QHash<int, NativeTimelineHeightCache::Key> m_rowHeightKeys;
    std::optional<QString> m_heightCacheAccountID;
    int m_createdHostingViews = 0;
    int m_requestedCellViews = 0;
};

} // namespace orvane
