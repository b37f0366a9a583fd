/*
 * Paints a symbol, a title and a detail text as one centred column. column() works out the three
 * rectangles for a given width, with the column's top at zero; sizeHint(), heightForWidth() and
 * paintEvent() all rely on it, so the height asked for matches what is drawn. New content comes in
 * through setContent(), which also updates the accessible texts and asks for a new layout and a
 * repaint.
 */
#include "App/Widgets/QuietEmptyState.h"

#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/Symbol.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

constexpr double kPadding = 20;
constexpr double kSpacing = 9;
constexpr double kSymbolSize = 24;
constexpr double kDetailWidth = 330;
// Measuring and drawing share these flags; with different ones the text could wrap otherwise than
// its box was measured for.
constexpr int kTextFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;

QFont titleFont() {
    return systemFont(14, QFont::DemiBold);
}

QFont detailFont() {
    return systemFont(12);
}

// The band the text wraps in, `width` wide and centred on `centre`, as high as the wrapped text.
QRectF textBox(const QFont &font, const QString &text, double centre, double top, double width) {
    // The height of 1e6 is only a generous limit, so the bounds give the height the wrapped text
    // really takes. Empty text is given none.
    const QRectF bounds = QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1e6), kTextFlags, text);
    return {centre - width / 2, top, width, text.isEmpty() ? 0 : bounds.height()};
}

} // namespace

QuietEmptyState::QuietEmptyState(QString symbol, QString title, QString detail, QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setContent(std::move(symbol), std::move(title), std::move(detail));
}

void QuietEmptyState::setContent(QString symbol, QString title, QString detail) {
    m_symbol = std::move(symbol);
    m_title = std::move(title);
    m_detail = std::move(detail);
    setAccessibleName(m_title);
    setAccessibleDescription(m_detail);
    updateGeometry();
    update();
}

QuietEmptyState::Column QuietEmptyState::column(double width) const {
    // A width of 400 leaves 360 inside the padding: the symbol spans 188 to 212, the title starts
    // at 33 and may use all 360, and the detail wraps in the 330 from 35 to 365. A width below the
    // padding gives 0, not a negative box.
    const double inner = std::max(0.0, width - 2 * kPadding);
    const double centre = width / 2;
    Column column;
    column.symbol = QRectF(centre - kSymbolSize / 2, 0, kSymbolSize, kSymbolSize);
    column.title = textBox(titleFont(), m_title, centre, column.symbol.bottom() + kSpacing, inner);
    column.detail = textBox(detailFont(), m_detail, centre, column.title.bottom() + kSpacing,
                            std::min(inner, kDetailWidth));
    return column;
}

QSize QuietEmptyState::sizeHint() const {
    // The title counts at its full length on one line, the detail up to its cap: a long detail
    // under a short title gives 330 plus the padding, 370.
    const double textWidth = std::max(QFontMetricsF(titleFont()).horizontalAdvance(m_title),
                                      std::min(kDetailWidth, QFontMetricsF(detailFont()).horizontalAdvance(m_detail)));
    const int width = int(std::ceil(std::max(kSymbolSize, textWidth) + 2 * kPadding));
    return {width, heightForWidth(width)};
}

int QuietEmptyState::heightForWidth(int width) const {
    // Rounded up, so that a fractional text height isn't cut off.
    return int(std::ceil(column(width).height() + 2 * kPadding));
}

void QuietEmptyState::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(this);
    const Column laidOut = column(width());
    // Centred in what is left inside the padding.
    const double top = kPadding + std::max(0.0, (height() - 2 * kPadding - laidOut.height()) / 2);
    // The rectangles start at zero, so the painter moves down instead. At a height of 300 a column
    // of 100 starts at 20 + (260 - 100) / 2 = 100; one taller than the space starts at the padding
    // and runs on below.
    painter.translate(0, top);
    Symbol::paint(painter, laidOut.symbol, m_symbol, AppThemeManager::shared().tokens().accent.resolved(appearance),
                  QFont::Light);
    painter.setFont(titleFont());
    painter.setPen(hierarchicalColor(Hierarchy::primary, appearance));
    painter.drawText(laidOut.title, kTextFlags, m_title);
    painter.setFont(detailFont());
    painter.setPen(hierarchicalColor(Hierarchy::secondary, appearance));
    painter.drawText(laidOut.detail, kTextFlags, m_detail);
}

} // namespace orvane
