/*
 * Draws a flat button from a speech bubble, the count text and a chevron. Setting the count stores
 * the text and scaled font in the base button, and both the size hint and the painting measure
 * from those. The two must add up the same widths in the same order, or the chevron is clipped.
 */
#include "App/Timeline/Row/ReplyCountButton.h"

#include "App/Theme/AppThemeManager.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/Symbol.h"

#include <QPainter>

namespace orvane {

ReplyCountButton::ReplyCountButton(QWidget *parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Only 1 takes the singular, so 0 gives "0 replies".
QString ReplyCountButton::countText(qint64 count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" reply") : QStringLiteral(" replies"));
}

void ReplyCountButton::setCount(qint64 count, double textScale) {
    setText(countText(count));
    setAccessibleName(text());
    setFont(systemFont(12 * textScale, QFont::Medium));
    // The size policy is fixed, so the layout has to ask for the hint again when the text or font
    // changes.
    updateGeometry();
    update();
}

QSize ReplyCountButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int symbol = metrics.height();
    // With a line height of 15 and a text 40 wide this is 15 + 5 + 40 + 5 + 8 = 73, and the height
    // is 3 + 15 = 18.
    const int width = symbol + kSpacing + metrics.horizontalAdvance(text()) + kSpacing + int(kChevronSize);
    return {width, kTopPadding + metrics.height()};
}

void ReplyCountButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor accent = AppThemeManager::shared().tokens().accent.resolved(this);
    if (isDown())
        accent.setAlphaF(0.6f);
    const QFontMetrics metrics(font());
    const int line = metrics.height();
    const QRectF band(0, kTopPadding, width(), line);
    Symbol::paint(painter, QRectF(0, band.top(), line, line), QStringLiteral("bubble.left"), accent);
    qreal x = line + kSpacing;
    painter.setFont(font());
    painter.setPen(accent);
    const int textWidth = metrics.horizontalAdvance(text());
    painter.drawText(QRectF(x, band.top(), textWidth, line), Qt::AlignLeft | Qt::AlignVCenter, text());
    x += textWidth + kSpacing;
    // Centres the chevron on the line: for a height of 15 it starts 3.5 below the band's top.
    const double chevronTop = band.top() + (line - kChevronSize) / 2;
    Symbol::paint(painter, QRectF(x, chevronTop, kChevronSize, kChevronSize), QStringLiteral("chevron.right"), accent);
}

} // namespace orvane
