#include "App/Timeline/Table/NativeTableCellView.h"
#include "App/Timeline/Table/NativeTableDataSource.h"
#include "App/Timeline/Table/NativeTableView.h"

#include "support/Screenshot.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace orvane {
namespace {

const QString kCellIdentifier = QStringLiteral("row");

// A cell that draws the row it shows, so screenshots show which row went where.
class RowCell final : public NativeTableCellView {
public:
    int shownRow = -1;
    QString shownContent;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect().adjusted(0, 0, 0, -1), shownRow % 2 ? QColor(0xe8, 0xee, 0xf7) : QColor(0xff, 0xff, 0xff));
        painter.setPen(QColor(0x99, 0x99, 0x99));
        painter.drawLine(0, height() - 1, width(), height() - 1);
        painter.setPen(Qt::black);
        painter.drawText(rect().adjusted(8, 0, 0, 0), Qt::AlignVCenter, QStringLiteral("row %1 · %2 px").arg(shownRow).arg(height()));
    }
};

// Rows of given heights that record what the table asks of them.
class Rows final : public NativeTableDataSource {
public:
    std::vector<int> heights;
    QList<int> heightQuestions;
    QList<int> cellRequests;
    QList<int> addedRows;
    int cellsCreated = 0;
    std::function<void(NativeTableView &, int)> onAdd;
    // What the rows show. While it is set, the source tells the table which pooled cell already
    // shows a row, and notes of every pooled cell it fills anew whether it came hidden.
    QString content;
    QList<bool> refilledHidden;

    int numberOfRows(NativeTableView &) override { return int(heights.size()); }
    int heightOfRow(NativeTableView &, int row) override {
        heightQuestions.append(row);
        return heights[std::size_t(row)];
    }
    NativeTableCellView *viewForRow(NativeTableView &table, int row) override {
        cellRequests.append(row);
        std::function<bool(const NativeTableCellView &)> holdsRow;
        if (!content.isEmpty()) {
            holdsRow = [this, row](const NativeTableCellView &pooled) {
                const auto &held = static_cast<const RowCell &>(pooled);
                return held.shownContent == content && held.shownRow == row;
            };
        }
        auto *cell = static_cast<RowCell *>(table.dequeueReusableCell(kCellIdentifier, holdsRow));
        if (!cell) {
            cell = new RowCell;
            cell->setIdentifier(kCellIdentifier);
            ++cellsCreated;
        } else if (!content.isEmpty() && (cell->shownContent != content || cell->shownRow != row)) {
            refilledHidden.append(cell->isHidden());
        }
        cell->shownContent = content;
        cell->shownRow = row;
        cell->update();
        return cell;
    }
    void didAddRowView(NativeTableView &table, int row) override {
        addedRows.append(row);
        if (onAdd)
            onAdd(table, row);
    }
};

class NativeTableViewTest : public ::testing::Test {
protected:
    void show(std::vector<int> heights, QSize size = QSize(320, 400)) {
        rows.heights = std::move(heights);
        table.resize(size);
        table.setDataSource(&rows);
        table.show();
        table.layoutIfNeeded();
        rows.heightQuestions.clear();
        rows.cellRequests.clear();
        rows.addedRows.clear();
    }

    // Every cell on screen stands at its row's place and, unless rows moved under it since it
    // was filled, shows that row.
    void expectCellsInPlace(bool filledForTheirRows = true) {
        const QRect visible = table.visibleRect();
        const NativeTableView::RowRange onScreen = table.rowsInRect(visible);
        const QList<NativeTableView::AvailableRow> available = table.availableRowViews();
        ASSERT_EQ(available.size(), onScreen.count);
        for (const NativeTableView::AvailableRow &entry : available) {
            EXPECT_TRUE(onScreen.contains(entry.row));
            if (filledForTheirRows) {
                EXPECT_EQ(static_cast<RowCell *>(entry.cell)->shownRow, entry.row);
            }
            EXPECT_EQ(entry.cell->geometry(), table.rectOfRow(entry.row).translated(0, -visible.top()));
            EXPECT_TRUE(entry.cell->isVisible());
        }
    }

    Rows rows;
    NativeTableView table;
};

std::vector<int> uniform(int count, int height) { return std::vector<int>(std::size_t(count), height); }

