#pragma once

#include "App/Theme/DynamicColor.h"

namespace orvane {

// The desktop-wide orange of offline marks, unsent messages and failure texts.
[[nodiscard]] const DynamicColor &systemOrange();

// The desktop-wide red of destructive actions.
[[nodiscard]] const DynamicColor &systemRed();

// The warning colour of banners and failure texts: the system orange when drawn dark, a darker,
// brownish orange (sRGB 0.6, 0.3, 0.0) when drawn light, where the bright orange reads poorly.
[[nodiscard]] const DynamicColor &chatWarning();

} // namespace orvane
