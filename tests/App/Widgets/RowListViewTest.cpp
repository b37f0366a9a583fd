/*
 * Drives a list view through model changes, scrolling, keys and clicks, and compares what it
 * reports with positions worked out by hand. Small delegates give rows heights that follow from
 * their text or number, and some count measuring or painting so that a test can tell how much work
 * the view did. The ActingRows fixture puts a text field above a list in which some rows can be
 * triggered; its tests follow focus, presses and accessibility through to the rowTriggered signal.
 * The view is shown before positions or counts are read.
 */
#include "App/Widgets/RowListView.h"

#include "App/Widgets/RowListDelegate.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace orvane {
namespace {

// Rows ten pixels tall per character of their text; counts the rows it paints.
class LengthDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        return {option.rect.width(), 10 * int(index.data().toString().size())};
    }
    void paint(QPainter *, const QStyleOptionViewItem &, const QModelIndex &) const override { ++painted; }
    mutable int painted = 0;
};

// visualRect is relative to the viewport; adding the scroll value gives tops within the whole
// content, whatever the scroll position.
QList<int> rowTops(const RowListView &view, const QAbstractItemModel &model) {
    QList<int> tops;
    for (int row = 0; row < model.rowCount(); ++row)
        tops.append(view.visualRect(model.index(row, 0)).top() + view.verticalScrollBar()->value());
    return tops;
}

TEST(RowListViewTest, PlacesRowsByTheirHeightsThroughEveryChange) {
    QStringListModel model(QStringList{"a", "bb", "ccc"});
    RowListView view;
    view.setModel(&model);
    // A delegate set after the model measures the rows again.
    view.setItemDelegate(new LengthDelegate(&view));
    view.resize(100, 40);
    view.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(rowTops(view, model), (QList<int>{0, 10, 30}));
    EXPECT_EQ(view.contentHeight(), 60);

    // The new row starts with empty text, so 0 pixels tall; only the data change makes it 40 and
    // moves the rows below from 10 and 30 to 50 and 70.
    model.insertRows(1, 1);
    model.setData(model.index(1), QStringLiteral("dddd"));
    EXPECT_EQ(rowTops(view, model), (QList<int>{0, 10, 50, 70}));
    model.removeRows(0, 1);
    EXPECT_EQ(rowTops(view, model), (QList<int>{0, 40, 60}));
    EXPECT_EQ(view.indexAt(QPoint(5, 45)).row(), 1);

    // The least scrolling that shows a row, either way.
    view.revealRow(2);
    // Row 2 ends at 90, and 90 less the 40 of the viewport is 50.
    EXPECT_EQ(view.verticalScrollBar()->value(), 50);
    EXPECT_EQ(view.indexAt(QPoint(5, 0)).row(), 1);
    view.revealRow(0);
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
}

// Rows of 10, 20 and 30 pixels in turn that must be laid out to know it, estimated at 10;
// remembers the furthest row it measured.
class LayingOutDelegate final : public RowListDelegate {
public:
    using RowListDelegate::RowListDelegate;
    int rowHeight(int row) const override {
        furthest = std::max(furthest, row);
        ++measured;
        return 10 * (1 + row % 3);
    }
    bool laysOutRows() const override { return true; }
    int estimatedRowHeight(int) const override { return 10; }
    void paint(QPainter *, const QStyleOptionViewItem &, const QModelIndex &) const override {}
    mutable int furthest = -1;
    mutable int measured = 0;
};

