/*
 * Paints the separator as a fill of the whole widget, whose height is fixed at one pixel while its
 * width follows the layout.
 */
#include "App/Widgets/SeparatorLine.h"

#include <QPainter>

namespace orvane {

SeparatorLine::SeparatorLine(QWidget *parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SeparatorLine::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QColor line = palette().color(QPalette::Mid);
    line.setAlphaF(line.alphaF() * 0.5f);
    painter.fillRect(rect(), line);
}

} // namespace orvane
