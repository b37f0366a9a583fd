/*
 * Converts 8-bit and OKLCH colours to sRGB and measures contrast. Channels are stored
 * gamma-encoded, so oklch() encodes its linear result and relativeLuminance() decodes before it
 * weighs the channels.
 */
#include "App/Theme/ThemeRGB.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane {

namespace {

// The straight branch also takes the negative values of colours outside the gamut, where pow would
// give NaN: -0.01 becomes about -0.129, which oklch() clamps to 0.
double encodeTransfer(double linear) {
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

double decodeTransfer(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

ThemeRGB ThemeRGB::bytes(int red, int green, int blue) {
    return {red / 255.0, green / 255.0, blue / 255.0};
}

ThemeRGB ThemeRGB::oklch(double lightness, double chroma, double hue) {
    const double radians = hue * std::numbers::pi / 180;
    const double a = chroma * std::cos(radians);
    const double b = chroma * std::sin(radians);
    // Cubing undoes the cube root in OKLab's definition; the matrix below then gives linear sRGB.
    const double l = std::pow(lightness + 0.3963377774 * a + 0.2158037573 * b, 3);
    const double m = std::pow(lightness - 0.1055613458 * a - 0.0638541728 * b, 3);
    const double s = std::pow(lightness - 0.0894841775 * a - 1.291485548 * b, 3);
    const double red = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
    const double green = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
    const double blue = -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s;
    auto channel = [](double linear) { return std::clamp(encodeTransfer(linear), 0.0, 1.0); };
    return {channel(red), channel(green), channel(blue)};
}

double ThemeRGB::relativeLuminance() const {
    return 0.2126 * decodeTransfer(red) + 0.7152 * decodeTransfer(green) + 0.0722 * decodeTransfer(blue);
}

// Blends the encoded values, so a fraction of 0.5 is halfway in sRGB numbers, not in light.
ThemeRGB ThemeRGB::movedToward(const ThemeRGB &target, double fraction) const {
    return {red + (target.red - red) * fraction, green + (target.green - green) * fraction,
            blue + (target.blue - blue) * fraction};
}

QColor ThemeRGB::toColor() const {
    return QColor::fromRgbF(float(red), float(green), float(blue), 1.0f);
}

double contrastRatio(double luminance, double otherLuminance) {
    // minmax returns references; both name parameters, which live until the function returns.
    const auto [smaller, larger] = std::minmax(luminance, otherLuminance);
    return (larger + 0.05) / (smaller + 0.05);
}

} // namespace orvane