TEST(RowListViewTest, LaysOutRowsOnlyDownToTheBottomOfTheScreen) {
    QStringListModel model(QStringList(1000, QStringLiteral("row")));
    RowListView view;
    auto *delegate = new LayingOutDelegate(&view);
    view.setItemDelegate(delegate);
    view.resize(100, 95);
    view.show();
    QCoreApplication::processEvents();
    // The view has its size before the rows arrive, so the delegate is asked only for what that
    // size needs.
    view.setModel(&model);
    QCoreApplication::processEvents();
    // Heights of 10, 20, 30, 10, 20 and 30 end at 120, so row 5, from 90, is the one that crosses
    // 95. Rows past it count at the estimated 10.
    EXPECT_EQ(delegate->furthest, 5) << "the rows from 0 to 95";
    EXPECT_EQ(rowTops(view, model).mid(0, 8), (QList<int>{0, 10, 30, 60, 70, 90, 120, 130}));

    // Rows coming on screen from below are laid out; nothing above them moves.
    view.verticalScrollBar()->setValue(200);
    // Five groups of 60 make 300, so row 14 covers 270 to 300 and holds the bottom edge at 295.
    // Row 10 runs from 190 to 210, so 10 of its pixels are above the top edge at 200.
    EXPECT_EQ(delegate->furthest, 14) << "the rows down to 295";
    EXPECT_EQ(view.indexAt(QPoint(5, 0)).row(), 10);
    EXPECT_EQ(view.visualRect(model.index(10, 0)).top(), -10);

    // Revealing a row lays out every row above it, so that it lands at the bottom edge.
    view.revealRow(999);
    EXPECT_EQ(delegate->furthest, 999);
    // 333 groups of 60 hold rows 0 to 998, and row 999, with 999 % 3 = 0, adds 10.
    EXPECT_EQ(view.contentHeight(), 333 * 60 + 10);
    // QRect::bottom is the last pixel inside, so the lower edge of a viewport of 95 is 94.
    EXPECT_EQ(view.visualRect(model.index(999, 0)).bottom(), 94);

    // Many rows inserted on screen: only the rows from them down to the bottom are laid out.
    view.revealRow(0);
    // Reset after scrolling back, so that the count holds only the measuring the insertion causes.
    delegate->measured = 0;
    model.insertRows(2, 500);
    QCoreApplication::processEvents();
    // Row 2 starts at 30, and rows 2 to 5 end at 60, 70, 90 and 120. The other 496 new rows stay
    // at their estimate.
    EXPECT_EQ(delegate->measured, 4) << "the rows 2 to 5, from 30 to 95";
    EXPECT_EQ(rowTops(view, model).mid(0, 7), (QList<int>{0, 10, 30, 60, 70, 90, 120}));
}

TEST(RowListViewTest, PaintsOnlyTheRowsOnScreen) {
    QStringListModel model(QStringList(1000, QStringLiteral("row")));
    RowListView view;
    auto *delegate = new LengthDelegate(&view);
    view.setItemDelegate(delegate);
    view.setModel(&model);
    view.resize(100, 95);
    view.show();
    QCoreApplication::processEvents();
    // Row 500 starts at 15,000; row 503 starts at 15,090 and is cut off by the bottom edge, which
    // makes it the fourth.
    view.verticalScrollBar()->setValue(15'000);
    delegate->painted = 0;
    // repaint paints before it returns, so the count can be read on the next line.
    view.viewport()->repaint();
    EXPECT_EQ(delegate->painted, 4) << "rows of 30 pixels from 15,000 to 15,095";
}

// Rows 30 pixels tall that paint nothing, so that what shows is the view's own.
class BlankRows final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override {
        return {option.rect.width(), 30};
    }
    void paint(QPainter *, const QStyleOptionViewItem &, const QModelIndex &) const override {}
};

// A field and, below it, rows "a" to "f" of which the headings ("-") do not act; the rows' left
// half acts, as a button inside a wider row would.
class ActingRows : public ::testing::Test {
protected:
    void SetUp() override {
        auto *column = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        list = new RowListView(&window);
        list->setItemDelegate(new BlankRows(list));
        list->setModel(&model);
        // An empty rectangle marks a row that does not act; the arrow keys pass over it and clicks
        // on it do nothing.
        list->makeRowsActionable([this](int row, const QRect &rect) {
            return model.index(row).data().toString() == u"-" ? QRect() : rect.adjusted(0, 0, -rect.width() / 2, 0);
        });
        // The spy needs a list to watch, which exists only once SetUp has run this far; hence the
        // optional.
        spy.emplace(list, &RowListView::rowTriggered);
        column->addWidget(field);
        column->addWidget(list);
        window.resize(200, 260);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
    }
    QPoint inside(int row) const { return list->actionRect(row).center(); }
    QList<int> triggered() const {
        QList<int> rows;
        for (const QList<QVariant> &arguments : *spy)
            rows.append(arguments.first().toInt());
        return rows;
    }

    // Members are destroyed from last to first: the spy before the list it watches, and the
    // window, which owns the list, before the model the list shows.
    QStringListModel model{QStringList{"-", "a", "b", "-", "c", "d"}};
    QWidget window;
    QLineEdit *field = nullptr;
    RowListView *list = nullptr;
    std::optional<QSignalSpy> spy;
};

