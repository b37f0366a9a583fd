#pragma once

#include "App/Theme/Appearance.h"

#include <QColor>

namespace orvane {

// The four levels of foreground emphasis that layouts name (primary, secondary, tertiary and
// quaternary styles), made from the theme's text colours so they keep their contrast on the
// theme's backgrounds: primary and secondary are those tokens, tertiary and quaternary the
// primary token at 45% and 16% opacity.
enum class Hierarchy { primary, secondary, tertiary, quaternary };

[[nodiscard]] QColor hierarchicalColor(Hierarchy level, Appearance appearance);

} // namespace orvane
