#pragma once

#include "App/Widgets/RowListDelegate.h"

#include <optional>

namespace orvane {

class PaletteResultsModel;

// Paints the palette's rows: headings, conversations (avatar, title, "Unread"), actions (symbol,
// title, shortcut) and the empty text, the highlighted row on an accent plate. Titles are plain
// text. Heights follow from the row's kind alone.
class PaletteRowDelegate final : public RowListDelegate {
    Q_OBJECT

public:
    static constexpr int kRowSpacing = 3;

    PaletteRowDelegate(const PaletteResultsModel &rows, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    [[nodiscard]] int rowHeight(int row) const override;

private:
    // Each kind's height, measured from the fonts once rather than per row.
    struct Heights {
        int header = 0;
        int item = 0;
        int empty = 0;
    };
    [[nodiscard]] const Heights &heights() const;

    const PaletteResultsModel &m_rows;
    mutable std::optional<Heights> m_heights;
};

} // namespace orvane
