#include "App/Widgets/RowListView.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyledItemDelegate>

#include <gtest/gtest.h>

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

    model.insertRows(1, 1);
    model.setData(model.index(1), QStringLiteral("dddd"));
    EXPECT_EQ(rowTops(view, model), (QList<int>{0, 10, 50, 70}));
    model.removeRows(0, 1);
    EXPECT_EQ(rowTops(view, model), (QList<int>{0, 40, 60}));
    EXPECT_EQ(view.indexAt(QPoint(5, 45)).row(), 1);

    // The least scrolling that shows a row, either way.
    view.revealRow(2);
    EXPECT_EQ(view.verticalScrollBar()->value(), 50);
    EXPECT_EQ(view.indexAt(QPoint(5, 0)).row(), 1);
    view.revealRow(0);
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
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
    view.verticalScrollBar()->setValue(15'000);
    delegate->painted = 0;
    view.viewport()->repaint();
    EXPECT_EQ(delegate->painted, 4) << "rows of 30 pixels from 15,000 to 15,095";
}

} // namespace
} // namespace orvane