TEST_F(NativeTableViewTest, RowGeometryFollowsTheHeights) {
    show({30, 50, 20, 100, 40});
    EXPECT_EQ(table.rectOfRow(0), QRect(0, 0, table.rowWidth(), 30));
    EXPECT_EQ(table.rectOfRow(3), QRect(0, 100, table.rowWidth(), 100));
    EXPECT_TRUE(table.rectOfRow(5).isNull());
    EXPECT_TRUE(table.rectOfRow(-1).isNull());
    EXPECT_EQ(table.documentSize(), QSize(table.rowWidth(), 240));

    struct Case {
        QRect rect;
        NativeTableView::RowRange rows;
    };
    const int w = table.rowWidth();
    const Case cases[] = {
        {QRect(0, 0, w, 1), {0, 1}},
        {QRect(0, 30, w, 50), {1, 1}},     // exactly one row: its edges touch no neighbour
        {QRect(0, 29, w, 2), {0, 2}},
        {QRect(0, -50, w, 81), {0, 2}},    // above the first row counts from it
        {QRect(0, 200, w, 500), {4, 1}},   // past the end counts to the last row
        {QRect(0, 240, w, 10), {}},
        {QRect(0, 10, w, 0), {}},
        {QRect(0, 0, w, 240), {0, 5}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(table.rowsInRect(c.rect), c.rows) << c.rect.y() << "+" << c.rect.height();
}

TEST_F(NativeTableViewTest, ScrollingAHundredThousandRowsKeepsAScreenfulOfCells) {
    show(uniform(100'000, 40));
    EXPECT_EQ(rows.cellsCreated, 10);
    expectCellsInPlace();

    int pages = 0;
    while (table.visibleRect().bottom() + 1 < table.documentSize().height()) {
        table.scrollToOffset(table.visibleRect().top() + 373);   // pages that cut rows in half
        ++pages;
        if (pages % 997 == 0)
            expectCellsInPlace();
    }
    expectCellsInPlace();
    EXPECT_EQ(table.rowsInRect(table.visibleRect()).first + table.rowsInRect(table.visibleRect()).count, 100'000);
    // A screenful of 400 px cut mid-row shows 11 rows; no height was asked again.
    EXPECT_LE(rows.cellsCreated, 11);
    EXPECT_LE(table.cellCount(), 11 + 8);
    EXPECT_TRUE(rows.heightQuestions.isEmpty());
}

TEST_F(NativeTableViewTest, OnlyRowsComingOnScreenAskForCells) {
    show(uniform(100, 40));
    table.scrollToOffset(20);
    EXPECT_EQ(rows.cellRequests, QList<int>{10});
    EXPECT_EQ(rows.addedRows, QList<int>{10});
    expectCellsInPlace();
    EXPECT_EQ(table.viewAt(50, false), nullptr);
}

TEST_F(NativeTableViewTest, UserScrollingIsToldApartFromScrollingByCalls) {
    show(uniform(200, 40));
    QSignalSpy userScrolls(&table, &NativeTableView::userDidScroll);
    QSignalSpy moves(&table, &NativeTableView::visibleRectChanged);

    table.scrollToOffset(100);
    EXPECT_EQ(userScrolls.count(), 0);
    EXPECT_EQ(moves.count(), 1);

    QWheelEvent wheel(QPointF(50, 50), table.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(table.viewport(), &wheel);
    // Told together with the move, so handlers see where the view now stands.
    EXPECT_EQ(userScrolls.count(), 1);
    EXPECT_GT(table.visibleRect().top(), 100);
    expectCellsInPlace();

    const int beforeKey = table.visibleRect().top();
    QTest::keyClick(&table, Qt::Key_PageDown);
    EXPECT_EQ(userScrolls.count(), 2);
    EXPECT_EQ(table.visibleRect().top(), beforeKey + table.viewport()->height());

    // A key at the very end moves nothing; it is still told once the event is over.
    table.scrollToOffset(table.documentSize().height());
    QTest::keyClick(&table, Qt::Key_PageDown);
    QCoreApplication::processEvents();
    EXPECT_EQ(userScrolls.count(), 3);
}

TEST_F(NativeTableViewTest, InsertingAndRemovingRowsMovesTheirCellsAlong) {
    show(uniform(20, 40));
    table.scrollToOffset(80);
    table.layoutIfNeeded();
    NativeTableCellView *cellOfRow3 = table.viewAt(3, false);
    NativeTableCellView *cellOfRow5 = table.viewAt(5, false);
    ASSERT_NE(cellOfRow3, nullptr);
    QSignalSpy sizes(&table, &NativeTableView::documentSizeChanged);

    rows.heights.insert(rows.heights.begin() + 4, {25, 35});
    table.insertRows(4, 2);
    EXPECT_EQ(rows.heightQuestions, (QList<int>{4, 5}));
    EXPECT_EQ(sizes.count(), 1);
    EXPECT_EQ(table.documentSize().height(), 20 * 40 + 60);
    EXPECT_EQ(table.viewAt(3, false), cellOfRow3);
    EXPECT_EQ(table.viewAt(7, false), cellOfRow5);

    rows.heights.erase(rows.heights.begin() + 3, rows.heights.begin() + 6);
    table.removeRows(3, 3);
    EXPECT_TRUE(cellOfRow3->isHidden());
    EXPECT_EQ(table.viewAt(4, false), cellOfRow5);
    EXPECT_EQ(table.rectOfRow(4).top(), 3 * 40 + 40);
    table.layoutIfNeeded();
    expectCellsInPlace(false);

    // Rows appended at the end are asked for alone.
    rows.heightQuestions.clear();
    rows.heights.push_back(70);
    table.insertRows(int(rows.heights.size()) - 1, 1);
    EXPECT_EQ(rows.heightQuestions, QList<int>{int(rows.heights.size()) - 1});
}

TEST_F(NativeTableViewTest, NotedHeightsAreAskedAgainAndMoveTheRowsBelow) {
    show(uniform(30, 40));
    rows.heights[2] = 140;
    rows.heights[20] = 10;
    table.noteHeightOfRows({2, 20});
    EXPECT_EQ(rows.heightQuestions, (QList<int>{2, 20}));
    EXPECT_EQ(table.rectOfRow(3).top(), 2 * 40 + 140);
    EXPECT_EQ(table.documentSize().height(), 30 * 40 + 100 - 30);
    EXPECT_TRUE(table.needsLayout());
    table.layoutIfNeeded();
    expectCellsInPlace();

    // Noting every row asks every row once.
    rows.heightQuestions.clear();
    QList<int> all;
    for (int row = 0; row < 30; ++row)
        all.append(row);
    table.noteHeightOfRows(all);
    EXPECT_EQ(rows.heightQuestions, all);
}

TEST_F(NativeTableViewTest, ReloadGivesEachRowItsCellBack) {
    show(uniform(50, 40));
    table.scrollToOffset(200);
    QList<NativeTableView::AvailableRow> before = table.availableRowViews();
    const int created = rows.cellsCreated;

    table.reloadData();
    EXPECT_TRUE(table.availableRowViews().isEmpty());
    table.layoutIfNeeded();
    const QList<NativeTableView::AvailableRow> after = table.availableRowViews();
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].row, before[i].row);
        EXPECT_EQ(after[i].cell, before[i].cell);
    }
    EXPECT_EQ(rows.cellsCreated, created);
    EXPECT_EQ(rows.heightQuestions.size(), 50);
}

TEST_F(NativeTableViewTest, OtherRowsTakeTheCellsPooledLongestAndARowShownBeforeGetsItsOwnCellBack) {
    rows.content = QStringLiteral("first");
    show(uniform(50, 40));
    const QList<NativeTableView::AvailableRow> first = table.availableRowViews();
    ASSERT_EQ(first.size(), 10);
    for (int spare = 0; spare < 10; ++spare) {
        auto *cell = new RowCell;
        cell->setIdentifier(kCellIdentifier);
        table.addReusableCell(cell);
    }

    // Other rows take the spare cells, pooled before the screen they replace, and are filled
    // while hidden; the cells of the first rows wait in the pool.
    rows.content = QStringLiteral("second");
    table.reloadData();
    table.layoutIfNeeded();
    expectCellsInPlace();
    EXPECT_EQ(rows.refilledHidden, QList<bool>(10, true));
    for (const NativeTableView::AvailableRow &entry : first)
        EXPECT_TRUE(entry.cell->isHidden()) << entry.row;

    // Back to the first rows: each gets the cell that shows it, untouched.
    rows.refilledHidden.clear();
    rows.content = QStringLiteral("first");
    table.reloadData();
    table.layoutIfNeeded();
    expectCellsInPlace();
    EXPECT_TRUE(rows.refilledHidden.isEmpty());
    const QList<NativeTableView::AvailableRow> again = table.availableRowViews();
    ASSERT_EQ(again.size(), first.size());
    for (qsizetype i = 0; i < again.size(); ++i)
        EXPECT_EQ(again[i].cell, first[i].cell) << again[i].row;
    EXPECT_EQ(rows.cellsCreated, 10);
}

// Notes, for every cell shown, whether the viewport showed at that moment.
class ShowsIntoViewport final : public QObject {
public:
    explicit ShowsIntoViewport(const NativeTableView &table) : m_table(table) { qApp->installEventFilter(this); }
    QList<bool> viewportShown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::ShowToParent && dynamic_cast<RowCell *>(watched))
            viewportShown.append(m_table.viewport()->isVisible());
        return false;
    }

private:
    const NativeTableView &m_table;
};

TEST_F(NativeTableViewTest, RowsAllReplacedHideTheirCellsAtOnceAndTheNewOnesShowWithTheViewport) {
    rows.content = QStringLiteral("first");
    show(uniform(50, 40));
    table.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&table));
    const QList<NativeTableView::AvailableRow> first = table.availableRowViews();
    ASSERT_EQ(first.size(), 10);
    ShowsIntoViewport shows(table);

    {
        NativeTableView::CellsShownTogether together(table);
        rows.content = QStringLiteral("second");
        table.reloadData(NativeTableView::Reload::rowsReplaced);
        for (const NativeTableView::AvailableRow &entry : first)
            EXPECT_TRUE(entry.cell->isHidden()) << entry.row;
        {
            // An inner hold ends without showing what the outer one holds back.
            NativeTableView::CellsShownTogether inner(table);
            table.layoutIfNeeded();
        }
        EXPECT_FALSE(table.viewport()->isVisible());
        table.scrollToOffset(200);
    }
    expectCellsInPlace();
    EXPECT_TRUE(table.viewport()->isVisible());
    EXPECT_FALSE(shows.viewportShown.isEmpty());
    EXPECT_FALSE(shows.viewportShown.contains(true));

    // Rows that may be kept are refilled one by one in the shown viewport, as are rows replaced
    // while something in the viewport holds the keyboard, which hiding it would take away.
    auto *field = new QLineEdit(table.viewport());
    field->show();
    for (const bool fieldFocused : {false, true}) {
        shows.viewportShown.clear();
        if (fieldFocused) {
            field->setFocus();
            ASSERT_TRUE(field->hasFocus());
        }
        std::optional<NativeTableView::CellsShownTogether> together;
        if (fieldFocused)
            together.emplace(table);
        rows.content = fieldFocused ? QStringLiteral("fourth") : QStringLiteral("third");
        table.reloadData(fieldFocused ? NativeTableView::Reload::rowsReplaced : NativeTableView::Reload::rowsKept);
        table.layoutIfNeeded();
        expectCellsInPlace();
        EXPECT_EQ(shows.viewportShown, QList<bool>(10, true)) << fieldFocused;
    }
    EXPECT_TRUE(field->hasFocus());
}

