#pragma once

#include <QColor>

namespace orvane {

// One colour of a palette in sRGB, each channel 0...1. Equal only when all three channels are
// exactly equal.
struct ThemeRGB {
    double red = 0;
    double green = 0;
    double blue = 0;

    // From 8-bit channels, each divided by 255.
    [[nodiscard]] static ThemeRGB bytes(int red, int green, int blue);
    // From OKLCH (hue in degrees); channels outside the sRGB gamut are clamped one by one.
    [[nodiscard]] static ThemeRGB oklch(double lightness, double chroma, double hue);

    // WCAG 2 relative luminance, 0...1.
    [[nodiscard]] double relativeLuminance() const;
    // This colour moved toward `target` by `fraction`, channel by channel.
    [[nodiscard]] ThemeRGB movedToward(const ThemeRGB &target, double fraction) const;
    // Opaque, at full floating-point precision.
    [[nodiscard]] QColor toColor() const;

    friend bool operator==(const ThemeRGB &, const ThemeRGB &) = default;
};

// WCAG 2 contrast ratio of two relative luminances, in either order.
[[nodiscard]] double contrastRatio(double luminance, double otherLuminance);

} // namespace orvane
