#pragma once

#include <QString>

#include <functional>

class QPainter;

namespace orvane {

// How one symbol is found in the desktop's icon theme and drawn when the theme lacks it.
struct SymbolDrawing {
    // The freedesktop icon name; empty where the naming scheme has nothing that fits.
    const char *themeIconName;
    // Draws on a 24 by 24 grid with the painter's pen and brush set to the symbol's colour; may
    // clear pixels, since it draws into a transparent image of its own.
    std::function<void(QPainter &)> draw;
};

// The drawing of `name`, or null for a name no layout uses.
[[nodiscard]] const SymbolDrawing *symbolDrawing(const QString &name);
[[nodiscard]] QStringList symbolNames();

} // namespace orvane
