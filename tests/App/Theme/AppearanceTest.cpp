/*
 * Checks how a widget's light or dark appearance is chosen: by the nearest override on the widget
 * or its parents, else by the desktop, where a scheme stated by the portal comes before the
 * palette's lightness. The override tests use the shared theme manager and desktop appearance, so
 * they compare with whatever the desktop says at the moment. The desktop tests build their own
 * DesktopAppearance over a fake portal and swap the application-wide palette, putting the original
 * back at the end. Portal answers come through the event loop, so those tests wait before they
 * read the new value.
 */
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/Appearance.h"
#include "App/Theme/DesktopAppearance.h"
#include "App/Theme/SystemColors.h"

#include "support/AsyncTestHelpers.h"
#include "support/FakeSettingsPortal.h"
#include "support/PixelProbes.h"

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstddef>
#include <new>

namespace orvane {
namespace {

// Fills itself with the canvas token as it is when it paints, and counts its paints.
class Swatch final : public QWidget {
public:
    explicit Swatch(QWidget *parent = nullptr) : QWidget(parent) { resize(8, 8); }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override {
        ++paints;
        // The token is resolved against this widget on each paint, so an override set between two
        // draws shows in the second without telling the swatch.
        QPainter(this).fillRect(rect(), AppThemeManager::shared().tokens().canvas.resolved(this));
    }
};

// grab() runs the widget's paint code into a pixmap, so the widget need not be on screen and no
// earlier drawing is reused.
QColor drawnColour(QWidget &widget) {
    return widget.grab().toImage().pixelColor(2, 2);
}

TEST(AppearanceTest, TheNearestOverrideDecidesHowAWidgetIsDrawn) {
    QWidget window;
    auto *panel = new QWidget(&window);
    auto *swatch = new Swatch(panel);
    const DynamicColor &canvas = AppThemeManager::shared().tokens().canvas;
    // If both colours were equal, the pixel checks below would pass whichever appearance was used.
    ASSERT_NE(canvas.light, canvas.dark);

    EXPECT_EQ(appearanceOf(swatch), DesktopAppearance::shared().current());
    EXPECT_EQ(appearanceOf(nullptr), DesktopAppearance::shared().current());

    setAppearanceOverride(window, Appearance::light);
    setAppearanceOverride(*panel, Appearance::dark);
    EXPECT_EQ(appearanceOf(swatch), Appearance::dark) << "a dark panel in a light window";
    EXPECT_TRUE(nearColour(drawnColour(*swatch), canvas.dark, 1));

    // An empty value removes the panel's own override, so the search goes on up to the window and
    // finds light.
    setAppearanceOverride(*panel, std::nullopt);
    EXPECT_EQ(appearanceOf(swatch), Appearance::light);
    EXPECT_TRUE(nearColour(drawnColour(*swatch), canvas.light, 1)) << "resolved again at the next draw";

    setAppearanceOverride(*swatch, Appearance::dark);
    EXPECT_EQ(appearanceOf(panel), Appearance::light) << "an override reaches down, never up";
}

TEST(AppearanceTest, AnOverrideGoesWithItsWidget) {
    const Appearance desktop = DesktopAppearance::shared().current();
    // The opposite of the desktop's value, so that a leftover override cannot be mistaken for the
    // default.
    const Appearance other = desktop == Appearance::dark ? Appearance::light : Appearance::dark;
    QWidget window;
    // Two widgets at one address, one after the other, as the allocator may place them.
    alignas(QWidget) std::byte storage[sizeof(QWidget)];
    // Both widgets are children of the window but live in this stack storage, so each is ended by
    // an explicit destructor call. That call also takes it out of the window's children; otherwise
    // the window would try to delete it.
    auto *first = new (storage) QWidget(&window);
    setAppearanceOverride(*first, other);
    // Set twice, so a repeated call must leave nothing behind either for the next widget at this
    // address.
    setAppearanceOverride(*first, other);
    ASSERT_EQ(appearanceOf(first), other);
    first->~QWidget();

    auto *second = new (storage) QWidget(&window);
    EXPECT_EQ(appearanceOf(second), desktop);
    setAppearanceOverride(*second, other);
    setAppearanceOverride(*second, std::nullopt);
    EXPECT_EQ(appearanceOf(second), desktop);
    setAppearanceOverride(*second, other);
    EXPECT_EQ(appearanceOf(second), other);
    second->~QWidget();
}

// The desktop appearance over a portal of the test's own.
struct PortalAppearance {
    // The scheme listens to the fake portal's service name, so the settings of the machine running
    // the tests play no part.
    explicit PortalAppearance(FakeSettingsPortal &portal)
        : appearance(std::make_unique<DesktopColorScheme>(QDBusConnection::sessionBus(), portal.service())) {}
    DesktopAppearance appearance;
};

QPalette paletteWithWindow(const QColor &window, const QColor &text) {
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

TEST(DesktopAppearanceTest, ThePortalsSchemeWinsOverThePalette) {
    const QPalette original = QApplication::palette();
    QApplication::setPalette(paletteWithWindow(Qt::white, Qt::black));
    FakeSettingsPortal portal;
    // The portal's numbers as these tests use them: 1 is dark, 2 is light and 0 states nothing.
    portal.setColorScheme(QVariant(1u));
    PortalAppearance desktop(portal);
    // The spy is attached before the event loop runs, so the portal's first answer cannot be
    // missed.
    QSignalSpy changes(&desktop.appearance, &DesktopAppearance::changed);
    EXPECT_EQ(desktop.appearance.current(), Appearance::light) << "the palette until the portal answers";
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 1; }));
    EXPECT_EQ(desktop.appearance.current(), Appearance::dark);