TEST_F(NativeTableViewTest, ACellMadeForARowOffScreenGoesBackToThePool) {
    show(uniform(100, 40));
    NativeTableCellView *made = table.viewAt(60, true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(table.viewAt(60, false), made);
    EXPECT_EQ(rows.addedRows, QList<int>{60});
    QCoreApplication::processEvents();   // the layout that follows
    EXPECT_EQ(table.viewAt(60, false), nullptr);
    EXPECT_TRUE(made->isHidden());
    EXPECT_EQ(table.viewAt(100, true), nullptr);
}

TEST_F(NativeTableViewTest, ScrollRowToVisibleMovesAsLittleAsNeeded) {
    show({40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 600, 40, 40}, QSize(320, 200));
    struct Case {
        int startOffset;
        int row;
        int expectedOffset;
    };
    const Case cases[] = {
        {0, 2, 0},            // on screen already
        {0, 6, 7 * 40 - 200}, // below: its bottom at the bottom edge
        {200, 1, 40},         // above: its top at the top edge
        {0, 12, 1080 - 200},  // taller than the view, from above: its bottom shows
        {1100, 12, 480},      // and from below: its top shows
        {0, 14, 1160 - 200},
    };
    for (const Case &c : cases) {
        table.scrollToOffset(c.startOffset);
        table.scrollRowToVisible(c.row);
        EXPECT_EQ(table.visibleRect().top(), c.expectedOffset) << "row " << c.row << " from " << c.startOffset;
    }
}

TEST_F(NativeTableViewTest, RowsKeepTheirWidthWhenTheScrollBarComesAndGoes) {
    show(uniform(3, 40));
    table.layoutIfNeeded();
    const int width = table.rowWidth();
    EXPECT_FALSE(table.verticalScrollBar()->isVisible());
    const QSize contentBefore = table.contentSize();
    NativeTableCellView *first = table.viewAt(0, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width(), width);
    saveScreenshot(table, QStringLiteral("table-rows-without-scroll-bar"));

    rows.heights = uniform(100, 40);
    table.insertRows(3, 97);
    QCoreApplication::processEvents();
    ASSERT_TRUE(table.verticalScrollBar()->isVisible());
    // The bar takes the room that was kept free for it.
    EXPECT_EQ(table.viewport()->width(), width);
    EXPECT_EQ(table.rowWidth(), width);
    EXPECT_EQ(table.contentSize(), contentBefore);
    EXPECT_EQ(first->width(), width);
    saveScreenshot(table, QStringLiteral("table-rows-with-scroll-bar"));
}

TEST_F(NativeTableViewTest, ResizingReflowsCellsAndTellsTheNewSizes) {
    show(uniform(100, 40));
    QSignalSpy moves(&table, &NativeTableView::visibleRectChanged);
    QSignalSpy sizes(&table, &NativeTableView::documentSizeChanged);
    table.resize(420, 200);
    EXPECT_GE(moves.count(), 1);
    EXPECT_GE(sizes.count(), 1);
    EXPECT_EQ(table.contentSize(), QSize(table.rowWidth(), 200));
    EXPECT_EQ(table.rowsInRect(table.visibleRect()).count, 5);
    expectCellsInPlace();
}

TEST_F(NativeTableViewTest, AHeightNotedWhileACellIsPlacedSettlesInTheSameLayout) {
    // As a row measured once it is on screen would: the first cell placed grows the row.
    rows.onAdd = [this](NativeTableView &t, int row) {
        if (row == 0 && rows.heights[0] != 120) {
            rows.heights[0] = 120;
            t.noteHeightOfRows({0});
        }
    };
    QSignalSpy layouts(&table, &NativeTableView::didLayout);
    show(uniform(20, 40));
    EXPECT_EQ(table.rectOfRow(1).top(), 120);
    EXPECT_FALSE(table.needsLayout());
    expectCellsInPlace();
    // Rows 0-7 fill 400 px now; rows 8 and 9, which fitted before, were never made.
    EXPECT_EQ(rows.cellsCreated, 8);
    EXPECT_GE(layouts.count(), 1);
}

TEST_F(NativeTableViewTest, TellsWhenItDrewAndWithoutADataSourceShowsNothing) {
    show(uniform(10, 40));
    QSignalSpy draws(&table, &NativeTableView::didDraw);
    table.grab();
    EXPECT_GE(draws.count(), 1);

    table.setDataSource(nullptr);
    table.layoutIfNeeded();
    EXPECT_EQ(table.numberOfRows(), 0);
    EXPECT_TRUE(table.availableRowViews().isEmpty());
    EXPECT_EQ(table.viewAt(0, true), nullptr);
}

TEST(NativeTableViewKeyboardTest, PagingKeepsTheKeyboardInTheTableWhenTheFocusedRowScrollsAway) {
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *table = new NativeTableView;
    // Next in the tab chain, like the composer below a timeline.
    auto *field = new QLineEdit;
    layout->addWidget(table);
    layout->addWidget(field);
    Rows rows;
    rows.heights = uniform(300, 40);
    // Each cell takes the keyboard on a click and holds a button in the tab chain, like a
    // message row's text and its menu button.
    rows.onAdd = [](NativeTableView &shown, int row) {
        for (const NativeTableView::AvailableRow &entry : shown.availableRowViews()) {
            if (entry.row != row || entry.cell->findChild<QToolButton *>())
                continue;
            entry.cell->setFocusPolicy(Qt::ClickFocus);
            auto *button = new QToolButton(entry.cell);
            button->setFocusPolicy(Qt::TabFocus);
            button->show();
        }
    };
    table->setDataSource(&rows);
    window.resize(320, 440);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    table->layoutIfNeeded();
    table->availableRowViews().first().cell->setFocus(Qt::MouseFocusReason);

    int presses = 0;
    while (table->visibleRect().bottom() + 1 < table->documentSize().height()) {
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << "after " << presses << " presses";
        ASSERT_TRUE(focused == table || table->isAncestorOf(focused)) << "after " << presses << " presses";
        const int before = table->visibleRect().top();
        QTest::keyClick(focused, Qt::Key_PageDown);
        ASSERT_GT(table->visibleRect().top(), before) << "after " << presses << " presses";
        ++presses;
    }
    EXPECT_GT(presses, 20);
    EXPECT_TRUE(table->hasFocus());
}

} // namespace
} // namespace orvane
