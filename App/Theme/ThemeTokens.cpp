/*
 * Regroups two palette variants by role, so that each token carries its own light and dark value.
 */
#include "App/Theme/ThemeTokens.h"

namespace orvane {

namespace {

DynamicColor pair(const ThemeRGB &light, const ThemeRGB &dark) {
    return {light.toColor(), dark.toColor()};
}

} // namespace

// The values are converted to QColor here, so the tokens keep no link to the variants.
ThemeTokens::ThemeTokens(const ThemePalette::Mode &light, const ThemePalette::Mode &dark)
    : canvas(pair(light.canvas, dark.canvas)), surface(pair(light.surface, dark.surface)),
      primary(pair(light.primary, dark.primary)), secondary(pair(light.secondary, dark.secondary)),
      accent(pair(light.accent, dark.accent)), selection(pair(light.selection, dark.selection)),
      onAccent(pair(light.onAccent, dark.onAccent)) {}

} // namespace orvane
