/*
 * Drives a real table view and its coordinator through snapshots, scrolls, resizes and window
 * changes, then checks which message stands at the visible top and what the model is told about
 * it. The fixture puts a snapshot on the model, hands the same one to the coordinator and
 * alternates layout with event processing until queued corrections and checks have had their turn.
 * A reader's place is an Anchor, a message id plus the distance from that row's top, taken before
 * a change and compared after it. A derived fixture turns on the process-wide interaction
 * statistics for the timing tests. The two plain tests at the start and end need no window and
 * call static functions of the coordinator.
 */
#include "App/AppModel/Metrics/InteractionMetrics.h"
#include "App/AppModel/Metrics/LocalInteractionStats.h"
#include "App/Timeline/NativeTableTimelineCoordinator.h"
#include "App/Timeline/NativeTimelineCell.h"
#include "App/Timeline/NativeTimelineTableView.h"

#include "App/Timeline/TimelineTestSupport.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QRegularExpression>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

using namespace timelinetest;

using Anchor = NativeTableTimeline::Coordinator::Anchor;

// Message n has the id "m" followed by n and a time n seconds after 09:00, so a higher number is
// also a later message. Tests get the number back from an id with mid(1).
ChatMessage numbered(int n) {
    ChatMessage shown = message(QStringLiteral("m%1").arg(n), QStringLiteral("spaces/A"),
                                QStringLiteral("Message number %1").arg(n));
    shown.createdAt = at(5, 9, 0);
    shown.createdAt = Timestamp{shown.createdAt.secondsSince2001 + n};
    return shown;
}

// Takes a first number and a length, not two ends: range(100, 60) is m100 to m159, and range(0,
// 160) is the same rows with a hundred older ones above them.
QList<ChatMessage> range(int first, int count) {
    QList<ChatMessage> messages;
    for (int n = first; n < first + count; ++n)
        messages.append(numbered(n));
    return messages;
}

// Takes the numbers in the order given, with gaps allowed. The map goes from a message's id to the
// render id its row keeps, so {m8: m2} lets m8 stand for the row that used to be m2.
TimelineSnapshot snapshotOf(const QList<int> &numbers, const RenderIDMap &renderIDs = {}) {
    QList<ChatMessage> messages;
    for (const int n : numbers)
        messages.append(numbered(n));
    return TimelineSnapshot(messages, renderIDs);
}

// The table's cases all start from the anchor m2 at offset 7 in the rows m0 to m4. The offset
// lives on only when the same row does, under its own id or through a render id. When another row
// takes over the offset becomes 0, since 7 was measured from the top of a row that is gone.
TEST(AnchorHandOverTest, CarriesThePlaceToTheNearestSurvivor) {
    const TimelineSnapshot old = snapshotOf({0, 1, 2, 3, 4});
    // Nearness is counted in old rows. With m1 and m3 left, both are one row from m2 and the lower
    // one, m3, wins. With m0, m1 and m4 left, m1 is one row away and m4 two, so m1 wins. If
    // nothing survives, the first new row is taken, and without rows there is no anchor at all.
    const struct {
        const char *name;
        TimelineSnapshot next;
        std::optional<Anchor> expected;
    } cases[] = {
        {"kept", snapshotOf({2, 3, 9}), Anchor{QStringLiteral("m2"), 7}},
        {"confirmed under a new id", snapshotOf({1, 8, 3}, {{QStringLiteral("m8"), QStringLiteral("m2")}}),
         Anchor{QStringLiteral("m8"), 7}},
        {"removed: below wins a tie", snapshotOf({1, 3}), Anchor{QStringLiteral("m3"), 0}},
        {"removed with the row below", snapshotOf({0, 1, 4}), Anchor{QStringLiteral("m1"), 0}},
        {"no survivor", snapshotOf({7, 8}), Anchor{QStringLiteral("m7"), 0}},
        {"no rows", TimelineSnapshot(), std::nullopt},
    };
    for (const auto &test : cases) {
        EXPECT_EQ(NativeTableTimeline::Coordinator::handOverAnchor(Anchor{QStringLiteral("m2"), 7}, old, test.next),
                  test.expected)
            << test.name;
    }
    // Without an anchor to hand over none is made up, even though the rows are unchanged.
    EXPECT_EQ(NativeTableTimeline::Coordinator::handOverAnchor(std::nullopt, old, old), std::nullopt);
    // An anchor the old rows never had starts its search at the first row.
    EXPECT_EQ(NativeTableTimeline::Coordinator::handOverAnchor(Anchor{QStringLiteral("gone"), 3}, old,
                                                               snapshotOf({1, 2})),
              (Anchor{QStringLiteral("m1"), 0}));
}

