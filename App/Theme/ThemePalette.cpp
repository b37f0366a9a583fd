/*
 * Builds the table of colour themes from four base colours per variant. The helpers turn OKLCH
 * numbers or 8-bit triples into ThemeRGB values, and the Mode constructor corrects these and
 * derives the rest, so every table row passes through the same contrast steps. The table is a
 * function-local static that all() builds on first use; palette() searches it in order and returns
 * a reference into it.
 */
#include "App/Theme/ThemePalette.h"

namespace orvane {

namespace {

constexpr int kContrastSteps = 40;
constexpr double kPrimaryContrast = 6.0;
constexpr double kAccentContrast = 5.2;
constexpr double kSecondaryContrast = 5.0;

// Every step tests before it moves, so a colour that meets `minimum` stays as it is.
ThemeRGB raisedContrast(ThemeRGB colour, const ThemeRGB &background, double minimum, const ThemeRGB &toward,
                        double fraction) {
    const double backgroundLuminance = background.relativeLuminance();
    // Each move covers a fraction of the way that is left, so after 40 moves of 0.09 about 2% of
    // the gap remains. The cap also ends the loop when `toward` itself lacks the contrast; the
    // colour is then returned as far as it got.
    for (int step = 0; step < kContrastSteps; ++step) {
        if (contrastRatio(colour.relativeLuminance(), backgroundLuminance) < minimum)
            colour = colour.movedToward(toward, fraction);
    }
    return colour;
}

// The braces call Mode's constructor, so the primary, secondary and accent stored may differ from
// the ones given here.
ThemePalette::Mode oklchMode(double canvas, double primary, double secondary, double chroma, double accent,
                             double accentChroma, double hue) {
    return {ThemeRGB::oklch(canvas, chroma, hue), ThemeRGB::oklch(primary, chroma, hue),
            ThemeRGB::oklch(secondary, chroma, hue), ThemeRGB::oklch(accent, accentChroma, hue)};
}

// Canvas and both text colours share one faint chroma, while the accent has its own in each
// variant. All the numbers are plain doubles, so swapped arguments still compile.
ThemePalette original(const char *id, const char *name, double chroma, double lightAccentChroma,
                      double darkAccentChroma, double hue, double lightAccent, double darkAccent) {
    return {QString::fromLatin1(id), QString::fromLatin1(name), QStringLiteral("Original"),
            oklchMode(0.982, 0.26, 0.48, chroma, lightAccent, lightAccentChroma, hue),
            oklchMode(0.205, 0.93, 0.74, chroma, darkAccent, darkAccentChroma, hue)};
}

// Lets a table row write a colour as {30, 102, 245} on the 0 to 255 scale. Given straight to
// ThemeRGB, the same braces would be taken as channels of 0...1.
struct Bytes {
    int red, green, blue;
    operator ThemeRGB() const { return ThemeRGB::bytes(red, green, blue); }
};

ThemePalette tovik(const char *id, const char *name, Bytes lightCanvas, Bytes lightPrimary, Bytes lightSecondary,
                   Bytes lightAccent, Bytes darkCanvas, Bytes darkPrimary, Bytes darkSecondary, Bytes darkAccent) {
    return {QString::fromLatin1(id), QString::fromLatin1(name), QStringLiteral("Tovik"),
            {lightCanvas, lightPrimary, lightSecondary, lightAccent},
            {darkCanvas, darkPrimary, darkSecondary, darkAccent}};
}

} // namespace

// The order matters: surface needs the corrected primary, accent and secondary are measured
// against surface, and selection and onAccent need the corrected accent. `this->` picks the
// members, since the plain names are the uncorrected parameters.
ThemePalette::Mode::Mode(const ThemeRGB &canvas, const ThemeRGB &primary, const ThemeRGB &secondary,
                         const ThemeRGB &accent)
    : canvas(canvas) {
    const ThemeRGB black = nearBlack();
    const ThemeRGB white = nearWhite();
    this->primary = raisedContrast(primary, canvas, kPrimaryContrast,
                                   canvas.relativeLuminance() > 0.5 ? black : white, 0.06);
    // Dracula's light canvas has red 247 and its primary red 51, so the surface gets 247 - 196 *
    // 0.035, about 240.
    surface = canvas.movedToward(this->primary, 0.035);
    this->accent = raisedContrast(accent, surface, kAccentContrast, this->primary, 0.09);
    this->secondary = raisedContrast(secondary, surface, kSecondaryContrast, this->primary, 0.09);
    selection = canvas.movedToward(this->accent, 0.1);
    const double accentLuminance = this->accent.relativeLuminance();
    // Gruvbox's dark accent (215, 153, 33) has about 7.1:1 against near-black and 2.3:1 against
    // near-white, so it takes near-black. A tie goes to near-white.
    onAccent = contrastRatio(accentLuminance, black.relativeLuminance())
                       > contrastRatio(accentLuminance, white.relativeLuminance())
                   ? black
                   : white;
}

const QList<ThemePalette> &ThemePalette::all() {
    // The first row is also the fallback of palette(), so moving Graphite changes what an unknown
    // id gives.
    static const QList<ThemePalette> table{
        original("graphite", "Graphite", 0.003, 0.006, 0.006, 115, 0.36, 0.87),
        original("orchid", "Orchid", 0.007, 0.1232, 0.086, 314, 0.43, 0.80),
        original("fern", "Fern", 0.007, 0.1244, 0.084, 153, 0.43, 0.80),
        original("ember", "Ember", 0.007, 0.1223, 0.086, 35, 0.43, 0.80),
        original("ochre", "Ochre", 0.007, 0.1211, 0.083, 83, 0.43, 0.80),
        tovik("catppuccin", "Catppuccin", {239, 241, 245}, {76, 79, 105}, {108, 111, 133}, {30, 102, 245},
              {24, 24, 37}, {205, 214, 244}, {166, 173, 200}, {137, 180, 250}),
        tovik("tokyo-night", "Tokyo Night", {225, 226, 231}, {55, 96, 191}, {97, 114, 176}, {46, 125, 233},
              {26, 27, 38}, {192, 202, 245}, {169, 177, 214}, {122, 162, 247}),
        tovik("dracula", "Dracula", {247, 245, 250}, {51, 43, 69}, {101, 88, 113}, {117, 69, 169}, {40, 42, 54},
              {248, 248, 242}, {210, 210, 220}, {189, 147, 249}),
        tovik("nord", "Nord", {236, 239, 244}, {46, 52, 64}, {76, 86, 106}, {55, 107, 125}, {46, 52, 64},
              {236, 239, 244}, {216, 222, 233}, {136, 192, 208}),
        tovik("gruvbox", "Gruvbox", {251, 241, 199}, {60, 56, 54}, {80, 73, 69}, {7, 102, 120}, {40, 40, 40},
              {235, 219, 178}, {213, 196, 161}, {215, 153, 33}),
    };
    return table;
}

const ThemePalette &ThemePalette::palette(const QString &id) {
    const QList<ThemePalette> &table = all();
    for (const ThemePalette &palette : table) {
        // The comparison is case-sensitive: "Nord" does not match "nord" and ends at the fallback.
        if (palette.id == id)
            return palette;
    }
    return table.first();
}

} // namespace orvane
