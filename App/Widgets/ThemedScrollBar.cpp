/*
 * Paints only the thumb of a scroll bar and leaves range, dragging and geometry to QScrollBar and
 * the style. The thumb's place comes from the style's own layout, so what is drawn stays where the
 * mouse takes hold of it.
 */
#include "App/Widgets/ThemedScrollBar.h"

#include "App/Theme/AppThemeManager.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

namespace orvane {

namespace {

// The thumb stands this far inside the bar's long edges.
constexpr qreal kThumbInset = 3;
constexpr float kThumbAlpha = 0.28f;
constexpr float kActiveThumbAlpha = 0.45f;

} // namespace

ThemedScrollBar::ThemedScrollBar(Qt::Orientation orientation, QWidget *parent) : QScrollBar(orientation, parent) {}

void ThemedScrollBar::paintEvent(QPaintEvent *) {
    // With no range there is nothing to scroll, so nothing is drawn.
    if (maximum() <= minimum())
        return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    QRectF thumb = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    if (orientation() == Qt::Vertical)
        thumb.adjust(kThumbInset, 1, -kThumbInset, -1);
    else
        thumb.adjust(1, kThumbInset, -1, -kThumbInset);
    if (thumb.isEmpty())
        return;
    // The text colour, faint; stronger while the pointer is over the bar or drags it.
    QColor colour = AppThemeManager::shared().tokens().primary.resolved(this);
    colour.setAlphaF(isSliderDown() || underMouse() ? kActiveThumbAlpha : kThumbAlpha);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // Half the shorter side gives round ends: a thumb 8 wide and 40 long gets a radius of 4.
    const qreal radius = std::min(thumb.width(), thumb.height()) / 2;
    painter.drawRoundedRect(thumb, radius, radius);
}

void ThemedScrollBar::enterEvent(QEnterEvent *event) {
    QScrollBar::enterEvent(event);
    // The thumb's strength depends on underMouse(), so entering and leaving must each ask for a
    // repaint.
    update();
}

void ThemedScrollBar::leaveEvent(QEvent *event) {
    QScrollBar::leaveEvent(event);
    update();
}

} // namespace orvane
