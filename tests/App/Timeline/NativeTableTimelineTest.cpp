/*
 * Drives a message table through its coordinator and reads back what the table did. A test builds
 * a snapshot and hands it over with a selection revision and a text scale; queued layouts and
 * height corrections then run before row rectangles, cells and counters are read. Counts of
 * requested, created and rendered cells show how much work an update cost, not just how it ended.
 * Tests that look at the state before any event is handled call the coordinator directly instead
 * of going through the fixture. The later tests cover cells made ahead of need, with event filters
 * that count paints and visibility changes.
 */
#include "App/Timeline/NativeTableTimelineCoordinator.h"
#include "App/Timeline/NativeTimelineCell.h"
#include "App/Timeline/NativeTimelineTableView.h"
#include "App/Timeline/Row/MessageHoverToolbar.h"
#include "App/Timeline/Row/MessageRow.h"
#include "App/Timeline/TimelineDayHeader.h"

#include "App/Timeline/TimelineTestSupport.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

using namespace timelinetest;

// The id depends on n alone, so messages with the same n in two snapshots stand for the same row,
// even when their text or time differs.
ChatMessage numbered(int n, Timestamp createdAt = at(5, 9)) {
    ChatMessage shown = message(QStringLiteral("spaces/A/messages/%1").arg(n), QStringLiteral("spaces/A"),
                                QStringLiteral("Message number %1").arg(n));
    shown.createdAt = createdAt;
    return shown;
}

// A longer list begins with the same messages as a shorter one, so going from 3 to 4 is a pure
// append.
QList<ChatMessage> numberedMessages(int count) {
    QList<ChatMessage> messages;
    for (int n = 0; n < count; ++n)
        messages.append(numbered(n, at(5, 9, n)));
    return messages;
}

class NativeTableTimelineTest : public TimelineTest {
protected:
    NativeTableTimelineTest() {
        model->setAccount(account());
        table.reset(NativeTableTimeline::makeView(*coordinator));
        table->resize(600, 900);
        table->show();
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(table.get()));
    }
    // The body runs before the members are destroyed, so the coordinator lets go of the table
    // while both still exist. A test may already have dismantled it, so doing it twice has to
    // work.
    ~NativeTableTimelineTest() override { NativeTableTimeline::dismantle(*coordinator); }

    // Handles events after the update, so a test that needs the state in between must not use it.
    // Repeated calls with the defaults keep the selection and scale, which leaves the snapshot as
    // the only change.
    void apply(const TimelineSnapshot &snapshot, qint64 selection = 1, double textScale = 1.0) {
        coordinator->apply(snapshot, selection, textScale, *model);
        settle();
    }
    // Lets queued layouts and height corrections run.
    void settle() {
        // A corrected height can bring in rows that need another layout and correction, so one
        // pass may not be enough. The fixed count ends the loop even if work keeps being queued.
        for (int i = 0; i < 10; ++i) {
            table->layoutIfNeeded();
            QCoreApplication::processEvents();
        }
    }
    // Tests index the result by row, which works while the few messages all fit in the table, so
    // that entry i is row i. Cells outside the visible area can be among them too.
    QList<NativeTimelineCell *> cells() const {
        QList<NativeTimelineCell *> shown;
        for (const NativeTableView::AvailableRow &available : table->availableRowViews())
            shown.append(qobject_cast<NativeTimelineCell *>(available.cell));
        return shown;
    }
    // The counts grow over a cell's life, so they mean something only when compared with an
    // earlier reading.
    QList<int> renderCounts() const {
        QList<int> counts;
        for (const NativeTimelineCell *cell : cells())
            counts.append(cell->renderCount());
        return counts;
    }

    // Declared before the table, so it is destroyed after it.
    std::unique_ptr<NativeTableTimeline::Coordinator> coordinator = NativeTableTimeline::makeCoordinator(services);
    std::unique_ptr<NativeTimelineTableView> table;
};

