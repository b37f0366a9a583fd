/*
 * Checks the arithmetic behind the theme palettes: luminance and contrast, the conversion from
 * OKLCH, the steps that move text and accent colours until they suit their canvas, and the lookup
 * by id. Stepped colours are compared with fixed numbers within a tiny tolerance. Colours that
 * need no step are compared exactly with the value they start from, so even a very small change to
 * them fails.
 */
#include "App/Theme/ThemePalette.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvane {
namespace {

// Far below one step of an 8-bit channel (1/255 is about 0.0039), yet wide enough for rounding in
// the last digits of a double.
constexpr double kPrecision = 1e-12;

void expectColour(const ThemeRGB &actual, const ThemeRGB &expected, const char *what) {
    EXPECT_NEAR(actual.red, expected.red, kPrecision) << what;
    EXPECT_NEAR(actual.green, expected.green, kPrecision) << what;
    EXPECT_NEAR(actual.blue, expected.blue, kPrecision) << what;
}

// The expected colours of one mode of one palette; the flag picks the light mode when true and the
// dark one when false.
struct DerivedMode {
    const char *palette;
    bool light;
    ThemeRGB surface, primary, secondary, accent, selection, onAccent;
};

// Worked out from the conversion and derivation formulas on their own, outside this code.
const DerivedMode kDerived[] = {
    // Primary 5 steps, accent 19, secondary 13.
    {"tokyo-night", true,
     {0.8578508725689725, 0.8658382411594666, 0.8944754345372863},
     {0.18229383810509805, 0.30238111996235284, 0.5799703985443138},
     {0.24042632333153904, 0.3448371817702111, 0.6123164212051523},
     {0.1819769366912016, 0.33367912331021754, 0.6355882687130888},
     {0.8123153407279436, 0.8310149711545511, 0.8788529445183677},
     {247 / 255.0, 247 / 255.0, 249 / 255.0}},
    // Accent and secondary 6 steps each, primary none.
    {"catppuccin", true,
     {0.9148823529411765, 0.9228627450980392, 0.9415686274509805},
     {76 / 255.0, 79 / 255.0, 105 / 255.0},
     {0.3693012394718118, 0.38106594535416477, 0.47411897669469805},
     {0.19560005649456472, 0.3610235011644824, 0.7235360599440785},
     {0.8630894174141623, 0.8866905854105659, 0.9370594883473491},
     {247 / 255.0, 247 / 255.0, 249 / 255.0}},
    // An OKLCH accent outside the sRGB gamut: its red channel is clamped to 0.
    {"fern", true,
     {0.9344933669339663, 0.9531009789295474, 0.9387777409073228},
     {0.1315713679524864, 0.14516884181291465, 0.1348201483686031},
     {0.3558057778440759, 0.3715661307802514, 0.3594827829474717},
     {0, 0.38476627030834853, 0.17178828705460814},
     {0.8672534011917786, 0.922640422387815, 0.888321970822538},
     {247 / 255.0, 247 / 255.0, 249 / 255.0}},
    {"graphite", false,
     {0.11888846946906359, 0.11999278456310813, 0.11390809499653215},
     {0.9081122774295424, 0.9097323926619312, 0.9010178514366877},
     {0.6687146783298494, 0.6702423575595808, 0.6620100710316865},
     {0.8306706186609482, 0.8338345381204246, 0.8166777991923355},
     {0.16430445646000844, 0.16559789499126162, 0.15849184538723693},
     {23 / 255.0, 25 / 255.0, 29 / 255.0}},
};

TEST(ThemePaletteTest, VariantsAreDerivedAsTheFormulasGive) {
    for (const DerivedMode &expected : kDerived) {
        SCOPED_TRACE(expected.palette);
        const ThemePalette &palette = ThemePalette::palette(QString::fromLatin1(expected.palette));
        // An unknown id gives graphite instead of an error, so without this check a mistyped name
        // would be compared with the wrong palette.
        ASSERT_EQ(palette.id, QString::fromLatin1(expected.palette));
        const ThemePalette::Mode &mode = expected.light ? palette.light : palette.dark;
        expectColour(mode.surface, expected.surface, "surface");
        expectColour(mode.primary, expected.primary, "primary");
        expectColour(mode.secondary, expected.secondary, "secondary");
        expectColour(mode.accent, expected.accent, "accent");
        expectColour(mode.selection, expected.selection, "selection");
        expectColour(mode.onAccent, expected.onAccent, "onAccent");
    }
    // The same results on the 0...255 scale, to one decimal.
    const ThemePalette::Mode &tokyo = ThemePalette::palette("tokyo-night").light;
    // Rounds to tenths on the 255 scale: 0.182294 * 2550 is 464.85, which rounds to 465 and gives
    // 46.5. Dividing a whole number by ten gives the same double as the literal, so the exact
    // comparisons hold.
    auto scaled = [](double channel) { return std::round(channel * 2550) / 10; };
    EXPECT_EQ(scaled(tokyo.primary.red), 46.5);
    EXPECT_EQ(scaled(tokyo.primary.green), 77.1);
    EXPECT_EQ(scaled(tokyo.primary.blue), 147.9);
    EXPECT_EQ(scaled(tokyo.accent.blue), 162.1);
}

TEST(ThemePaletteTest, OriginalBasesAndDarkVariantsNeedNoStep) {
    struct Original {
        const char *id;
        double hue, chroma, lightAccent, lightAccentChroma, darkAccent, darkAccentChroma;
    };
    // Each row holds what differs between these palettes. The hue and base chroma are shared by
    // canvas, primary and secondary in both modes, whose lightness values are the same for every
    // row and stand in the loop below; only the accents have a lightness and chroma of their own.
    const Original originals[] = {{"graphite", 115, 0.003, 0.36, 0.006, 0.87, 0.006},
                                  {"orchid", 314, 0.007, 0.43, 0.1232, 0.80, 0.086},
                                  {"fern", 153, 0.007, 0.43, 0.1244, 0.80, 0.084},
                                  {"ember", 35, 0.007, 0.43, 0.1223, 0.80, 0.086},
                                  {"ochre", 83, 0.007, 0.43, 0.1211, 0.80, 0.083}};
    for (const Original &original : originals) {
        SCOPED_TRACE(original.id);
        const ThemePalette &palette = ThemePalette::palette(QString::fromLatin1(original.id));
        EXPECT_EQ(palette.source, "Original");
        const double hue = original.hue, chroma = original.chroma;
        EXPECT_EQ(palette.light.canvas, ThemeRGB::oklch(0.982, chroma, hue));
        EXPECT_EQ(palette.light.primary, ThemeRGB::oklch(0.26, chroma, hue));
        EXPECT_EQ(palette.light.secondary, ThemeRGB::oklch(0.48, chroma, hue));
        // For fern this is the accent whose red is clamped to 0 in kDerived. Equality here means
        // the clamp belongs to oklch() itself and not to a later step.
        EXPECT_EQ(palette.light.accent, ThemeRGB::oklch(original.lightAccent, original.lightAccentChroma, hue));
        EXPECT_EQ(palette.dark.canvas, ThemeRGB::oklch(0.205, chroma, hue));
        EXPECT_EQ(palette.dark.primary, ThemeRGB::oklch(0.93, chroma, hue));
        EXPECT_EQ(palette.dark.secondary, ThemeRGB::oklch(0.74, chroma, hue));
        EXPECT_EQ(palette.dark.accent, ThemeRGB::oklch(original.darkAccent, original.darkAccentChroma, hue));
    }
    // These palettes are given in bytes rather than OKLCH, and the dark colours checked here must
    // come through without a step as well.
    const ThemePalette::Mode nordDark = ThemePalette::palette("nord").dark;
    EXPECT_EQ(nordDark.primary, ThemeRGB::bytes(236, 239, 244));
    EXPECT_EQ(nordDark.secondary, ThemeRGB::bytes(216, 222, 233));
    EXPECT_EQ(nordDark.accent, ThemeRGB::bytes(136, 192, 208));
    const ThemePalette::Mode gruvboxDark = ThemePalette::palette("gruvbox").dark;
    EXPECT_EQ(gruvboxDark.accent, ThemeRGB::bytes(215, 153, 33));
    for (const ThemePalette &palette : ThemePalette::all()) {
        EXPECT_EQ(palette.light.onAccent, ThemePalette::nearWhite()) << palette.id.toStdString();
        EXPECT_EQ(palette.dark.onAccent, ThemePalette::nearBlack()) << palette.id.toStdString();
    }
}

// The direction of a step depends on which side of one half the canvas luminance lies, with one
// half itself counted as dark. The higher contrast does not decide: on this grey the near white
// reaches only about 1.8 to 1 and the near black about 9.2 to 1, yet the primary moves toward the
// white.
TEST(ThemePaletteTest, ThePrimaryMovesTowardTheNearWhiteOnACanvasOfLuminanceOneHalf) {
    const double grey = 0.7353569830524495;
    const ThemeRGB canvas{grey, grey, grey};
    // Must be exact, as a luminance a hair above one half would test the other branch.
    ASSERT_EQ(canvas.relativeLuminance(), 0.5);
    // With all four colours equal the primary starts at a contrast of 1 with its canvas, so it has
    // to be moved.
    const ThemePalette::Mode mode(canvas, canvas, canvas, canvas);
    EXPECT_GT(mode.primary.red, grey);
    EXPECT_GT(mode.primary.blue, grey);

    // A billionth more on each channel lifts the luminance just over one half, and the primary
    // turns toward the near black.
    const ThemeRGB lighter{grey + 1e-9, grey + 1e-9, grey + 1e-9};
    EXPECT_LT(ThemePalette::Mode(lighter, lighter, lighter, lighter).primary.red, grey);
}

TEST(ThemePaletteTest, TheFixedEndsAndLuminanceFollowWcag) {
    EXPECT_EQ(ThemePalette::nearBlack().relativeLuminance(), 0.00966128259320497);
    EXPECT_EQ(ThemePalette::nearWhite().relativeLuminance(), 0.9313523863528551);
    EXPECT_EQ((ThemeRGB{0, 0, 0}.relativeLuminance()), 0.0);
    // The three channel weights add up to 1 only within rounding, hence the comparison that allows
    // a few last digits.
    EXPECT_DOUBLE_EQ((ThemeRGB{1, 1, 1}.relativeLuminance()), 1.0);
    // (1 + 0.05) / (0 + 0.05) is 21, the largest ratio there is. The order of the two luminances
    // must not matter, so the function has to put the lighter one on top.
    EXPECT_DOUBLE_EQ(contrastRatio(1.0, 0.0), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(0.0, 1.0), 21.0);
    // Below the linear segment's end the channel is divided by 12.92.
    EXPECT_DOUBLE_EQ((ThemeRGB{0.04045, 0, 0}.relativeLuminance()), 0.2126 * 0.04045 / 12.92);
}

TEST(ThemePaletteTest, LookupKeepsTheTableOrderAndFallsBackToTheFirstPalette) {
    QStringList ids;
    for (const ThemePalette &palette : ThemePalette::all())
        ids.append(palette.id);
    // The order is part of the contract: whichever palette stands first is also the one given for
    // unknown ids.
    EXPECT_EQ(ids, (QStringList{"graphite", "orchid", "fern", "ember", "ochre", "catppuccin", "tokyo-night", "dracula",
                                "nord", "gruvbox"}));
    EXPECT_EQ(ThemePalette::palette("tokyo-night").name, "Tokyo Night");
    EXPECT_EQ(ThemePalette::palette("nord").source, "Tovik");
    // Ids match exactly, so a capital letter or a trailing space is enough to miss.
    for (const char *unknown : {"", "Fern", "fern ", "solarized"})
        EXPECT_EQ(ThemePalette::palette(QString::fromLatin1(unknown)).id, "graphite") << unknown;
    // The addresses must match: the lookup returns the table's own entry, not a copy, so all() has
    // to hand out the same list each time.
    EXPECT_EQ(&ThemePalette::palette("nope"), &ThemePalette::all().first());
}

} // namespace
} // namespace orvane
