#pragma once

#include <optional>

class QWidget;

namespace orvane {

// Whether something is drawn light or dark.
enum class Appearance { light, dark };

// The appearance `widget` is drawn in: the override of the nearest widget up its parent chain
// (itself included) that has one, else the desktop's (DesktopAppearance). A null widget takes the
// desktop's. Read it at paint time: it is never cached.
[[nodiscard]] Appearance appearanceOf(const QWidget *widget);

// Draws `widget` and everything in it light or dark whatever the desktop says (a window whose
// appearance setting is "light" or "dark"); nothing gives the desktop's back. Repaints it.
void setAppearanceOverride(QWidget &widget, std::optional<Appearance> appearance);

// Repaints every window: what colours resolve to has changed.
void repaintAllWindows();

} // namespace orvane
