/*
 * Checks that a theme manager resolves stored light and dark palette IDs, applies later changes
 * and signals them, and that the tokens join one palette's light variant to another's dark one.
 * The fixture tests share a pattern: fill the settings, construct the manager, which reads them,
 * then call its setters and count signals. The last test needs no manager and builds the tokens
 * directly from two palettes.
 */
#include "App/Theme/AppThemeManager.h"

#include "Platform/UserDefaults.h"
#include "support/TemporaryFolder.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace orvane {
namespace {

class AppThemeManagerTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    // Must stay declared after the folder, because members are initialised in declaration order
    // and this initialiser uses the folder's path.
    UserDefaults defaults{folder.filePath("defaults.json")};
};

TEST_F(AppThemeManagerTest, StartsWithTheStoredPalettesAndGraphiteForUnknownOrAbsentIds) {
    // "Fern" differs from the valid "fern" only in case yet falls back to graphite, so IDs match
    // case-sensitively.
    const struct {
        std::optional<QString> light, dark;
        QString lightID, darkID;
    } cases[] = {{std::nullopt, std::nullopt, "graphite", "graphite"},
                 {"fern", "nord", "fern", "nord"},
                 {"Fern", "no-such-theme", "graphite", "graphite"}};
    for (const auto &stored : cases) {
        // The settings outlive each pass, so clearing both keys keeps an absent ID from picking up
        // the previous row's value.
        defaults.remove("lightThemeID");
        defaults.remove("darkThemeID");
        if (stored.light)
            defaults.setString("lightThemeID", *stored.light);
        if (stored.dark)
            defaults.setString("darkThemeID", *stored.dark);
        const AppThemeManager manager(defaults);
        EXPECT_EQ(manager.lightID(), stored.lightID);
        EXPECT_EQ(manager.darkID(), stored.darkID);
        EXPECT_EQ(manager.tokens(), ThemeTokens(ThemePalette::palette(stored.lightID).light,
                                                ThemePalette::palette(stored.darkID).dark));
    }
    defaults.setInteger("lightThemeID", 3);
    EXPECT_EQ(AppThemeManager(defaults).lightID(), "graphite") << "a stored value of another type reads as absent";
}

TEST_F(AppThemeManagerTest, AChangeTakesTheChosenVariantAndKeepsTheOtherAppearance) {
    defaults.setString("darkThemeID", "nord");
    AppThemeManager manager(defaults);
    // The spies attach after construction, so they count only what the setters emit.
    QSignalSpy light(&manager, &AppThemeManager::lightIDChanged);
    QSignalSpy dark(&manager, &AppThemeManager::darkIDChanged);
    QSignalSpy tokens(&manager, &AppThemeManager::tokensChanged);

    manager.setLightTheme("fern");
    EXPECT_EQ(manager.lightID(), "fern");
    EXPECT_EQ(manager.tokens().accent.light, ThemePalette::palette("fern").light.accent.toColor());
    EXPECT_EQ(manager.tokens().accent.dark, ThemePalette::palette("nord").dark.accent.toColor());
    EXPECT_EQ(manager.tokens(), ThemeTokens(ThemePalette::palette("fern").light, ThemePalette::palette("nord").dark));
    EXPECT_EQ(light.size(), 1);
    EXPECT_EQ(dark.size(), 0);
    EXPECT_EQ(tokens.size(), 1);

    // An unknown ID still counts as a change here, because the dark side moves from nord to
    // graphite. The spies are not reset, so the token count goes from 1 to 2.
    manager.setDarkTheme("unknown");
    EXPECT_EQ(manager.darkID(), "graphite");
    EXPECT_EQ(manager.tokens().canvas.dark, ThemePalette::palette("graphite").dark.canvas.toColor());
    EXPECT_EQ(dark.size(), 1);
    EXPECT_EQ(tokens.size(), 2);
    EXPECT_FALSE(defaults.stringValue("lightThemeID")) << "the model writes the settings, the manager only reads them";
}

TEST_F(AppThemeManagerTest, ThePaletteAlreadyInUseNotifiesNobody) {
    AppThemeManager manager(defaults);
    QSignalSpy light(&manager, &AppThemeManager::lightIDChanged);
    QSignalSpy dark(&manager, &AppThemeManager::darkIDChanged);
    QSignalSpy tokens(&manager, &AppThemeManager::tokensChanged);
    const ThemeTokens before = manager.tokens();
    // With nothing stored the manager starts on graphite, and all three IDs resolve to graphite,
    // so a change is judged by the resolved palette, not the requested text.
    for (const char *id : {"graphite", "unknown", ""}) {
        manager.setLightTheme(QString::fromLatin1(id));
        manager.setDarkTheme(QString::fromLatin1(id));
    }
    EXPECT_EQ(light.size() + dark.size() + tokens.size(), 0);
    EXPECT_EQ(manager.tokens(), before);
}

TEST(ThemeTokensTest, EachTokenPairsTheLightVariantWithTheDarkOne) {
    const ThemePalette::Mode &light = ThemePalette::palette("dracula").light;
    const ThemePalette::Mode &dark = ThemePalette::palette("gruvbox").dark;
    const ThemeTokens tokens(light, dark);
    // The first element is a reference into the tokens object, which must therefore outlive this
    // array.
    const std::pair<const DynamicColor &, std::pair<ThemeRGB, ThemeRGB>> pairs[] = {
        {tokens.canvas, {light.canvas, dark.canvas}},       {tokens.surface, {light.surface, dark.surface}},
        {tokens.primary, {light.primary, dark.primary}},    {tokens.secondary, {light.secondary, dark.secondary}},
        {tokens.accent, {light.accent, dark.accent}},       {tokens.selection, {light.selection, dark.selection}},
        {tokens.onAccent, {light.onAccent, dark.onAccent}}};
    for (const auto &[token, colours] : pairs) {
        EXPECT_EQ(token.resolved(Appearance::light), colours.first.toColor());
        EXPECT_EQ(token.resolved(Appearance::dark), colours.second.toColor());
        EXPECT_EQ(token.light.alphaF(), 1.0f);
        // QColor equality also compares the colour spec, so this holds only if the token is
        // already stored as RGB.
        EXPECT_EQ(token.light, token.light.toRgb());
    }
}

} // namespace
} // namespace orvane
