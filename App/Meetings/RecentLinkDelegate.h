#pragma once

#include "App/Widgets/RowListDelegate.h"

namespace orvane {

// Paints one meeting link of the join sheet as a link-style button: its full text in the accent
// colour on one line, elided when too long, the whole text in its tooltip. Every row has one height.
class RecentLinkDelegate final : public RowListDelegate {
    Q_OBJECT

public:
    explicit RecentLinkDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    [[nodiscard]] int rowHeight(int row) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    QFont m_font;
    int m_rowHeight;
};

} // namespace orvane
