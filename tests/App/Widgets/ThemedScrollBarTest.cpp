#include "App/Widgets/ThemedScrollBar.h"

#include "App/Theme/AppThemeManager.h"

#include "support/PixelProbes.h"

#include <QImage>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// What the bar itself draws, on a clear background.
QImage drawn(QWidget &bar) {
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(ThemedScrollBarTest, DrawsOnlyItsThumbInTheTextColourOfItsAppearance) {
    const DynamicColor &text = AppThemeManager::shared().tokens().primary;
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const Appearance other = appearance == Appearance::dark ? Appearance::light : Appearance::dark;
        QWidget window;
        setAppearanceOverride(window, appearance);
        ThemedScrollBar bar(Qt::Vertical, &window);
        bar.setGeometry(0, 0, bar.sizeHint().width(), 300);
        bar.setRange(0, 900);
        bar.setPageStep(300);
        QImage image = drawn(bar);
        // Drawn at 28% opacity: the thumb keeps the text colour, the track stays clear.
        EXPECT_GT(pixelsTinted(image, text.resolved(appearance), 60), 100) << int(appearance);
        EXPECT_EQ(pixelsTinted(image, text.resolved(other), 60), 0) << int(appearance);
        EXPECT_GT(pixelsNear(image, Qt::transparent), image.width() * image.height() / 2) << int(appearance);

        // Nothing to scroll: nothing drawn.
        bar.setRange(0, 0);
        image = drawn(bar);
        EXPECT_EQ(pixelsNear(image, Qt::transparent), image.width() * image.height());
    }
}

} // namespace
} // namespace orvane
