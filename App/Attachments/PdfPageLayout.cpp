#include "App/Attachments/PdfPageLayout.h"

#include <algorithm>
#include <cmath>

namespace orvane {

PdfPageLayout::PdfPageLayout(QList<QSizeF> pagePointSizes) : m_sizes(std::move(pagePointSizes)) {
    m_heightsBefore.reserve(m_sizes.size() + 1);
    double sum = 0;
    for (QSizeF &size : m_sizes) {
        // A page the document cannot measure takes no room.
        if (!(size.width() >= kLeastPoints && size.height() >= kLeastPoints) || !std::isfinite(size.width())
            || !std::isfinite(size.height()))
            size = QSizeF(0, 0);
        m_heightsBefore.append(sum);
        sum += size.height();
        m_widest = std::max(m_widest, size.width());
        m_tallest = std::max(m_tallest, size.height());
    }
    m_heightsBefore.append(sum);
}

double PdfPageLayout::scale(int width) const {
    if (!hasArea())
        return 0;
    return std::max(1, width - 2 * kMargin) / m_widest;
}

double PdfPageLayout::top(qsizetype page, double scale) const {
    return kMargin + m_heightsBefore.at(page) * scale + double(page) * kGap;
}

double PdfPageLayout::columnHeight(qsizetype pages, double scale) const {
    // The last gap is the bottom margin.
    return top(pages, scale) - kGap + kMargin;
}

qsizetype PdfPageLayout::shownPages(double scale) const {
    // Columns only grow with the pages they hold; those past the limit may have grown past what
    // a double holds, which compares as larger still.
    qsizetype low = 0;
    qsizetype high = m_sizes.size();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (columnHeight(middle + 1, scale) <= kTallestColumn)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

int PdfPageLayout::contentHeight(int width) const {
    if (m_sizes.isEmpty())
        return 0;
    const double factor = scale(width);
    return int(std::ceil(columnHeight(shownPages(factor), factor)));
}

QRect PdfPageLayout::pageRect(qsizetype page, int width) const {
    const double factor = scale(width);
    if (columnHeight(page + 1, factor) > kTallestColumn)
        return {};
    const QSizeF size = m_sizes.at(page) * factor;
    const int shownWidth = int(std::lround(size.width()));
    return {(width - shownWidth) / 2, int(std::lround(top(page, factor))), shownWidth,
            int(std::lround(size.height()))};
}

std::pair<qsizetype, qsizetype> PdfPageLayout::pagesBetween(int bandTop, int bandBottom, int width) const {
    const double factor = scale(width);
    const qsizetype count = shownPages(factor);
    // The first page whose bottom lies below the band's top, and the last whose top lies above
    // its bottom; both searches run over page numbers, whose places only grow.
    qsizetype low = 0;
    qsizetype high = count;
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (top(middle, factor) + m_sizes.at(middle).height() * factor <= bandTop)
            low = middle + 1;
        else
            high = middle;
    }
    const qsizetype first = low;
    high = count;
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (top(middle, factor) < bandBottom)
            low = middle + 1;
        else
            high = middle;
    }
    return {first, low - 1};
}

} // namespace orvane
