#pragma once

#include <QStyledItemDelegate>

namespace orvane {

// The delegate of a RowListView whose rows' heights follow from their place in the list alone
// (a row's kind, never its layout): the view then measures a list of any length by asking for
// heights row by row, without making an index or a size hint for each. A delegate that must lay
// rows out to know their heights says so, and gives estimates for the rows off screen.
class RowListDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    [[nodiscard]] virtual int rowHeight(int row) const = 0;
    // True when rowHeight lays a row out (wrapped text): the view then asks it only for the rows
    // from the top down to the bottom of the screen, and takes estimatedRowHeight below them.
    [[nodiscard]] virtual bool laysOutRows() const { return false; }
    // A height for a row not yet measured, without laying it out.
    [[nodiscard]] virtual int estimatedRowHeight(int row) const { return rowHeight(row); }

    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        return {option.rect.width(), rowHeight(index.row())};
    }
};

} // namespace orvane
