/*
 * Checks an empty-state widget made of a symbol, a title and a detail text. The first test works
 * on sizes alone, the second searches a grabbed image for accent-coloured pixels, and the third
 * saves a picture of a composed pane and makes no comparison of its own. Colours come from the
 * shared AppThemeManager, so the second test picks its theme before it builds and grabs the
 * widget.
 */
#include "App/Widgets/QuietEmptyState.h"

#include "App/Theme/AppThemeManager.h"
#include "App/Widgets/ShortcutLabel.h"

#include "support/PixelProbes.h"
#include "support/Screenshot.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace orvane {
namespace {

const QString kLongDetail = QStringLiteral(
    "History may not be loaded or available. Reconnect to load messages; your drafts are still available, and "
    "anything you write now is kept on this computer until it can be sent.");

TEST(QuietEmptyStateTest, TakesAllItsSpaceAndWrapsTheDetailAtItsWidthLimit) {
    QuietEmptyState state("bubble.left.and.bubble.right", "No messages to display", kLongDetail);
    EXPECT_EQ(state.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(state.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    // 330 points of text inside 20 points of padding on either side.
    EXPECT_EQ(state.heightForWidth(2000), state.heightForWidth(370));
    // At 200 the padding leaves 160 for the text, under the 330 limit, so the detail breaks into
    // more lines and needs more height.
    EXPECT_GT(state.heightForWidth(200), state.heightForWidth(370));
    EXPECT_LE(state.sizeHint().width(), 370 + 1);

    QuietEmptyState shortState("bubble.left.and.bubble.right", "Choose a conversation", "");
    // 600 is past the width limit, so the difference in height comes from the texts and not from
    // the available width.
    EXPECT_LT(shortState.heightForWidth(600), state.heightForWidth(600));
    EXPECT_EQ(state.accessibleName(), "No messages to display");
}

TEST(QuietEmptyStateTest, DrawsItsColumnCentredInTheThemesColours) {
    // Graphite's accent is a grey close to its text; orchid's stands apart from everything else.
    AppThemeManager &themes = AppThemeManager::shared();
    const QString previous = themes.darkID();
    themes.setDarkTheme("orchid");
    QuietEmptyState state("bubble.left.and.bubble.right", "Choose a conversation", "Or press ⌘K.");
    setAppearanceOverride(state, Appearance::dark);
    state.resize(600, 400);
    const QImage image = state.grab().toImage();
    const QColor accent = AppThemeManager::shared().tokens().accent.resolved(Appearance::dark);
    // The bounds start inside out, so an image without a match leaves right at -1, which the
    // assertion after the loops catches.
    int left = image.width(), right = -1, top = image.height();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (nearColour(image.pixelColor(x, y), accent)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
            }
        }
    }
    ASSERT_GE(right, 0) << "the symbol in the accent colour";
    EXPECT_NEAR((left + right) / 2.0, 300, 2);
    EXPECT_LE(right - left, 24);
    // Taking 40 off leaves the column without the padding above and below it; a column of 100
    // would then start at (400 - 100) / 2 = 150.
    const double columnHeight = state.heightForWidth(600) - 40;
    EXPECT_NEAR(top, (400 - columnHeight) / 2, 3) << "the column is centred vertically";
    themes.setDarkTheme(previous);
}

TEST(QuietEmptyStateTest, LooksRightInLightAndDark) {
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        QWidget pane;
        setAppearanceOverride(pane, appearance);
        pane.setAutoFillBackground(true);
        QPalette palette = pane.palette();
        // Auto-fill paints with the palette's Window colour, so the canvas token has to be put
        // there to lie behind the widgets.
        palette.setColor(QPalette::Window, AppThemeManager::shared().tokens().canvas.resolved(appearance));
        pane.setPalette(palette);
        auto *layout = new QVBoxLayout(&pane);
        layout->addWidget(new QuietEmptyState("bubble.left.and.bubble.right", "No messages to display", kLongDetail));
        layout->addWidget(new ShortcutLabel("⌘ K"), 0, Qt::AlignCenter);
        layout->addWidget(new ShortcutLabel("esc"), 0, Qt::AlignCenter);
        pane.resize(560, 340);
        saveScreenshot(pane, appearance == Appearance::light ? "empty-state-light" : "empty-state-dark");
    }
}

} // namespace
} // namespace orvane