TEST_F(NativeTableTimelineTest, ShowsEveryRowAtItsMeasuredHeightFromTheBottom) {
    EXPECT_EQ(table->accessibleName(), QStringLiteral("Conversation messages"));
    QList<ChatMessage> messages = numberedMessages(30);
    // Forty letters and a space, twenty times, make 820 characters, far more than one line of a
    // 600 pixel table holds. The last row therefore has to be taller than its neighbour.
    messages[29].text = QString(40, u'x').append(u' ').repeated(20);
    apply(TimelineSnapshot(messages, {}));
    ASSERT_EQ(table->numberOfRows(), 30);
    EXPECT_EQ(coordinator->lastWidth(), table->contentSize().width());
    // Following the bottom: the last row ends where the visible area ends.
    EXPECT_EQ(table->rectOfRow(29).bottom(), table->visibleRect().bottom());
    ASSERT_FALSE(cells().isEmpty());
    for (const NativeTableView::AvailableRow &available : table->availableRowViews()) {
        const auto *cell = qobject_cast<NativeTimelineCell *>(available.cell);
        // Cells outside the visible area may still stand at the estimate, so only rows on screen
        // are held to their measured height.
        if (cell->visibleRegion().isEmpty())
            continue;
        EXPECT_EQ(table->rectOfRow(available.row).height(), *cell->measuredContentHeight()) << available.row;
    }
    EXPECT_GT(table->rectOfRow(29).height(), table->rectOfRow(28).height());
    EXPECT_GT(coordinator->measuredHeights().count(), 0);
    EXPECT_FALSE(coordinator->heightCorrectionUnresolved());
    // A row never measured is estimated.
    EXPECT_EQ(coordinator->heightOfRow(*table, 0), 88);
    // Thirty messages fill rows 0 to 29, so row 30 is one past the end and gets the estimate too.
    EXPECT_EQ(coordinator->heightOfRow(*table, 30), 88);
}

TEST_F(NativeTableTimelineTest, OneCorrectionSettlesTheRowsItBringsOnScreenBeforeAnyPaint) {
    // Short rows never measured, appended below the one shown: at the estimated height only a
    // few fill the screen, and once corrected, more rows come on screen that no pass has measured
    // yet.
    apply(TimelineSnapshot(numberedMessages(1), {}));
    // Goes past the fixture's apply, which would handle events and let a queued correction run.
    // The layout that follows counts the rows while the new ones stand at the estimate, and then a
    // single correction is run by hand.
    coordinator->apply(TimelineSnapshot(numberedMessages(40), {}), 1, 1.0, *model);
    table->layoutIfNeeded();
    const int estimatedRows = table->rowsInRect(table->visibleRect()).count;
    coordinator->runHeightCorrection();

    ASSERT_GT(table->rowsInRect(table->visibleRect()).count, estimatedRows);
    for (const NativeTableView::AvailableRow &available : table->availableRowViews()) {
        const auto *cell = qobject_cast<NativeTimelineCell *>(available.cell);
        if (cell->visibleRegion().isEmpty())
            continue;
        EXPECT_EQ(table->rectOfRow(available.row).height(), *cell->measuredContentHeight()) << available.row;
    }
    EXPECT_EQ(table->rectOfRow(39).bottom(), table->visibleRect().bottom());
}

TEST_F(NativeTableTimelineTest, AppendedMessagesInsertRowsAndReloadNothing) {
    apply(TimelineSnapshot(numberedMessages(3), {}));
    const int requested = coordinator->requestedCellViews();
    const QList<int> renders = renderCounts();
    apply(TimelineSnapshot(numberedMessages(4), {}));
    ASSERT_EQ(table->numberOfRows(), 4);
    // One new cell view is asked for, and the first three cells keep their render counts. Together
    // these tell an insertion from a reload that happens to look the same.
    EXPECT_EQ(coordinator->requestedCellViews(), requested + 1);
    EXPECT_EQ(renderCounts().mid(0, 3), renders);

    // The same revision again does nothing at all.
    const TimelineSnapshot same(numberedMessages(4), {});
    // The count is taken between the two applies, because this snapshot is a new object even
    // though its messages equal those shown. Applying the same object a second time is what must
    // cost nothing.
    apply(same);
    const int afterApply = coordinator->requestedCellViews();
    apply(same);
    EXPECT_EQ(coordinator->requestedCellViews(), afterApply);
}