    portal.announce("org.freedesktop.appearance", "color-scheme", QVariant(2u));
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 2; }));
    EXPECT_EQ(desktop.appearance.current(), Appearance::light);

    QApplication::setPalette(paletteWithWindow(QColor(30, 30, 30), Qt::white));
    EXPECT_EQ(desktop.appearance.current(), Appearance::light) << "the portal still states light";
    QApplication::setPalette(original);
}

TEST(DesktopAppearanceTest, WithoutAStatedSchemeThePalettesLightnessDecidesAndWindowsRepaint) {
    const QPalette original = QApplication::palette();
    QApplication::setPalette(paletteWithWindow(Qt::white, Qt::black));
    FakeSettingsPortal portal;
    portal.setColorScheme(QVariant(0u));
    PortalAppearance desktop(portal);
    QSignalSpy changes(&desktop.appearance, &DesktopAppearance::changed);
    Swatch window;
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.paints > 0; }));
    const int paints = window.paints;

    QApplication::setPalette(paletteWithWindow(QColor(30, 30, 30), QColor(230, 230, 230)));
    // Read without a wait: the new palette must have been taken in by the time setPalette returns.
    EXPECT_EQ(desktop.appearance.current(), Appearance::dark);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<Appearance>(), Appearance::dark);
    EXPECT_TRUE(waitUntil([&] { return window.paints > paints; }));

    QApplication::setPalette(original);
    EXPECT_EQ(desktop.appearance.current(), Appearance::light);
}

TEST(SystemColorsTest, TheWarningIsBrownishOrangeInLightAndTheSystemOrangeInDark) {
    EXPECT_EQ(chatWarning().resolved(Appearance::light), QColor::fromRgbF(0.6f, 0.3f, 0.0f, 1.0f));
    // Compared with systemOrange itself, so the two must stay equal in dark even if that orange is
    // changed.
    EXPECT_EQ(chatWarning().resolved(Appearance::dark), systemOrange().resolved(Appearance::dark));
    EXPECT_EQ(chatWarning().light.alphaF(), 1.0f);
    EXPECT_EQ(&chatWarning(), &chatWarning()) << "made once";
}

} // namespace
} // namespace orvane
