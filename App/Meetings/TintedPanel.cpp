/*
 * Fills a rounded rectangle the size of the widget, asking the fill function for its colour at
 * each paint.
 */
#include "App/Meetings/TintedPanel.h"

#include <QPainter>
#include <QPainterPath>

namespace orvane {

TintedPanel::TintedPanel(Fill fill, qreal radius, QWidget *parent)
    : QWidget(parent), m_fill(std::move(fill)), m_radius(radius) {}

void TintedPanel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Worked out here so that a capsule follows resizing: 30 high gives a radius of 15.
    const qreal radius = m_radius == kCapsule ? height() / 2.0 : m_radius;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, m_fill(appearanceOf(this)));
}

} // namespace orvane