TEST_F(NativeTableTimelineTest, ARenderIdChangeInThePrefixOrANewSelectionReloads) {
    const QList<ChatMessage> messages = numberedMessages(4);
    apply(TimelineSnapshot(messages, {}));
    int requested = coordinator->requestedCellViews();
    // Maps the first message's id to another render id. Only row 0 differs, yet all four cell
    // views are asked for again: a changed identity among the rows already shown means a reload,
    // not an insertion.
    apply(TimelineSnapshot(messages, {{messages[0].id, QStringLiteral("local-1")}}));
    EXPECT_EQ(coordinator->requestedCellViews(), requested + 4);

    requested = coordinator->requestedCellViews();
    apply(TimelineSnapshot(messages, {{messages[0].id, QStringLiteral("local-1")}}), 2);
    EXPECT_EQ(coordinator->requestedCellViews(), requested + 4);
    EXPECT_TRUE(coordinator->followsBottom());

    // Earlier history above the rows shifts every row.
    requested = coordinator->requestedCellViews();
    // Number 100 keeps its id apart from 0 to 3, and the day before keeps the list in time order.
    // One older row and four shifted ones explain the 5 requests below.
    QList<ChatMessage> older{numbered(100, at(4, 9))};
    older.append(messages);
    apply(TimelineSnapshot(older, {}), 2);
    EXPECT_EQ(coordinator->requestedCellViews(), requested + 5);
}

TEST_F(NativeTableTimelineTest, RefillsOnlyTheChangedRowsOnScreen) {
    QList<ChatMessage> messages = numberedMessages(4);
    apply(TimelineSnapshot(messages, {}));
    QList<int> renders = renderCounts();

    messages[1].text = QStringLiteral("edited text");
    apply(TimelineSnapshot(messages, {}));
    EXPECT_EQ(renderCounts(), (QList<int>{renders[0], renders[1] + 1, renders[2], renders[3]}));

    // A new day for row 1 changes the day header of row 2.
    renders = renderCounts();
    // The days now run 5, 4, 5, 5. Row 1 is refilled for its own change and row 2 because its day
    // now differs from the row above; row 3 still follows a row of its own day and is left alone.
    messages[1].createdAt = at(4, 23);
    apply(TimelineSnapshot(messages, {}));
    EXPECT_EQ(renderCounts(), (QList<int>{renders[0], renders[1] + 1, renders[2] + 1, renders[3]}));
    EXPECT_TRUE(cells()[2]->lastDateHeader());

    // A text scale refills every row.
    renders = renderCounts();
    apply(TimelineSnapshot(messages, {}), 1, 1.5);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(renderCounts()[i], renders[i] + 1) << i;
    EXPECT_EQ(cells()[0]->dayHeader()->font().pixelSize(), 15);
}

TEST_F(NativeTableTimelineTest, DayHeadersStartTheTimelineAndEachNewLocalDay) {
    // The first two messages lie almost two hours apart on one day and share a header. The last
    // two are two minutes apart across midnight, and that is enough for a new one.
    apply(TimelineSnapshot({numbered(0, at(5, 22)), numbered(1, at(5, 23, 59)), numbered(2, at(6, 0, 1))}, {}));
    const QList<NativeTimelineCell *> shown = cells();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0]->lastDateHeader(), at(5, 22));
    EXPECT_EQ(shown[1]->lastDateHeader(), std::nullopt);
    EXPECT_EQ(shown[2]->lastDateHeader(), at(6, 0, 1));
    EXPECT_EQ(shown[2]->dayHeader()->text(), QStringLiteral("Tuesday, Jan 6"));
}

