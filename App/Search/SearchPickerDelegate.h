#pragma once

#include "App/Widgets/RowListDelegate.h"

namespace orvane {

class SearchPickerModel;

// Paints a picker's rows: one line of plain text each, elided, the highlighted row on the
// selection colour and the choice in force with a check mark. Every row has the same height.
class SearchPickerDelegate final : public RowListDelegate {
    Q_OBJECT

public:
    explicit SearchPickerDelegate(const SearchPickerModel &rows, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    [[nodiscard]] int rowHeight(int row) const override;

private:
    const SearchPickerModel &m_rows;
    mutable int m_height = 0;
};

} // namespace orvane
