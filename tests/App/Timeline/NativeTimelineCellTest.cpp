/*
 * Drives one timeline cell through update(), which takes the row's value, an optional day header,
 * a render id and a width, and reads back what came of it: the render count, measured height,
 * hover state, menu and draw reports. The tests work on a single cell parented to a shown host
 * widget. A cell has no height and no menu until its first update(), and clear() takes it back to
 * having no height.
 */
#include "App/Timeline/NativeTimelineCell.h"
#include "App/Timeline/TimelineDayHeader.h"

#include "App/Timeline/TimelineTestSupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace timelinetest;

class NativeTimelineCellTest : public TimelineTest {
protected:
    // Only the message and the text scale vary between tests. The other fields stay fixed, so a
    // new render can be traced to the input a test changed.
    MessageRow::Value value(const ChatMessage &message, double textScale = 1.0) {
        return {model.get(), message, textScale, 0, false};
    }
    // The host owns the cell as its Qt parent, so callers get a reference and must not delete it.
    // The exposure check is an EXPECT because a fatal ASSERT can't be used in a function that
    // returns a value.
    NativeTimelineCell &shownCell() {
        auto *cell = new NativeTimelineCell(services, &host);
        cell->setGeometry(0, 0, 400, 120);
        host.resize(400, 200);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        return *cell;
    }

    QWidget host;
};

TEST_F(NativeTimelineCellTest, RendersAgainOnlyWhenItsInputsChange) {
    NativeTimelineCell &cell = shownCell();
    const ChatMessage shown = message(QStringLiteral("m1"));
    cell.update(value(shown), std::nullopt, QStringLiteral("r1"), 400);
    ASSERT_EQ(cell.renderCount(), 1);

    cell.update(value(shown), std::nullopt, QStringLiteral("r1"), 400.4);
    EXPECT_EQ(cell.renderCount(), 1) << "a width within half a pixel";
    cell.row()->resetViewState();
    cell.update(value(shown), std::nullopt, QStringLiteral("r1"), 400.4);
    EXPECT_EQ(cell.renderCount(), 1) << "view state is not an input";

    // The width is compared with the last one rendered, 400, not the last one passed. Had the
    // 400.4 updates replaced it, 400.6 would be only 0.2 away and would not render.
    cell.update(value(shown), std::nullopt, QStringLiteral("r1"), 400.6);
    EXPECT_EQ(cell.renderCount(), 2) << "a width 0.6 away";
    EXPECT_DOUBLE_EQ(cell.contentWidth(), 400.6);

    // From here each update changes one more input and keeps the earlier changes, so each adds
    // exactly one render.
    ChatMessage changed = shown;
    changed.replyCount = 1;
    cell.update(value(changed), std::nullopt, QStringLiteral("r1"), 400.6);
    EXPECT_EQ(cell.renderCount(), 3) << "a message field";
    cell.update(value(changed, 1.2), std::nullopt, QStringLiteral("r1"), 400.6);
    EXPECT_EQ(cell.renderCount(), 4) << "the text scale";
    cell.update(value(changed, 1.2), at(5, 9), QStringLiteral("r1"), 400.6);
    EXPECT_EQ(cell.renderCount(), 5) << "a day header";
    cell.update(value(changed, 1.2), at(5, 9), QStringLiteral("r2"), 400.6);
    EXPECT_EQ(cell.renderCount(), 6) << "the render id";
}

TEST_F(NativeTimelineCellTest, ANewRenderIdStartsTheRowsViewStateAfresh) {
    NativeTimelineCell &cell = shownCell();
    const ChatMessage shown = message(QStringLiteral("m1"));
    cell.update(value(shown), std::nullopt, QStringLiteral("local-1"), 400);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(cell.row(), &enter);
    ASSERT_TRUE(cell.row()->isHovered());
    cell.update(value(shown), std::nullopt, QStringLiteral("local-1"), 400);
    EXPECT_TRUE(cell.row()->isHovered());
    // The message and width are unchanged, so only the new id can have ended the hover.
    cell.update(value(shown), std::nullopt, QStringLiteral("spaces/A/messages/9"), 400);
    EXPECT_FALSE(cell.row()->isHovered());
}

