/*
 * Checks that an appearance set on the model reaches the widgets. The fixture brings up a
 * signed-in window with one selected conversation. The tests then change the appearance, let
 * pending events run, and read palettes or rendered pixels back from the widgets. One test follows
 * the choice into a menu, a dialog and an icon; the other measures how well disabled text stands
 * out.
 */
#include "ShellTestSupport.h"

#include "App/Shell/ModelSheets.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/ThemeRGB.h"
#include "App/Timeline/TimelineView.h"

#include <QMenu>
#include <QMessageBox>
#include <QToolButton>

namespace orvane::shelltest {
namespace {

// Lightness runs from 0 to 255, so 128 splits it in the middle. Both halves must hold: a dark
// window with dark text does not count as dark.
bool isDark(const QWidget &widget) {
    return widget.palette().color(QPalette::Window).lightness() < 128 &&
           widget.palette().color(QPalette::WindowText).lightness() > 128;
}

// The dark appearance chosen in the settings on a light desktop.
class ChosenAppearance : public ShellTest {
protected:
    void SetUp() override {
        views = ShellViews::standard();
        makeApplication();
        signIn();
        model().setConversations({conversation(QStringLiteral("spaces/A"))});
        model().setSelectedID(QStringLiteral("spaces/A"));
        application->showMainWindow();
        runPendingEvents();
    }
};

TEST_F(ChosenAppearance, MenusDialogsAndTheHeaderSymbolsFollowTheWindow) {
    model().setAppearance(QStringLiteral("dark"));
    runPendingEvents();
    auto *timeline = application->mainWindow().findChild<TimelineView *>();
    ASSERT_TRUE(timeline);
    ASSERT_TRUE(timeline->moreButton().menu());
    EXPECT_TRUE(isDark(*timeline->moreButton().menu()));

    model().setDeleteCandidate(message(QStringLiteral("spaces/A/messages/1")));
    ASSERT_TRUE(application->sheets().deleteConfirmation());
    EXPECT_TRUE(isDark(*application->sheets().deleteConfirmation()));

    // The "more" symbol in the colour of its neighbours, not the light one it was first drawn in.
    const QImage more = timeline->moreButton().icon().pixmap(16).toImage();
    const QColor secondary = hierarchicalColor(Hierarchy::secondary, Appearance::dark);
    // The edges of the symbol are blended, so the most opaque pixel comes closest to the colour it
    // was drawn in. The search starts at alpha 0, and among equals the first pixel found stays.
    QColor densest(Qt::transparent);
    for (int y = 0; y < more.height(); ++y) {
        for (int x = 0; x < more.width(); ++x) {
            if (more.pixelColor(x, y).alpha() > densest.alpha())
                densest = more.pixelColor(x, y);
        }
    }
    EXPECT_NEAR(densest.lightness(), secondary.lightness(), 25);

    model().setAppearance(QStringLiteral("light"));
    runPendingEvents();
    EXPECT_FALSE(isDark(*timeline->moreButton().menu()));
}

TEST_F(ChosenAppearance, DisabledTextStaysReadableInEitherAppearance) {
    for (const auto *appearance : {"dark", "light"}) {
        SCOPED_TRACE(appearance);
        model().setAppearance(QString::fromLatin1(appearance));
        runPendingEvents();
        const QPalette palette = application->mainWindow().palette();
        const auto luminance = [](const QColor &colour) {
            return ThemeRGB::bytes(colour.red(), colour.green(), colour.blue()).relativeLuminance();
        };
        for (const auto background : {QPalette::Window, QPalette::Base}) {
            for (const auto text : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
                // Two appearances, two backgrounds and three text roles make twelve pairs to
                // measure.
                EXPECT_GE(contrastRatio(luminance(palette.color(QPalette::Disabled, text)),
                                        luminance(palette.color(QPalette::Disabled, background))),
                          3.0)
                    << text << " on " << background;
                // Contrast alone would also pass if disabled text kept the active colour, so the
                // two must differ as well.
                EXPECT_NE(palette.color(QPalette::Disabled, text), palette.color(QPalette::Active, text));
            }
        }
    }
}

} // namespace
} // namespace orvane::shelltest