// The order of construction matters: the base class has filled the model and the services before
// the coordinator's initialiser uses them, and the table is built on the coordinator in the
// constructor's body. Destruction runs the other way, table first, then coordinator, then the
// base's model and services.
class TimelineScrollingTest : public TimelineTest {
protected:
    // Selection revision 1 is also the default of show(), so model and table agree from the start.
    // The window has to be exposed and active, because the latest messages count as seen only in
    // an active window.
    TimelineScrollingTest() {
        model->setAccount(account());
        model->setConversationSelectionRevision(1);
        table.reset(NativeTableTimeline::makeView(*coordinator));
        table->resize(600, 700);
        table->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(table.get()));
        activate(*table);
    }
    // Runs while table and coordinator both still exist, as members are destroyed only after this
    // body.
    ~TimelineScrollingTest() override { NativeTableTimeline::dismantle(*coordinator); }

    // activateWindow() is only a request to the window system, so the active window is set
    // directly too and the wait confirms it. Being static, it also takes any other widget, which
    // is how tests take the activation away from the table.
    static void activate(QWidget &window) {
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // The model shows the snapshot and the table applies it, as the messages view does.
    void show(const TimelineSnapshot &snapshot, qint64 selection = 1) {
        // The model gets revision and rows before the table applies them. A check of the bottom is
        // dropped when the two disagree, so a table ahead of its model would report nothing.
        model->setConversationSelectionRevision(selection);
        model->setTimeline(snapshot);
        coordinator->apply(snapshot, selection, 1.0, *model);
        settle();
    }
    // A layout can queue a correction and a correction can call for another layout, so the two
    // alternate. The number of rounds is fixed, which ends the loop even if the heights never come
    // to rest.
    void settle() {
        for (int i = 0; i < 12; ++i) {
            table->layoutIfNeeded();
            QCoreApplication::processEvents();
        }
    }
    // The user drags the scroll bar so that the visible top is at `y`.
    void userScrollTo(int y) {
        // The slider action is what marks the move as the user's: setValue() alone would emit no
        // actionTriggered. Triggering it explicitly also covers a bar already at `y`, where
        // setSliderPosition() returns without doing anything. Positions outside the bar's range
        // are clamped to it.
        QScrollBar *bar = table->verticalScrollBar();
        bar->setSliderPosition(y);
        bar->triggerAction(QAbstractSlider::SliderMove);
        settle();
    }
    int maximum() const { return table->verticalScrollBar()->maximum(); }
    // How far the last row's end lies below the visible bottom: 0 when the view stands exactly at
    // the end, positive while content remains below. If the last row ends at 2000 and the view
    // shows 1300 to 2000, the gap is 0. Needs at least one row.
    int bottomGap() const {
        const QRect last = table->rectOfRow(table->numberOfRows() - 1);
        return last.y() + last.height() - (table->visibleRect().y() + table->visibleRect().height());
    }
    // The top row on screen and how far the visible top lies below that row's top.
    Anchor topOfView() const {
        // The first row in the range may be cut off at the top. With the visible top at 1200 and
        // that row starting at 1180, the offset is 20. There must be a row on screen.
        const int row = table->rowsInRect(table->visibleRect()).first;
        return {coordinator->snapshot().rows()[row].message.id,
                double(table->visibleRect().y() - table->rectOfRow(row).y())};
    }
    // Measures like topOfView(), but for a named message, so subtracting the offset of an earlier
    // place gives the drift in pixels. The id must be in the applied snapshot.
    double offsetOf(const QString &id) const {
        const int row = int(coordinator->snapshot().rowIndices().value(id));
        return table->visibleRect().y() - table->rectOfRow(row).y();
    }

    std::unique_ptr<NativeTableTimeline::Coordinator> coordinator = NativeTableTimeline::makeCoordinator(services);
    std::unique_ptr<NativeTimelineTableView> table;
};