TEST_F(NativeTableTimelineTest, AWiderViewLaysEveryRowOutAgain) {
    QList<ChatMessage> messages = numberedMessages(3);
    // Every five letters become four and a space, so the 300 characters turn into 60 short words
    // that can wrap at any width. A wider table then needs fewer lines and a lower row.
    messages[2].text = QString(300, u'w').replace(QStringLiteral("wwwww"), QStringLiteral("wwww "));
    apply(TimelineSnapshot(messages, {}));
    const int narrowHeight = table->rectOfRow(2).height();
    table->resize(1000, 900);
    settle();
    EXPECT_EQ(coordinator->lastWidth(), table->contentSize().width());
    for (const NativeTimelineCell *cell : cells())
        EXPECT_DOUBLE_EQ(cell->contentWidth(), coordinator->lastWidth());
    EXPECT_LT(table->rectOfRow(2).height(), narrowHeight);
    EXPECT_EQ(table->rectOfRow(2).height(), *cells()[2]->measuredContentHeight());
}

TEST_F(NativeTableTimelineTest, AnotherAccountEmptiesTheHeightsEvenWhenNothingElseChanged) {
    const TimelineSnapshot snapshot(numberedMessages(3), {});
    apply(snapshot);
    ASSERT_GT(coordinator->measuredHeights().count(), 0);
    model->setAccount(account(QStringLiteral("users/9"), QStringLiteral("Cy")));
    // Snapshot, selection and scale are the same as before, so the account is the only difference.
    // The call skips the fixture's event handling, which could measure the rows again and refill
    // the heights before they are counted.
    coordinator->apply(snapshot, 1, 1.0, *model);
    EXPECT_EQ(coordinator->measuredHeights().count(), 0);
}

TEST_F(NativeTableTimelineTest, AnEmptySnapshotRemovesEveryRow) {
    apply(TimelineSnapshot(numberedMessages(3), {}));
    apply(TimelineSnapshot());
    EXPECT_EQ(table->numberOfRows(), 0);
    EXPECT_TRUE(cells().isEmpty());
}

TEST_F(NativeTableTimelineTest, AfterDetachNothingQueuedOrLateActs) {
    model->setConversationSelectionRevision(1);
    apply(TimelineSnapshot(numberedMessages(3), {}));
    NativeTimelineCell *cell = cells()[0];
    int draws = 0;
    QObject::connect(coordinator.get(), &NativeTableTimeline::Coordinator::rowDrawn, [&draws] { ++draws; });
    // Paints at once rather than through a queued event, so the count can be read on the next
    // line.
    cell->repaint();
    ASSERT_GT(draws, 0);

    // Left waiting on purpose, so that dismantling has a queued correction to cancel.
    coordinator->scheduleHeightCorrection();
    ASSERT_TRUE(coordinator->heightCorrectionQueued());
    // A copy outlives whatever dismantling does to the cell's own callback and plays the part of a
    // draw that comes too late. The call below must then reach no listener.
    const std::function<void()> lateDraw = cell->didDrawContent;
    NativeTableTimeline::dismantle(*coordinator);
    draws = 0;
    lateDraw();
    settle();
    EXPECT_EQ(draws, 0);
    EXPECT_FALSE(coordinator->heightCorrectionQueued());
    EXPECT_FALSE(cell->lastValue());
    EXPECT_EQ(table->dataSource(), nullptr);
    EXPECT_EQ(coordinator->snapshot().rows().size(), 0);

    // A dismantled coordinator ignores new snapshots, so its rows stay empty instead of becoming
    // two.
    coordinator->apply(TimelineSnapshot(numberedMessages(2), {}), 1, 1.0, *model);
    EXPECT_EQ(coordinator->snapshot().rows().size(), 0);
}

TEST_F(NativeTableTimelineTest, CellsAreReusedWhileScrolling) {
    apply(TimelineSnapshot(numberedMessages(500), {}));
    // Steps of 800 are shorter than the 900 pixel table, so successive positions overlap and no
    // stretch is skipped.
    for (int offset = table->documentSize().height(); offset > 0; offset -= 800) {
        table->scrollToOffset(offset);
        settle();
    }
    // Over a hundred requests met by fewer than forty cells leave reuse as the only explanation.
    EXPECT_LT(coordinator->createdHostingViews(), 40);
    EXPECT_GT(coordinator->requestedCellViews(), 100);
}

