#pragma once

#include "App/Theme/Appearance.h"

#include <QColor>

class QWidget;

namespace orvane {

// A colour with a light and a dark value, chosen each time it is drawn. Resolve it inside paint
// code, never ahead of time, so a switch between light and dark needs no work from the view.
struct DynamicColor {
    QColor light;
    QColor dark;

    [[nodiscard]] const QColor &resolved(Appearance appearance) const {
        return appearance == Appearance::dark ? dark : light;
    }
    // The value for the appearance `widget` is drawn in (appearanceOf).
    [[nodiscard]] const QColor &resolved(const QWidget *widget) const { return resolved(appearanceOf(widget)); }

    friend bool operator==(const DynamicColor &, const DynamicColor &) = default;
};

} // namespace orvane
