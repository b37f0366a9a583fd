#pragma once

#include "App/AppModel/Timeline/TimelineSnapshot.h"
#include "App/Timeline/NativeTimelineHeightCache.h"
#include "App/Timeline/NativeTimelineHeightCorrections.h"
#include "App/Timeline/Row/MessageRow.h"
#include "App/Timeline/Row/MessageRowServices.h"
#include "App/Timeline/Table/NativeTableDataSource.h"
#include "App/Timeline/Table/NativeTableView.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

namespace orvane {

class AppModel;
class NativeTimelineCell;

// The open thread's list: the root (when it stands apart from the replies) and the replies, on
// the timeline's table layer, so only the rows on screen have cells. Rows start at an estimated
// height and take their measured one when they come on screen. Above the messages stands a slot
// for a widget that scrolls with them (the pane's load button); below them, the end marker.
//
// It keeps one place through every change of rows or heights: the end while the marker is on
// screen, a row asked to stay at the top until the reader scrolls, or else the row the reader
// was looking at.
class ThreadReplyTable final : public NativeTableView, public NativeTableDataSource {
    Q_OBJECT

public:
    ThreadReplyTable(AppModel &model, MessageRowServices services, QWidget *parent = nullptr);
    ~ThreadReplyTable() override;

    // Shown in the slot above the messages while it is not hidden; it becomes the viewport's child.
    void setHeadWidget(QWidget *widget);
    // The head widget was shown, hidden or resized.
    void headDidChange();
    // Takes the root and replies the model shows now.
    void reload();

    void scrollToEnd();
    // Keeps the row with this render id at the top while rows settle, until the reader scrolls or
    // another scroll is asked for.
    void keepAtTop(const QString &renderID);

    // The end marker is on screen.
    [[nodiscard]] bool atBottom() const { return m_atBottom; }
    // The messages listed, the root first when it stands apart.
    [[nodiscard]] const QList<TimelineSnapshot::Row> &messages() const { return m_messages; }
    [[nodiscard]] bool showsRootApart() const { return m_rootApart; }
    // Where the message at this index of messages() lies, in the list's coordinates.
    [[nodiscard]] QRect rectOfMessage(int index) const { return rectOfRow(index + 1); }
    // The row widget of the message at this index, while it is on screen.
    [[nodiscard]] MessageRow *rowWidget(int index);

    // NativeTableDataSource.
    [[nodiscard]] int numberOfRows(NativeTableView &table) override;
    [[nodiscard]] int heightOfRow(NativeTableView &table, int row) override;
    [[nodiscard]] NativeTableCellView *viewForRow(NativeTableView &table, int row) override;

protected:
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;

private:
    // A row and how far the visible top lies below its top; the row is a message's by its render
    // id, or the space above the messages without one.
    struct Anchor {
        QString renderID;
        int offset = 0;
    };

    [[nodiscard]] bool isMessageRow(int row) const { return row >= 1 && row <= m_messages.size(); }
    [[nodiscard]] int endRow() const { return int(m_messages.size()) + 1; }
    [[nodiscard]] std::optional<int> rowOfRenderID(const QString &renderID) const;
    [[nodiscard]] NativeTimelineHeightCache::Key heightKey(int row) const;
    [[nodiscard]] MessageRow::Value valueOf(int row) const;
    // Measures the cell against its row; true when the row's height had to change.
    bool measure(int row, NativeTimelineCell &cell);
    void correctHeights();
    void scheduleHeightCorrection();
    void tableDidLayout();
    void place();
    [[nodiscard]] std::optional<int> targetOffset() const;
    [[nodiscard]] std::optional<Anchor> captureAnchor() const;
    void noteReaderPlace();
    [[nodiscard]] bool endMarkerVisible() const;
    void positionHead();

    AppModel &m_model;
    MessageRowServices m_services;
    QList<TimelineSnapshot::Row> m_messages;
    bool m_rootApart = false;
    double m_textScale = 1.0;
    QPointer<QWidget> m_head;
    NativeTimelineHeightCache m_heights;
    NativeTimelineHeightCorrections m_corrections;
    int m_width = 0;
    bool m_atBottom = true;
    std::optional<QString> m_keptAtTop;
    std::optional<Anchor> m_anchor;
    // The list is moving its own rows or scroll: what happens meanwhile is no move of the reader.
    bool m_adjusting = false;
    bool m_placementNeeded = false;
    bool m_correctionQueued = false;
};

} // namespace orvane