// The first conversation ends in tall rows, so that fewer rows fill its screen than the next's.
QList<ChatMessage> endingTall() {
    QList<ChatMessage> messages = numberedMessages(40);
    // Eight runs of forty letters and a space give 328 characters, so the two newest rows wrap and
    // take up space that several short rows would fill.
    for (int n = 38; n < 40; ++n)
        messages[n].text = QString(40, u'x').append(u' ').repeated(8);
    return messages;
}

QList<ChatMessage> otherConversation() {
    QList<ChatMessage> messages;
    for (int n = 0; n < 40; ++n) {
        // Ids from another space share nothing with the first conversation, so no row can be
        // carried over by identity.
        ChatMessage shown = message(QStringLiteral("spaces/B/messages/%1").arg(n), QStringLiteral("spaces/B"),
                                    QStringLiteral("Other message %1").arg(n));
        shown.createdAt = at(6, 9, n);
        messages.append(shown);
    }
    return messages;
}

// Describes the rows on screen as text, with row number, message id and cell geometry, so two
// tables can be compared in one check and a mismatch names the row. A visible cell must hold a
// value, which is read without a check.
QStringList visibleGeometry(const NativeTableView &table) {
    QStringList rows;
    for (const NativeTableView::AvailableRow &available : table.availableRowViews()) {
        const auto *cell = qobject_cast<NativeTimelineCell *>(available.cell);
        if (!cell->visibleRegion().isEmpty())
            rows.append(QString::number(available.row) + u' ' + cell->lastValue()->message.id + u' '
                        + cell->geometryDescription());
    }
    return rows;
}

TEST_F(NativeTableTimelineTest, CellsMadeAheadShowTheNextConversationAsNewCellsWould) {
    apply(TimelineSnapshot(endingTall(), {}));
    const int shownRows = table->rowsInRect(table->visibleRect()).count;
    const int held = table->cellCount();
    // makeCellAhead returns false once there is nothing left to make, which ends the loop with the
    // table holding as many cells as the coordinator wants.
    while (coordinator->makeCellAhead()) {
    }
    EXPECT_EQ(table->cellCount(), coordinator->cellsToHold());
    ASSERT_GT(table->cellCount(), held);
    const int made = coordinator->createdHostingViews();

    const TimelineSnapshot next(otherConversation(), {});
    apply(next, 2);
    // More rows on screen than before means the cells shown earlier would not have been enough.
    // With the created count unchanged, the extra ones must come from those made ahead.
    ASSERT_GT(table->rowsInRect(table->visibleRect()).count, shownRows);
    EXPECT_EQ(coordinator->createdHostingViews(), made);

    // A second table of the same size, which has shown nothing else, serves as the reference for
    // what new cells look like. The fixture does not know this pair, so it is settled and
    // dismantled here.
    auto fresh = NativeTableTimeline::makeCoordinator(services);
    std::unique_ptr<NativeTimelineTableView> freshTable(NativeTableTimeline::makeView(*fresh));
    freshTable->resize(table->size());
    freshTable->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(freshTable.get()));
    fresh->apply(next, 2, 1.0, *model);
    for (int i = 0; i < 10; ++i) {
        freshTable->layoutIfNeeded();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(visibleGeometry(*table), visibleGeometry(*freshTable));
    NativeTableTimeline::dismantle(*fresh);
}

// Counts the paint events each widget receives.
class PaintCounter final : public QObject {
public:
    // A filter on the application sees events for all widgets, including cells created after this
    // point. It returns false, so each paint still goes on to its widget.
    PaintCounter() { qApp->installEventFilter(this); }
    QHash<const QObject *, int> paints;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        return false;
    }
};

