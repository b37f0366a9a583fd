#pragma once

#include <QLayoutItem>

namespace orvane {

// The place of a wrapping text in a column that gives the text its width (a horizontally
// Ignored size policy) and takes its height from heightForWidth. An ordinary item asks the text
// for its size hints on every layout pass as well, and a rich text measures those by laying its
// whole document out four to six times; in such a column they place nothing. This item reports
// hints of no height instead, so the column's own hints leave the text out, and whoever answers
// for the column's hints adds `textMinimumSize` back. The text must grow in both directions and
// stand in its place without an alignment: only then are its hints not part of its geometry.
class HeightForWidthTextItem final : public QWidgetItem {
public:
    explicit HeightForWidthTextItem(QWidget *text);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSize() const override;
    [[nodiscard]] QSize maximumSize() const override;

    // The minimum size an ordinary item of the text reports, which measures the text.
    [[nodiscard]] QSize textMinimumSize() const;
};

} // namespace orvane
