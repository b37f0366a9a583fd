#pragma once

#include <QColor>
#include <QImage>

#include <cstdlib>

namespace orvane {

// Whether a drawn pixel shows `expected`: images hold 8 bits a channel and edges are blended, so
// channels and opacity may differ by `tolerance`.
inline bool nearColour(const QColor &actual, const QColor &expected, int tolerance = 3) {
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance
        && std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

// How many pixels of `image` within `area` show `colour`.
inline int pixelsNear(const QImage &image, const QColor &colour, QRect area = {}) {
    if (area.isNull())
        area = image.rect();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += nearColour(image.pixelColor(x, y), colour) ? 1 : 0;
    return count;
}

// How many pixels of `image` are drawn in `colour` at any opacity of at least `minimumAlpha`:
// antialiased edges keep the colour but not its opacity. Faint edge pixels lose their colour to
// rounding, so they are not looked at.
inline int pixelsTinted(const QImage &image, const QColor &colour, int minimumAlpha = 96) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < minimumAlpha)
                continue;
            pixel.setAlpha(255);
            count += nearColour(pixel, colour, 4) ? 1 : 0;
        }
    }
    return count;
}

// How many pixels of `image` are at least `minimumAlpha` opaque.
inline int pixelsOpaque(const QImage &image, int minimumAlpha = 96) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y).alpha() >= minimumAlpha ? 1 : 0;
    return count;
}

} // namespace orvane