TEST_F(NativeTableTimelineTest, CellsMadeAheadAreDrawnOffScreenEmptiedAndTheNextConversationShowsItsLatestMessages) {
    apply(TimelineSnapshot(endingTall(), {}));
    // Taken before any cell is made ahead, which is how the loop below tells the two kinds apart.
    // The paint counter starts after this as well, so earlier paints do not count.
    const QList<NativeTimelineCell *> shown = cells();
    PaintCounter counter;
    while (coordinator->makeCellAhead()) {
    }
    int ahead = 0;
    for (NativeTimelineCell *cell : table->viewport()->findChildren<NativeTimelineCell *>(Qt::FindDirectChildrenOnly)) {
        if (shown.contains(cell))
            continue;
        ++ahead;
        // Never on screen, yet its row and the row's hover toolbar have been drawn once.
        EXPECT_FALSE(cell->isVisible());
        ASSERT_TRUE(cell->row());
        EXPECT_EQ(counter.paints.value(cell->row()), 1);
        EXPECT_EQ(counter.paints.value(&cell->row()->hoverToolbar()), 1);
        EXPECT_FALSE(cell->row()->hoverToolbar().isVisible());
        // Emptied: no row of this conversation waits in it for the next one.
        EXPECT_FALSE(cell->lastValue());
    }
    // Without this the loop could have skipped every cell and the test would pass having checked
    // nothing.
    ASSERT_GT(ahead, 0);

    const TimelineSnapshot next(otherConversation(), {});
    apply(next, 2);
    for (const NativeTableView::AvailableRow &available : table->availableRowViews()) {
        const auto *cell = qobject_cast<NativeTimelineCell *>(available.cell);
        ASSERT_TRUE(cell && cell->lastValue()) << available.row;
        EXPECT_EQ(cell->lastValue()->message.id, next.rows()[available.row].message.id) << available.row;
        EXPECT_TRUE(cell->isVisible()) << available.row;
    }
    const int last = int(next.rows().size()) - 1;
    EXPECT_EQ(table->rectOfRow(last).bottom(), table->visibleRect().bottom());
    EXPECT_TRUE(coordinator->isBottomVisible());
}

TEST_F(NativeTableTimelineTest, AConversationSelectedAgainShowsItsRowsWithoutFillingACell) {
    const TimelineSnapshot first(endingTall(), {});
    apply(first, 1);
    while (coordinator->makeCellAhead()) {
    }
    // Remembers for each message which cell showed it and how often that cell had been rendered.
    // Finding both unchanged later proves that the cell was kept aside and not filled again.
    QHash<QString, QPair<NativeTimelineCell *, int>> shown;
    for (NativeTimelineCell *cell : cells())
        shown.insert(cell->lastValue()->message.id, {cell, cell->renderCount()});
    ASSERT_FALSE(shown.isEmpty());

    apply(TimelineSnapshot(otherConversation(), {}), 2);
    while (coordinator->makeCellAhead()) {
    }
    const int made = coordinator->createdHostingViews();
    for (NativeTimelineCell *cell : cells())
        EXPECT_FALSE(shown.contains(cell->lastValue()->message.id));

    // The conversation is the first one, but the selection revision is new, so its cells must be
    // found by what they hold and not by the revision.
    apply(first, 3);
    EXPECT_EQ(coordinator->createdHostingViews(), made);
    ASSERT_EQ(cells().size(), shown.size());
    for (NativeTimelineCell *cell : cells()) {
        const QString id = cell->lastValue()->message.id;
        ASSERT_TRUE(shown.contains(id)) << id.toStdString();
        EXPECT_EQ(cell, shown.value(id).first) << id.toStdString();
        EXPECT_EQ(cell->renderCount(), shown.value(id).second) << id.toStdString();
        EXPECT_TRUE(cell->isVisible()) << id.toStdString();
    }
    // Its rows are drawn for the new selection.
    EXPECT_EQ(table->rectOfRow(39).bottom(), table->visibleRect().bottom());
}

