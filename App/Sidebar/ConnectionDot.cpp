/*
 * Draws a small round dot whose colour is resolved against the widget at each paint, so a change
 * of appearance needs only a repaint.
 */
#include "App/Sidebar/ConnectionDot.h"

#include <QPainter>

namespace orvane {

ConnectionDot::ConnectionDot(QWidget *parent) : QWidget(parent) {
    setFixedSize(5, 5);
}

void ConnectionDot::setColour(const DynamicColor &colour) {
    // An equal colour causes no repaint.
    if (colour == m_colour)
        return;
    m_colour = colour;
    update();
}

void ConnectionDot::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_colour.resolved(this));
    painter.drawEllipse(QRectF(rect()));
}

} // namespace orvane
