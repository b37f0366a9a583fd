/*
 * Turns an emphasis level into a concrete colour, reading the theme's current tokens on each call
 * and caching nothing.
 */
#include "App/Theme/HierarchicalStyle.h"

#include "App/Theme/AppThemeManager.h"

namespace orvane {

QColor hierarchicalColor(Hierarchy level, Appearance appearance) {
    const ThemeTokens &tokens = AppThemeManager::shared().tokens();
    // Starting from primary also serves the two faded levels, which only replace its alpha.
    QColor colour = tokens.primary.resolved(appearance);
    switch (level) {
    case Hierarchy::primary:
        break;
    case Hierarchy::secondary:
        colour = tokens.secondary.resolved(appearance);
        break;
    case Hierarchy::tertiary:
        colour.setAlphaF(0.45f);
        break;
    case Hierarchy::quaternary:
        colour.setAlphaF(0.16f);
        break;
    }
    return colour;
}

} // namespace orvane