// A freshly shown conversation starts out following the bottom, and a message added afterwards
// must leave the gap at 0 with no scrolling by the user.
TEST_F(TimelineScrollingTest, NewMessagesStayInViewWhileFollowingTheBottom) {
    show(TimelineSnapshot(range(0, 40), {}));
    EXPECT_TRUE(coordinator->followsBottom());
    EXPECT_EQ(bottomGap(), 0);
    ChatMessage longer = numbered(40);
    // Twelve times 61 characters, 732 in all, so the row wraps to several lines and is much taller
    // than the one-line messages before it.
    longer.text = QString(60, u'x').append(u' ').repeated(12);
    QList<ChatMessage> messages = range(0, 40);
    messages.append(longer);
    show(TimelineSnapshot(messages, {}));
    EXPECT_EQ(bottomGap(), 0);
    // Placement repeats as heights are corrected, but it must end within six passes.
    EXPECT_LE(coordinator->placementPass(), 6);
}

TEST_F(TimelineScrollingTest, OnlyTheUsersScrollChoosesTheMode) {
    show(TimelineSnapshot(range(0, 40), {}));
    // Every row measured once, so that no height changes while the user scrolls.
    for (int y = 0; y < maximum(); y += table->visibleRect().height() / 2)
        userScrollTo(y);
    // The maximum is read afresh here, because measuring the rows on the way down may have changed
    // the height of the content.
    userScrollTo(maximum());
    ASSERT_TRUE(coordinator->followsBottom());

    // A wheel event reaches the viewport without the scroll bar helper, so it covers a second way
    // for the user to scroll. A positive 240 is two notches of 120 each, up and away from the
    // bottom.
    QWheelEvent wheel(QPointF(100, 100), table->viewport()->mapToGlobal(QPointF(100, 100)), {}, QPoint(0, 240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(table->viewport(), &wheel);
    settle();
    ASSERT_LT(table->verticalScrollBar()->value(), maximum());
    EXPECT_FALSE(coordinator->followsBottom());
    // Following the bottom and holding an anchor exclude each other: leaving the bottom sets the
    // anchor, and returning to it below clears it.
    EXPECT_TRUE(coordinator->anchor());
    // No automatic placement after the user's scroll.
    EXPECT_EQ(coordinator->placementPass(), 6);

    // The bottom has a tolerance of two pixels: at maximum - 2 the view still follows, at maximum
    // - 3 it no longer does.
    userScrollTo(maximum() - 2);
    EXPECT_TRUE(coordinator->followsBottom());
    EXPECT_FALSE(coordinator->anchor());
    userScrollTo(maximum() - 3);
    EXPECT_FALSE(coordinator->followsBottom());

    // The coordinator's own scrolling chooses nothing.
    show(TimelineSnapshot(range(0, 41), {}));
    EXPECT_FALSE(coordinator->followsBottom());
}

TEST_F(TimelineScrollingTest, OlderMessagesAboveLeaveTheReaderWhereTheyWere) {
    show(TimelineSnapshot(range(100, 60), {}));
    // Stops in the middle, far from the bottom, so that an anchor holds the view and not the
    // bottom.
    userScrollTo(table->verticalScrollBar()->maximum() / 2 + 37);
    const Anchor place = topOfView();
    ASSERT_FALSE(coordinator->followsBottom());

    // A hundred rows, m0 to m99, arrive above m100. The visible top has to move down by their
    // whole height, so the test compares the distance to the anchored row and not the scroll
    // position.
    show(TimelineSnapshot(range(0, 160), {}));
    EXPECT_LE(std::abs(offsetOf(place.id) - place.offset), 0.5);
    EXPECT_FALSE(coordinator->followsBottom());

    // A new message below the reader moves nothing either.
    show(TimelineSnapshot(range(0, 161), {}));
    EXPECT_LE(std::abs(offsetOf(place.id) - place.offset), 0.5);
}

TEST_F(TimelineScrollingTest, AConfirmedMessageKeepsThePlaceThroughItsRenderId) {
    show(TimelineSnapshot(range(0, 60), {}));
    userScrollTo(1200);
    const Anchor place = topOfView();
    // An id such as m17 gives 17, which is also the message's index in the list, because range(0,
    // 60) starts at 0.
    const int n = place.id.mid(1).toInt();

    // The message comes back under its confirmed id; the model keeps its render id.
    QList<ChatMessage> confirmed = range(0, 60);
    confirmed[n].id = QStringLiteral("confirmed");
    // The map leads from the new id back to the old one. The anchor can therefore find its row
    // again: it takes over the new id and keeps its offset.
    show(TimelineSnapshot(confirmed, {{QStringLiteral("confirmed"), place.id}}));
    EXPECT_EQ(coordinator->anchor()->id, QStringLiteral("confirmed"));
    EXPECT_LE(std::abs(offsetOf(QStringLiteral("confirmed")) - place.offset), 0.5);
}

TEST_F(TimelineScrollingTest, ARemovedMessageHandsThePlaceToItsNeighbourBelow) {
    show(TimelineSnapshot(range(0, 60), {}));
    userScrollTo(1200);
    const Anchor place = topOfView();
    const int n = place.id.mid(1).toInt();
    QList<ChatMessage> remaining = range(0, 60);
    // The rows above and below are now equally near and the lower one wins. Its offset is 0, so
    // its top has to sit at the visible top. The reader must not be on the last row, or there
    // would be no message n + 1.
    remaining.removeAt(n);
    show(TimelineSnapshot(remaining, {}));
    EXPECT_EQ(coordinator->anchor()->id, numbered(n + 1).id);
    EXPECT_LE(std::abs(offsetOf(numbered(n + 1).id)), 0.5);
}

// Two conditions must hold together, an active window and a view at the bottom. The test takes
// each away on its own, then shows that getting the activation back is not enough while the view
// is still away from the bottom.
TEST_F(TimelineScrollingTest, TheModelHearsOfTheLatestMessagesOnlyInTheActiveWindowAtTheBottom) {
    show(TimelineSnapshot(range(0, 40), {}));
    EXPECT_TRUE(model->isViewingLatestMessages());

    // A second top-level window is needed to take the activation, as the table stays visible and
    // at its bottom throughout this step.
    QWidget other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    activate(other);
    settle();
    EXPECT_FALSE(model->isViewingLatestMessages());
    activate(*table);
    settle();
    EXPECT_TRUE(model->isViewingLatestMessages());

    userScrollTo(0);
    EXPECT_FALSE(model->isViewingLatestMessages());
    // Active again while the reader is up in the history: still not seen.
    activate(other);
    settle();
    activate(*table);
    settle();
    EXPECT_FALSE(model->isViewingLatestMessages());
    userScrollTo(table->verticalScrollBar()->maximum());
    EXPECT_TRUE(model->isViewingLatestMessages());
}

TEST_F(TimelineScrollingTest, AMinimisedWindowShowsTheLatestMessagesOnlyOnceRestored) {
    show(TimelineSnapshot(range(0, 40), {}));
    ASSERT_TRUE(model->isViewingLatestMessages());

    // A minimised window shows nothing, whatever arrives meanwhile.
    table->showMinimized();
    settle();
    EXPECT_FALSE(model->isViewingLatestMessages());
    // The table applies the new message while minimised, and doing so must not mark it as seen.
    show(TimelineSnapshot(range(0, 41), {}));
    EXPECT_FALSE(model->isViewingLatestMessages());
    table->showNormal();
    // Restoring the window does not by itself promise activation, so it is asked for separately.
    // The new message must then be in view, as the view was following the bottom before it was
    // minimised.
    activate(*table);
    settle();
    EXPECT_EQ(bottomGap(), 0);
    EXPECT_TRUE(model->isViewingLatestMessages());
}

TEST_F(TimelineScrollingTest, UnsettledHeightsAndStaleChecksTellNothingTrue) {
    show(TimelineSnapshot(range(0, 40), {}));
    // Cleared by hand, so that a later true can only come from a check the coordinator made.
    model->setIsViewingLatestMessages(false);
    coordinator->userDidScroll();
    const TimelineSnapshot shown = coordinator->snapshot();
    // While a correction is still queued the latest messages do not count as seen.
    coordinator->scheduleHeightCorrection();
    // Delivered directly and with the right last message, the report is still held back by the
    // queued correction alone. Once settle() has run the correction, the flag turns true.
    coordinator->deliverBottomVisibility(1, 1, shown.lastMessageID());
    EXPECT_FALSE(model->isViewingLatestMessages());
    settle();
    EXPECT_TRUE(model->isViewingLatestMessages());

    // The model moved on to rows the table has not applied: checks queued meanwhile do nothing.
    userScrollTo(0);
    ASSERT_FALSE(model->isViewingLatestMessages());
    // The model now ends at m40 and the table at m39. Reaching the table's bottom says nothing
    // about m40, so the flag must stay false.
    model->setTimeline(TimelineSnapshot(range(0, 41), {}));
    userScrollTo(table->verticalScrollBar()->maximum());
    EXPECT_FALSE(model->isViewingLatestMessages());
    // With the shown rows back the two agree again, and the scroll notice asks for a fresh check.
    model->setTimeline(shown);
    coordinator->userDidScroll();
    settle();
    EXPECT_TRUE(model->isViewingLatestMessages());
    // Another selection in the model: nothing either.
    model->setConversationSelectionRevision(2);
    userScrollTo(0);
    EXPECT_TRUE(model->isViewingLatestMessages());
}

TEST_F(TimelineScrollingTest, RowsThatNeverSettleDoNotKeepTheConversationUnread) {
    // Lent views made once per row, the second one taller: two rows of one message share a
    // height key, so their heights can never both be right and correction gives up.
    int pills = 0;
    // Has to be in place before the coordinator below is made, since that one gets its services at
    // creation. The fixture's own coordinator already exists, which is why this test builds a
    // second pair.
    services.accessories.reactionPill = [&pills](const ChatMessage &, const MessageReaction &, double, QWidget *,
                                                 QWidget *parent) -> QWidget * {
        auto *pill = new QWidget(parent);
        // The counter goes up before the test for odd and even: the first pill counts as 1 and is
        // 20 high, the second as 2 and is 60 high.
        pill->setFixedSize(40, ++pills % 2 ? 20 : 60);
        return pill;
    };
    auto settlingNever = NativeTableTimeline::makeCoordinator(services);
    std::unique_ptr<NativeTimelineTableView> view(NativeTableTimeline::makeView(*settlingNever));
    view->resize(600, 700);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    activate(*view);

    ChatMessage twice = numbered(1);
    twice.reactions = {MessageReaction{QStringLiteral("👍"), 1, std::nullopt}};
    const TimelineSnapshot snapshot({numbered(0), twice, twice}, {});
    model->setTimeline(snapshot);
    settlingNever->apply(snapshot, 1, 1.0, *model);
    // settle() would lay out the fixture's table, not this view. The larger number of rounds
    // leaves time for the corrections to run out.
    for (int i = 0; i < 40; ++i) {
        view->layoutIfNeeded();
        QCoreApplication::processEvents();
    }
    // Unresolved but no longer queued means that correction has given up. Only a queued correction
    // holds back the latest messages, so they count as seen here.
    EXPECT_TRUE(settlingNever->heightCorrectionUnresolved());
    EXPECT_FALSE(settlingNever->heightCorrectionQueued());
    EXPECT_TRUE(model->isViewingLatestMessages());
    NativeTableTimeline::dismantle(*settlingNever);
}

TEST_F(TimelineScrollingTest, ATallerWindowKeepsTheReadersPlace) {
    show(TimelineSnapshot(range(0, 40), {}));
    userScrollTo(600);
    const Anchor place = topOfView();
    // Only the height changes, so the text does not wrap anew. The extra 60 pixels have to show up
    // below the reader's row, with the visible top staying put.
    table->resize(600, 760);
    settle();
    EXPECT_LE(std::abs(offsetOf(place.id) - place.offset), 0.5);
    EXPECT_FALSE(coordinator->followsBottom());
}

TEST_F(TimelineScrollingTest, TheBenchmarkScrollLandsAPageAboveTheBottom) {
    show(TimelineSnapshot(range(0, 80), {}));
    const int bottom = table->verticalScrollBar()->maximum();
    coordinator->benchmarkScroll(false);
    settle();
    // A page is 85 percent of the visible height, but at least 100 pixels: a height of 700 gives
    // 595, and the lower limit matters only below about 118.
    const int step = std::max(int(std::lround(0.85 * table->visibleRect().height())), 100);
    EXPECT_EQ(table->visibleRect().y(), bottom - step);
    EXPECT_FALSE(coordinator->followsBottom());
    // The flag chooses the direction, and going back to the bottom also switches following on
    // again, as a scroll by the user would.
    coordinator->benchmarkScroll(true);
    settle();
    EXPECT_EQ(table->visibleRect().y(), table->verticalScrollBar()->maximum());
    EXPECT_TRUE(coordinator->followsBottom());
}

// With the local statistics on, the timings of a shown conversation and of a scroll end when the
// rows the user waits for are drawn.
class TimelineTimingTest : public TimelineScrollingTest {
protected:
    // The statistics are shared by the whole process, so what earlier tests left behind is cleared
    // before recording starts.
    TimelineTimingTest() {
        LocalInteractionStats::shared().reset();
        LocalInteractionStats::shared().setEnabled(true);
    }
    // Recording stops before the reset, so nothing can be added in between. This body runs before
    // the base destructor, so the table is dismantled with the statistics already off.
    ~TimelineTimingTest() override {
        LocalInteractionStats::shared().setEnabled(false);
        LocalInteractionStats::shared().reset();
    }
};

TEST_F(TimelineTimingTest, AShownConversationEndsItsTimingWhenItsLastRowDrawsAtTheBottom) {
    // The timing has to be running before apply(), which picks it up as the cached ticket. The
    // steps of show() are written out here to look at the ticket between applying the rows and
    // drawing them.
    ASSERT_TRUE(InteractionMetrics::start(QStringLiteral("conversation_cached")));
    model->setConversationSelectionRevision(1);
    model->setTimeline(TimelineSnapshot(range(0, 40), {}));
    coordinator->apply(model->timeline(), 1, 1.0, *model);
    EXPECT_TRUE(coordinator->cachedTicket());
    settle();
    EXPECT_FALSE(coordinator->cachedTicket());
    const QRegularExpression line(QStringLiteral("^Native timeline QA: rows=40 visible=(\\d+) new_hosts=(\\d+) "
                                                 "requested_cells=(\\d+)$"));
    const QRegularExpressionMatch match = line.match(coordinator->qaLine());
    ASSERT_TRUE(match.hasMatch()) << coordinator->qaLine().toStdString();
    // The captured counts are checked against the live table: the rows in view, then the hosts
    // created. A cell may be requested without a new host being made, so the requests are at least
    // as many as the hosts.
    EXPECT_EQ(match.captured(1).toInt(), table->rowsInRect(table->visibleRect()).count);
    EXPECT_EQ(match.captured(2).toInt(), coordinator->createdHostingViews());
    EXPECT_GE(match.captured(3).toInt(), match.captured(2).toInt());
}

TEST_F(TimelineTimingTest, AnEmptyConversationEndsItsTimingWhenTheTableDraws) {
    show(TimelineSnapshot(range(0, 3), {}));
    ASSERT_TRUE(InteractionMetrics::start(QStringLiteral("conversation_cached")));
    // Without rows no last row will ever be drawn, so the drawing of the table itself has to end
    // the timing.
    show(TimelineSnapshot(), 2);
    EXPECT_FALSE(coordinator->cachedTicket());
}

TEST_F(TimelineTimingTest, AScrollsTimingEndsAtTheNextDrawnRowWithSettledHeights) {
    show(TimelineSnapshot(range(0, 40), {}));
    userScrollTo(300);
    EXPECT_FALSE(coordinator->scrollTicket());
    // Scrolled while the heights were still being corrected, it stays open until they settle.
    coordinator->scheduleHeightCorrection();
    coordinator->userDidScroll();
    ASSERT_TRUE(coordinator->scrollTicket());
    table->viewport()->repaint();
    EXPECT_TRUE(coordinator->scrollTicket());
    settle();
    table->viewport()->repaint();
    EXPECT_FALSE(coordinator->scrollTicket());
}

TEST_F(TimelineScrollingTest, TheGeometryDumpIsWrittenOnceAfterTheFirstWidthChangeHasSettled) {
    QStringList lines;
    // Time moves only when the test advances this clock, so the delay can be probed to hundredths
    // of a second.
    coordinator->setClock(clock);
    coordinator->setGeometryLog([&lines](const QString &line) { lines.append(line); });
    show(TimelineSnapshot(range(0, 40), {}));
    model->setThread(numbered(3));
    // The first settle() lets the table notice the new width and start its delay, and the second
    // runs whatever fell due when the clock moved. Passing the current width only lets time go by.
    const auto resizeAndWait = [&](int width, double seconds) {
        if (width != table->width())
            table->resize(width, table->height());
        settle();
        clock.advance(seconds);
        settle();
    };

    // A second change within the delay moves the dump to the later width.
    resizeAndWait(520, 0.2);
    // At this point 0.59 seconds have passed since the first change but only 0.39 since the
    // second, and nothing is written. Another 0.02 makes 0.41 and the dump appears, so the delay
    // counts from the latest change.
    resizeAndWait(480, 0.39);
    EXPECT_TRUE(lines.isEmpty());
    resizeAndWait(480, 0.02);
    ASSERT_FALSE(lines.isEmpty());
    const QString number = QStringLiteral("(-?\\d+\\.\\d+)");
    // Both places take the same number pattern, so capture 1 is the width and capture 2 the height
    // of the viewport. The pattern requires a decimal point: 480.0 matches, 480 does not.
    const QRegularExpression header(QStringLiteral("^Native geometry QA: width=%1 spacing=0\\.0 viewport=%1$").arg(number));
    const QRegularExpressionMatch headerMatch = header.match(lines.first());
    ASSERT_TRUE(headerMatch.hasMatch()) << lines.first().toStdString();
    EXPECT_EQ(headerMatch.captured(1).toDouble(), coordinator->lastWidth());
    EXPECT_LT(coordinator->lastWidth(), 480);
    EXPECT_EQ(headerMatch.captured(2).toDouble(), table->visibleRect().height());

    const QString rect = QStringLiteral("\\(%1, %1, %1, %1\\)").arg(number);
    const QString size = QStringLiteral("\\(%1, %1\\)").arg(number);
    // Capture 1 is the row and captures 2 to 5 are the x, y, width and height of its rect. The
    // later groups only have to look like numbers. Adding a capture before them would shift the
    // indexes used below.
    const QRegularExpression rowLine(
        QStringLiteral("^Native geometry QA: row=(\\d+) rect=%1 row_bounds=\\(0\\.0, 0\\.0, %2, %2\\) cell_bounds=%1 "
                       "host_bounds=%1 intrinsic=%3 host_fitting=%3 cell_fitting=%3 content_width=%2 reactions=0 "
                       "replies=0 vertical_constraints=\\[\\]$")
            .arg(rect, number, size));
    const NativeTableView::RowRange visible = table->rowsInRect(table->visibleRect());
    ASSERT_EQ(lines.size(), 1 + visible.count);
    for (int i = 1; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = rowLine.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        const int row = match.captured(1).toInt();
        EXPECT_EQ(row, visible.first + i - 1);
        const QRect expected = table->rectOfRow(row);
        // The logged decimals are cut to whole pixels here to compare with the table's integer
        // rect.
        EXPECT_EQ(QRect(match.captured(2).toDouble(), match.captured(3).toDouble(), match.captured(4).toDouble(),
                        match.captured(5).toDouble()),
                  expected)
            << lines[i].toStdString();
    }

    // Later width changes write nothing more.
    const qsizetype written = lines.size();
    // One second is well past the 0.41 that was enough for the first dump.
    resizeAndWait(440, 1.0);
    resizeAndWait(600, 1.0);
    EXPECT_EQ(lines.size(), written);
}

// The report needs the end-to-end argument, no benchmark argument and the QA bundle id, either
// exactly or followed by a dot and more. The id ending in qa2 shows that merely starting with the
// same letters is not enough.
TEST(TimelineGeometryReportTest, OnlyTheQABuildsEndToEndRunWritesIt) {
    const struct {
        QStringList arguments;
        const char *bundle;
        bool allowed;
    } cases[] = {
        {{QStringLiteral("--qa-e2e")}, "com.tamsel.orvane.qa", true},
        {{QStringLiteral("--qa-e2e")}, "com.tamsel.orvane.qa.bench", true},
        {{QStringLiteral("--qa-e2e"), QStringLiteral("--qa-benchmark")}, "com.tamsel.orvane.qa", false},
        {{}, "com.tamsel.orvane.qa", false},
        {{QStringLiteral("--qa-e2e")}, "com.tamsel.orvane", false},
        {{QStringLiteral("--qa-e2e")}, "com.tamsel.orvane.qa2", false},
    };
    for (const auto &test : cases)
        EXPECT_EQ(NativeTableTimeline::Coordinator::geometryReportAllowed(LaunchEnvironment(test.arguments, {}),
                                                                          QString::fromLatin1(test.bundle)),
                  test.allowed)
            << test.bundle;
    // A cell that was given no row to show must still be able to describe itself.
    NativeTimelineCell empty(MessageRowServices{});
    EXPECT_EQ(empty.geometryDescription(), QStringLiteral("host=0"));
}

} // namespace
} // namespace orvane
