#pragma once

#include <QList>
#include <QRect>
#include <QSizeF>

#include <utility>

namespace orvane {

// Where the pages of a PDF stand in a view of a given width: one column, every page scaled by
// the one factor that makes the widest page fill the width between the margins, a gap between
// pages. It is made from the pages' sizes in points, which are read off the main thread with the
// document; after that, where a page stands and which pages a band of the view shows take a
// search, never a pass over every page, however many the document has.
class PdfPageLayout final {
public:
    static constexpr int kMargin = 12;
    static constexpr int kGap = 12;

    PdfPageLayout() = default;
    explicit PdfPageLayout(QList<QSizeF> pagePointSizes);

    [[nodiscard]] qsizetype pageCount() const { return m_sizes.size(); }
    // Whether anything can be shown: some page has a width and a height.
    [[nodiscard]] bool hasArea() const { return m_widest > 0 && m_tallest > 0; }
    // Pixels per point in a view `width` pixels wide.
    [[nodiscard]] double scale(int width) const;
    // The height of the whole column, margins included.
    [[nodiscard]] int contentHeight(int width) const;
    // The page's place in the column, centred across the width.
    [[nodiscard]] QRect pageRect(qsizetype page, int width) const;
    // The first and last pages that the band [top, bottom) of the column shows; first > last when
    // it shows none.
    [[nodiscard]] std::pair<qsizetype, qsizetype> pagesBetween(int top, int bottom, int width) const;

private:
    // Where the page starts, before rounding.
    [[nodiscard]] double top(qsizetype page, double scale) const;

    QList<QSizeF> m_sizes;
    // The heights in points of the pages before each page, one more entry than pages.
    QList<double> m_heightsBefore;
    double m_widest = 0;
    double m_tallest = 0;
};

} // namespace orvane
