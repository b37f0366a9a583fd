/*
 * Compares the hand-drawn card shadow with Qt's own drop shadow effect, pixel by pixel. For each
 * card size a widget with the effect is grabbed as the expected picture, and the same scene is
 * painted with CardShadow into an image. One shadow object serves all sizes, so what it keeps
 * between paints is tested along with the drawing.
 */
#include "App/Widgets/CardShadow.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvane {
namespace {

// Without a parent the caller owns the widget. The palette colour is painted only because the
// background fill is switched on.
QWidget *filled(const QColor &colour, QWidget *parent = nullptr) {
    auto *widget = new QWidget(parent);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
    return widget;
}

// Gives the largest gap in any colour channel, without alpha. The loops follow the size of a, so b
// must be at least as large.
int largestDifference(const QImage &a, const QImage &b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

TEST(CardShadowTest, DrawsWhatTheDropShadowEffectDrawsUnderTheSameCard) {
    const QColor backdrop(236, 236, 236);
    const QColor card(255, 255, 255);
    // 0.22 * 255 = 56.1, so the alpha is 56.
    const QColor shade(0, 0, 0, qRound(0.22 * 255));
    CardShadow shadow(shade, 24, QPointF(0, 12));
    // Cards as wide as the palette at several heights, a square one and a small one; drawn again
    // from what is kept.
    for (const QSize size : {QSize(560, 330), QSize(560, 56), QSize(96, 96), QSize(97, 400), QSize(30, 20),
                             QSize(560, 330)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        std::unique_ptr<QWidget> window(filled(backdrop));
        window->resize(700, 460);
        QWidget *withEffect = filled(card, window.get());
        withEffect->setGeometry(QRect(QPoint(70, 48), size));
        auto *effect = new QGraphicsDropShadowEffect;
        effect->setColor(shade);
        effect->setBlurRadius(24);
        effect->setOffset(0, 12);
        // The widget takes ownership of the effect, and the window owns the widget, so the
        // unique_ptr frees them all.
        withEffect->setGraphicsEffect(effect);
        const QImage expected = window->grab().toImage().convertToFormat(QImage::Format_RGB32);

        QImage drawn(window->size(), QImage::Format_RGB32);
        drawn.fill(backdrop);
        QPainter painter(&drawn);
        // The shadow goes first and the card covers its middle, the same stacking as with the
        // effect.
        shadow.paint(painter, withEffect->geometry());
        painter.fillRect(withEffect->geometry(), card);
        painter.end();

        // Must stop the test on a mismatch, since the comparison below reads both images by the
        // same coordinates.
        ASSERT_EQ(drawn.size(), expected.size());
        // Guards against two pictures that agree because neither has a shadow. It looks 8 pixels
        // below the middle of the card's lower edge, where the shadow, moved down by 12, must
        // darken the backdrop.
        EXPECT_LT(qGray(expected.pixel(70 + size.width() / 2, 48 + size.height() + 8)), qGray(backdrop.rgb()))
            << "the effect's shadow shows below the card";
        // One level per channel is allowed for rounding.
        EXPECT_LE(largestDifference(drawn, expected), 1);
        EXPECT_TRUE(shadow.reach(withEffect->geometry()).contains(QRect(QPoint(70, 48), size)));
    }
}

} // namespace
} // namespace orvane
