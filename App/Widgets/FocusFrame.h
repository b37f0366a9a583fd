#pragma once

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWidget>

namespace orvane {

// The style's focus ring just inside a self-painted control, while it has the keyboard focus.
inline void paintFocusFrame(QPainter &painter, const QWidget &control) {
    if (!control.hasFocus())
        return;
    QStyleOptionFocusRect focus;
    focus.initFrom(&control);
    focus.rect = control.rect().adjusted(2, 2, -2, -2);
    control.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, &control);
}

} // namespace orvane
