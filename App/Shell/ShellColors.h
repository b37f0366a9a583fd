/*
 * Picks the shell's colours from the QPalette a caller passes in, apart from one fixed orange.
 */
#pragma once

#include <QColor>
#include <QPalette>

namespace orvane::shellcolors {

// Goes by the window background's HSL lightness: #202020 is about 0.13 and so dark, while exactly
// 0.5 counts as light.
[[nodiscard]] inline bool isDark(const QPalette &palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}
[[nodiscard]] inline QColor accent(const QPalette &palette) { return palette.color(QPalette::Highlight); }
[[nodiscard]] inline QColor primary(const QPalette &palette) { return palette.color(QPalette::WindowText); }
[[nodiscard]] inline QColor canvas(const QPalette &palette) { return palette.color(QPalette::Window); }
[[nodiscard]] inline QColor warning(const QPalette &palette) {
    return isDark(palette) ? QColor(255, 159, 10) : QColor::fromRgbF(0.6f, 0.3f, 0.0f);
}
[[nodiscard]] inline QColor orange() { return QColor(255, 149, 0); }

} // namespace orvane::shellcolors