TEST_F(ActingRows, TabReachesThemArrowsMoveAmongThemAndReturnOrSpaceTriggers) {
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(list->hasFocus());
    EXPECT_EQ(list->focusedRow(), 1) << "the first row that acts";
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->focusedRow(), 1) << "no wrapping";
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->focusedRow(), 4) << "past the heading";
    QTest::keyClick(list, Qt::Key_Return);
    QTest::keyClick(list, Qt::Key_End);
    QTest::keyClick(list, Qt::Key_Space);
    QTest::keyClick(list, Qt::Key_Home);
    QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(triggered(), (QList<int>{4, 5, 1}));
    EXPECT_EQ(field->text(), QString()) << "the keys stay with the list";

    // Rows added above keep the ring on its row; a heading that takes its place hands it on.
    model.insertRows(0, 2);
    // Inserted rows hold empty text, which the callback lets act, so they become headings only
    // here.
    model.setData(model.index(0), QStringLiteral("-"));
    model.setData(model.index(1), QStringLiteral("-"));
    EXPECT_EQ(list->focusedRow(), 3);
    model.setData(model.index(3), QStringLiteral("-"));
    EXPECT_EQ(list->focusedRow(), 4);

    QTest::keyClick(list, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(field->hasFocus()) << "Shift+Tab leaves the list";
}

TEST_F(ActingRows, AClickTriggersOnlyWhereItWasPressedAndLeavesTheFocus) {
    QWidget *viewport = list->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, inside(2));
    EXPECT_EQ(triggered(), QList<int>{2});
    EXPECT_TRUE(field->hasFocus()) << "a click keeps the keys where the user types";

    QTest::mousePress(viewport, Qt::LeftButton, {}, inside(1));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, inside(2));
    QTest::mousePress(viewport, Qt::LeftButton, {}, inside(4));
    // The area is the left half of the row, so its centre plus its full width lands at three
    // quarters: still in the row, but outside the area.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, inside(4) + QPoint(list->actionRect(4).width(), 0));
    // A heading's action area is empty and has no point inside, so the click goes to the row's own
    // rectangle.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, list->visualRect(model.index(3)).center());
    QTest::mouseClick(viewport, Qt::RightButton, {}, inside(5));
    EXPECT_EQ(triggered(), QList<int>{2}) << "released on another row, outside the area, a heading, another button";

    // The rows changed under the press.
    QTest::mousePress(viewport, Qt::LeftButton, {}, inside(5));
    // Setting the same texts again still resets the model, so row 5 looks unchanged but no longer
    // counts as the row that was pressed.
    model.setStringList({"-", "a", "b", "-", "c", "d"});
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, inside(5));
    EXPECT_EQ(triggered(), QList<int>{2});
}

TEST_F(ActingRows, TheFocusedRowShowsARingAndIsAFocusedButtonToAssistiveTechnology) {
    const QImage unfocused = list->viewport()->grab().toImage();
    QTest::keyClick(field, Qt::Key_Tab);
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->focusedRow(), 2);
    const QImage focused = list->viewport()->grab().toImage();
    const QRect ring = list->actionRect(2);
    // The rows paint nothing, so a pixel that differs was drawn by the view for the focus.
    int changed = 0;
    int changedOutside = 0;
    for (int y = 0; y < focused.height(); ++y) {
        for (int x = 0; x < focused.width(); ++x) {
            if (focused.pixel(x, y) != unfocused.pixel(x, y))
                ++(ring.contains(x, y) ? changed : changedOutside);
        }
    }
    EXPECT_GT(changed, 2 * ring.width()) << "a ring along the row's edges";
    EXPECT_EQ(changedOutside, 0);

    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(view, nullptr);
    QAccessibleInterface *row = view->focusChild();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("b"));
    EXPECT_EQ(row->role(), QAccessible::Button);
    EXPECT_TRUE(row->state().focusable && row->state().focused);
    EXPECT_FALSE(view->child(0)->state().focusable) << "a heading";
    EXPECT_EQ(view->child(0)->role(), QAccessible::ListItem);
    ASSERT_NE(row->actionInterface(), nullptr);
    row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(triggered(), QList<int>{2});

    field->setFocus();
    EXPECT_EQ(view->focusChild(), nullptr);
}

} // namespace
} // namespace orvane
