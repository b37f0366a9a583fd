#pragma once

#include <QStyledItemDelegate>

namespace orvane {

class PaletteResultsModel;

// Paints the palette's rows: headings, conversations (avatar, title, "Unread"), actions (symbol,
// title, shortcut) and the empty text, the highlighted row on an accent plate. Titles are plain
// text. Heights follow from the row's kind alone.
class PaletteRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kRowSpacing = 3;

    PaletteRowDelegate(const PaletteResultsModel &rows, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    [[nodiscard]] int rowHeight(int row) const;

private:
    const PaletteResultsModel &m_rows;
};

} // namespace orvane