// Counts the timeline cells shown into a shown viewport (each asks the window system where the
// pointer is), into a hidden one, and the cells hidden. Cells shown by the viewport's own showing
// (those never shown or hidden one by one) count as shown into a hidden one: Qt asks nothing then.
class CellVisibility final : public QObject {
public:
    explicit CellVisibility(const NativeTableView &table)
        : m_viewport(table.viewport()), m_viewportShown(table.viewport()->isVisible()) {
        qApp->installEventFilter(this);
    }
    int shownIntoShownViewport = 0;
    int shownIntoHiddenViewport = 0;
    int hidden = 0;
    void reset() { shownIntoShownViewport = shownIntoHiddenViewport = hidden = 0; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        const bool shows = event->type() == QEvent::ShowToParent;
        const bool hides = event->type() == QEvent::HideToParent;
        // Qt sends the viewport its ShowToParent after its children have been shown. Cells that
        // appear along with it are therefore counted while this flag is still false.
        if (watched == m_viewport && (shows || hides))
            m_viewportShown = shows;
        if (!qobject_cast<NativeTimelineCell *>(watched))
            return false;
        // The conditional yields the chosen counter itself, not a copy, so the increment lands in
        // it.
        if (shows)
            ++(m_viewportShown ? shownIntoShownViewport : shownIntoHiddenViewport);
        else if (hides)
            ++hidden;
        return false;
    }

private:
    const QWidget *m_viewport;
    // Until the viewport's own showing has ended.
    bool m_viewportShown;
};

TEST_F(NativeTableTimelineTest, AnotherConversationsCellsShowTogetherAndOlderHistoryKeepsTheCellsShown) {
    apply(TimelineSnapshot(endingTall(), {}), 1);
    CellVisibility visibility(*table);

    // The selection changes before its messages come: the rows shown stay as they are.
    apply(TimelineSnapshot(endingTall(), {}), 2);
    EXPECT_EQ(visibility.hidden, 0);
    EXPECT_EQ(visibility.shownIntoShownViewport + visibility.shownIntoHiddenViewport, 0);

    // Another conversation's rows, never measured: by the time the apply returns, before any event
    // is handled, those on screen stand at their measured heights from the bottom, their cells
    // shown with the viewport, the rows the measuring brought on screen too.
    QList<ChatMessage> other = otherConversation();
    // Takes the last 20 of the 40 messages as rows 0 to 19, leaving older ones to arrive later. No
    // event is handled before the checks, so a correction left in the queue would be noticed.
    coordinator->apply(TimelineSnapshot(other.mid(20), {}), 2, 1.0, *model);
    const QList<NativeTimelineCell *> shown = cells();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(table->viewport()->isVisible());
    for (const NativeTableView::AvailableRow &available : table->availableRowViews()) {
        const auto *cell = qobject_cast<NativeTimelineCell *>(available.cell);
        EXPECT_TRUE(cell->isVisible()) << available.row;
        if (!cell->visibleRegion().isEmpty()) {
            EXPECT_EQ(table->rectOfRow(available.row).height(), *cell->measuredContentHeight()) << available.row;
        }
    }
    EXPECT_EQ(table->rectOfRow(19).bottom(), table->visibleRect().bottom());
    EXPECT_EQ(visibility.shownIntoShownViewport, 0);
    EXPECT_GE(visibility.shownIntoHiddenViewport, shown.size());
    settle();
    EXPECT_EQ(cells(), shown);
    EXPECT_EQ(visibility.shownIntoShownViewport, 0);

    // Earlier history arriving above the newest rows keeps each of them in its cell, shown.
    visibility.reset();
    // The 20 older messages move each row shown down by 20, from 19 to 39 for the last. The cells
    // must follow their messages to the new numbers without being hidden or shown again.
    apply(TimelineSnapshot(other, {}), 2);
    EXPECT_EQ(cells(), shown);
    EXPECT_EQ(visibility.hidden, 0);
    EXPECT_EQ(visibility.shownIntoShownViewport + visibility.shownIntoHiddenViewport, 0);
}

// Nothing here asks for a cell by hand before the wait, which keeps the event loop running so that
// the coordinator's own timing can act. The last check confirms that no work is left over.
TEST_F(NativeTableTimelineTest, OnceTheRowsSettledCellsAreMadeAheadByThemselves) {
    apply(TimelineSnapshot(endingTall(), {}));
    const int shown = table->cellCount();
    // One cell a quarter of a second: a screen to come and the one shown take a while under load.
    EXPECT_TRUE(QTest::qWaitFor([&] { return table->cellCount() >= coordinator->cellsToHold(); }, 30000));
    EXPECT_GT(table->cellCount(), shown);
    EXPECT_FALSE(coordinator->makeCellAhead());
}

} // namespace
} // namespace orvane
