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
//
// The column ends before kTallestColumn pixels: the pages that would reach past it are not shown.
// A document's sizes are its own to choose, and a page a point wide and miles tall, or a million
// tall pages, would otherwise place pages past what an int holds.
class PdfPageLayout final {
public:
    static constexpr int kMargin = 12;
    static constexpr int kGap = 12;
    // Half of what an int holds: room for the view's own sums over the column, and for a page
    // twice as many device pixels tall. Only a page some hundred thousand times taller than wide,
    // or hundreds of thousands of pages, come near it.
    static constexpr int kTallestColumn = 1 << 30;
    // A page narrower or shorter than this, far below PDF's smallest of 3 points, takes no room:
    // fitting such a sliver to the width could take a factor past what a double holds.
    static constexpr double kLeastPoints = 0.001;

    PdfPageLayout() = default;
    explicit PdfPageLayout(QList<QSizeF> pagePointSizes);

    [[nodiscard]] qsizetype pageCount() const { return m_sizes.size(); }
    // Whether anything can be shown: some page has a width and a height.
    [[nodiscard]] bool hasArea() const { return m_widest > 0 && m_tallest > 0; }
    // Pixels per point in a view `width` pixels wide.
    [[nodiscard]] double scale(int width) const;
    // The height of the whole column, margins included.
    [[nodiscard]] int contentHeight(int width) const;
    // The page's place in the column, centred across the width; empty for a page not shown.
    [[nodiscard]] QRect pageRect(qsizetype page, int width) const;
    // The first and last pages that the band [top, bottom) of the column shows; first > last when
    // it shows none.
    [[nodiscard]] std::pair<qsizetype, qsizetype> pagesBetween(int top, int bottom, int width) const;

private:
    // Where the page starts, before rounding.
    [[nodiscard]] double top(qsizetype page, double scale) const;
    // The height of a column of the first `pages` pages, margins included, before rounding.
    [[nodiscard]] double columnHeight(qsizetype pages, double scale) const;
    // How many pages, from the first, the column shows.
    [[nodiscard]] qsizetype shownPages(double scale) const;

    QList<QSizeF> m_sizes;
    // The heights in points of the pages before each page, one more entry than pages.
    QList<double> m_heightsBefore;
    double m_widest = 0;
    double m_tallest = 0;
};

} // namespace orvane
