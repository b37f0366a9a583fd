#pragma once

#include "App/Theme/DynamicColor.h"
#include "App/Theme/ThemePalette.h"

namespace orvane {

// The seven colours every view draws with, each resolving light or dark when drawn: `canvas`
// (window background), `surface` (panels, cards, the sidebar), `primary` and `secondary` (text),
// `accent` (tint, symbols, selection marks), `selection` (selected rows) and `onAccent` (text on
// accent). Read them from AppThemeManager::shared().tokens() at paint time.
struct ThemeTokens {
    // The light values from `light`, the dark ones from `dark`, all opaque sRGB.
    ThemeTokens(const ThemePalette::Mode &light, const ThemePalette::Mode &dark);

    DynamicColor canvas;
    DynamicColor surface;
    DynamicColor primary;
    DynamicColor secondary;
    DynamicColor accent;
    DynamicColor selection;
    DynamicColor onAccent;

    friend bool operator==(const ThemeTokens &, const ThemeTokens &) = default;
};

} // namespace orvane
