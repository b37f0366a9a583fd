#pragma once

#include "App/Widgets/RowListDelegate.h"

namespace orvane {

class SidebarListModel;

// Paints the sidebar's rows: headings, conversations (avatar, title, unread dot, the selection's
// tint) and the spaces toggle. Titles are drawn as plain text. Each kind's height follows from its
// fonts alone, so the list never lays a row out to measure it.
class SidebarRowDelegate final : public RowListDelegate {
    Q_OBJECT

public:
    // The gap below every row.
    static constexpr int kRowSpacing = 5;

    SidebarRowDelegate(const SidebarListModel &rows, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    [[nodiscard]] int rowHeight(int row) const override;

private:
    // Each kind's height at one text scale: the fonts are measured once per scale, not per row.
    struct Heights {
        double textScale = 0;
        int header = 0;
        int separatedHeader = 0;
        int conversation = 0;
        int toggle = 0;
    };
    [[nodiscard]] const Heights &heights(double textScale) const;

    const SidebarListModel &m_rows;
    mutable Heights m_heights;
};

} // namespace orvane
