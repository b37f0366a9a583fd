#pragma once

#include <QStyledItemDelegate>

namespace orvane {

// The delegate of a RowListView whose rows' heights follow from their place in the list alone
// (a row's kind, never its layout): the view then measures a list of any length by asking for
// heights row by row, without making an index or a size hint for each.
class RowListDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    [[nodiscard]] virtual int rowHeight(int row) const = 0;

    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        return {option.rect.width(), rowHeight(index.row())};
    }
};

} // namespace orvane
