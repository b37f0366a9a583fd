#pragma once

#include <QTreeView>

namespace orvane {

// A flat list of painted rows of several heights for lists of any length: it asks the delegate
// for the heights of the rows on screen only (it scrolls by row), where a list view would measure
// every row at each change. No header, no tree lines, no selection of its own: the rows' model
// says what is highlighted. Takes no keyboard focus.
class RowListView final : public QTreeView {
    Q_OBJECT

public:
    explicit RowListView(QWidget *parent = nullptr);

    // Scrolls the least distance that shows `row`; nothing for a row outside the list.
    void revealRow(int row);
};

} // namespace orvane
