/*
 * Builds each fixed colour pair on its first use and hands out references that stay valid until
 * static destruction.
 */
#include "App/Theme/SystemColors.h"

namespace orvane {

const DynamicColor &systemOrange() {
    static const DynamicColor orange{QColor(255, 149, 0), QColor(255, 159, 10)};
    return orange;
}

const DynamicColor &systemRed() {
    static const DynamicColor red{QColor(255, 59, 48), QColor(255, 69, 58)};
    return red;
}

const DynamicColor &chatWarning() {
    // Asking systemOrange() here builds the orange first if needed.
    static const DynamicColor warning{QColor::fromRgbF(0.6f, 0.3f, 0.0f, 1.0f), systemOrange().dark};
    return warning;
}

} // namespace orvane