TEST_F(NativeTimelineCellTest, MeasuresTheDayHeaderAndTheRowAtItsWidth) {
    NativeTimelineCell &cell = shownCell();
    EXPECT_EQ(cell.measuredContentHeight(), std::nullopt);
    const ChatMessage shown = message(QStringLiteral("m1"));
    cell.update(value(shown, 1.5), at(5, 9), QStringLiteral("m1"), 400);
    ASSERT_TRUE(cell.dayHeader());
    EXPECT_EQ(cell.dayHeader()->text(), QStringLiteral("Monday, Jan 5"));
    EXPECT_EQ(cell.dayHeader()->font().pixelSize(), 15);
    // The height is the header's size hint plus the row's height at 400, with no spacing between
    // them. Without a day header the row's height stands alone.
    const int header = cell.dayHeader()->sizeHint().height();
    EXPECT_EQ(cell.measuredContentHeight(), double(header + cell.row()->heightForWidth(400)));

    cell.update(value(shown, 1.5), std::nullopt, QStringLiteral("m1"), 400);
    EXPECT_EQ(cell.measuredContentHeight(), double(cell.row()->heightForWidth(400)));
}

TEST_F(NativeTimelineCellTest, TheDayHeaderReadsAsTheUsersLocaleWritesDates) {
    // A default-constructed QLocale holds the current default, kept here to put it back.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    NativeTimelineCell &cell = shownCell();
    cell.update(value(message(QStringLiteral("m1"))), at(5, 9), QStringLiteral("m1"), 400);
    // Restored before the assertion, which would leave the test on failure with German still set
    // for later tests. The text is therefore the one made during update().
    QLocale::setDefault(before);
    ASSERT_TRUE(cell.dayHeader());
    EXPECT_EQ(cell.dayHeader()->text(), QStringLiteral("Montag, 5. Jan."));
}

TEST_F(NativeTimelineCellTest, OffersTheMessageMenuOnlyWhileShowingAMessage) {
    NativeTimelineCell &cell = shownCell();
    QContextMenuEvent empty(QContextMenuEvent::Mouse, QPoint(5, 5), cell.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&cell, &empty);
    EXPECT_FALSE(QApplication::activePopupWidget());

    cell.update(value(ownMessage(QStringLiteral("m1"))), std::nullopt, QStringLiteral("m1"), 400);
    // A right click on the row's content reaches the cell.
    const QPoint inside = cell.row()->rect().center();
    QContextMenuEvent request(QContextMenuEvent::Mouse, inside, cell.row()->mapToGlobal(inside));
    QApplication::sendEvent(cell.row(), &request);
    // The menu is still open after sendEvent() returns, so the cell must open it without blocking.
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().size(), 8);
    menu->close();
}

TEST_F(NativeTimelineCellTest, ReportsDrawsOnlyWhileOnScreen) {
    NativeTimelineCell &cell = shownCell();
    int draws = 0;
    cell.didDrawContent = [&draws] { ++draws; };
    cell.update(value(message(QStringLiteral("m1"))), std::nullopt, QStringLiteral("m1"), 400);
    cell.repaint();
    EXPECT_GE(draws, 1);

    // Grabbing paints the cell whether or not it is on screen.
    draws = 0;
    // The host is 200 high, so at 500 the cell lies wholly outside it while not being hidden
    // itself. The second grab covers the other case: inside the host but hidden.
    cell.move(0, 500); // below the host's bottom edge
    (void)cell.grab();
    cell.move(0, 0);
    cell.hide();
    (void)cell.grab();
    EXPECT_EQ(draws, 0);
    cell.show();
    (void)cell.grab();
    EXPECT_EQ(draws, 1);
}

TEST_F(NativeTimelineCellTest, ClearingForgetsTheRowAndItsCallbacks) {
    NativeTimelineCell &cell = shownCell();
    cell.didDrawContent = [] {};
    cell.contentHeightDidChange = [] {};
    cell.update(value(message(QStringLiteral("m1"))), at(5, 9), QStringLiteral("m1"), 400);
    cell.clear();
    EXPECT_FALSE(cell.lastValue());
    EXPECT_FALSE(cell.lastDateHeader());
    EXPECT_FALSE(cell.lastRenderID());
    EXPECT_EQ(cell.contentWidth(), 0);
    EXPECT_FALSE(cell.didDrawContent);
    EXPECT_FALSE(cell.contentHeightDidChange);
    // The row widget outlives clear() and is only hidden, so row() stays usable.
    EXPECT_TRUE(cell.row()->isHidden());
    EXPECT_EQ(cell.measuredContentHeight(), std::nullopt);
}

} // namespace
} // namespace orvane
