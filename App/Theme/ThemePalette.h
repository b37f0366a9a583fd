#pragma once

#include "App/Theme/ThemeRGB.h"

#include <QList>
#include <QString>

namespace orvane {

// One built-in colour theme: a light and a dark variant, each written as four base colours from
// which the rest is derived so that text keeps its minimum contrast.
struct ThemePalette {
    // The seven colours of one variant.
    struct Mode {
        // Derives surface, selection and onAccent, and moves primary, accent and secondary
        // toward more contrast where they lack it. The only way a variant is made.
        Mode(const ThemeRGB &canvas, const ThemeRGB &primary, const ThemeRGB &secondary, const ThemeRGB &accent);

        ThemeRGB canvas;
        ThemeRGB surface;
        ThemeRGB primary;
        ThemeRGB secondary;
        ThemeRGB accent;
        ThemeRGB selection;
        ThemeRGB onAccent;

        friend bool operator==(const Mode &, const Mode &) = default;
    };

    QString id;
    QString name;
    // "Original" or "Tovik".
    QString source;
    Mode light;
    Mode dark;

    // The ten palettes in the order the settings list them; built once.
    [[nodiscard]] static const QList<ThemePalette> &all();
    // The palette with exactly this id; the first one of the table when none has it.
    [[nodiscard]] static const ThemePalette &palette(const QString &id);

    // The two fixed ends that primary text moves toward and onAccent is chosen from.
    [[nodiscard]] static ThemeRGB nearBlack() { return ThemeRGB::bytes(23, 25, 29); }
    [[nodiscard]] static ThemeRGB nearWhite() { return ThemeRGB::bytes(247, 247, 249); }
};

} // namespace orvane
