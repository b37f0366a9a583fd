/*
 * Holds the glyph cache to the result of plain text drawing: equal widths and equal pixels, with
 * no tolerance. Both ways of drawing go through one helper that differs only in the call that
 * paints, so a difference between two images comes from the cache. Images kept from one draw can
 * serve the next, which is why some draws are repeated and others are made in a chosen order.
 */
#include "App/Reactions/EmojiGlyphCache.h"

#include "App/Theme/Typography.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Opaque and not white, so that the soft edges of a glyph are compared as blended with a real
// background.
const QColor kBackground(236, 240, 248);

QImage canvas(qreal ratio) {
    // The canvas is always 80 by 40 in painter coordinates; a ratio of 1.5 makes it 120 by 60 real
    // pixels. The same rects therefore fit at every density.
    QImage image(QSize(80, 40) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(kBackground);
    return image;
}

// The pill's way of drawing before images were kept (the text itself) or the cache's, on the
// same canvas and transform.
QImage drawn(bool fromCache, qreal ratio, const QTransform &transform, const QRectF &rect, const QString &emoji,
             const QFont &font, const QColor &pen) {
    QImage image = canvas(ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(transform);
    if (fromCache) {
        EmojiGlyphCache::draw(painter, rect, emoji, font, pen);
    } else {
        painter.setFont(font);
        painter.setPen(pen);
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, emoji);
    }
    return image;
}

QImage drawnAsText(qreal ratio, const QTransform &transform, const QRectF &rect, const QString &emoji,
                   const QFont &font, const QColor &pen) {
    return drawn(false, ratio, transform, rect, emoji, font, pen);
}

QImage drawnFromCache(qreal ratio, const QTransform &transform, const QRectF &rect, const QString &emoji,
                      const QFont &font, const QColor &pen) {
    return drawn(true, ratio, transform, rect, emoji, font, pen);
}

TEST(EmojiGlyphCache, MeasuresAsTheFontMetricsDo) {
    // The middle size comes to about 13.8, so a size that isn't whole is measured too.
    for (const double size : {12.0, 12.0 * 1.15, 20.0}) {
        const QFont font = emojiFont(size);
        // The third emoji is several code points joined into one glyph, so its width must be that
        // of the whole string and not a sum over its parts.
        for (const QString &emoji : {QStringLiteral("👍"), QStringLiteral("🎉"), QStringLiteral("👩🏽‍💻"), QStringLiteral("x")}) {
            EXPECT_EQ(EmojiGlyphCache::advance(emoji, font), QFontMetricsF(font).horizontalAdvance(emoji))
                << emoji.toStdString() << " " << size;
            EXPECT_EQ(EmojiGlyphCache::integerAdvance(emoji, font), QFontMetrics(font).horizontalAdvance(emoji))
                << emoji.toStdString() << " " << size;
        }
    }
}

// Every pixel as drawing the text would give, wherever within a pixel the text starts, for each
// look, twice in a row (made, then taken from the cache).
TEST(EmojiGlyphCache, DrawsThePixelsTheTextWouldDraw) {
    struct Case {
        const char *name;
        QString emoji;
        double size;
        QColor pen;
        qreal ratio;
        QTransform transform;
        QRectF rect;
    };
    const QTransform none;
    // Where the text starts within a pixel depends on rect, transform and density together. The
    // translated painter starts at 7.6 + 1.2 = 8.8 across and 3.3 + 0.4 = 3.7 down; at double
    // density, 10.3 across becomes 20.6 real pixels.
    const QList<Case> cases{
        {"whole pixels", QStringLiteral("👍"), 12, Qt::black, 1, none, QRectF(10, 0, 40, 22)},
        {"a fraction across", QStringLiteral("👍"), 12, Qt::black, 1, none, QRectF(10.37, 0, 40, 22)},
        {"a fraction down", QStringLiteral("🎉"), 12, Qt::black, 1, none, QRectF(3.5, 2.25, 30.5, 19)},
        {"translated painter", QStringLiteral("🎉"), 13.8, QColor(40, 40, 40, 200), 1,
         QTransform::fromTranslate(7.6, 3.3), QRectF(1.2, 0.4, 33, 20)},
        {"clipped by its rect", QStringLiteral("🎉"), 20, Qt::black, 1, none, QRectF(5.5, 0, 9, 12)},
        {"plain text", QStringLiteral("x"), 12, QColor(200, 30, 30), 1, none, QRectF(4.75, 1, 20, 20)},
        {"double density", QStringLiteral("👍"), 12, Qt::black, 2, none, QRectF(10.3, 0.7, 40, 22)},
        {"fractional density", QStringLiteral("👍"), 12, Qt::black, 1.5, none, QRectF(10.3, 0.7, 40, 22)},
        {"scaled painter", QStringLiteral("👍"), 12, Qt::black, 1, QTransform::fromScale(1.3, 1.3), QRectF(2, 1, 30, 20)},
    };
    for (const Case &c : cases) {
        const QFont font = emojiFont(c.size);
        const QImage expected = drawnAsText(c.ratio, c.transform, c.rect, c.emoji, font, c.pen);
        // Two blank images would compare equal, so a case whose text drew nothing must fail here
        // instead of passing unnoticed.
        ASSERT_NE(expected, canvas(c.ratio)) << c.name << ": the case draws something";
        for (int pass = 0; pass < 2; ++pass)
            EXPECT_EQ(drawnFromCache(c.ratio, c.transform, c.rect, c.emoji, font, c.pen), expected)
                << c.name << ", pass " << pass;
    }
}

// Each check differs from an earlier draw in one property, with the same rect throughout: first
// the size, then the emoji, then the pen. An image kept without regard to that property would be
// handed out again and show up as wrong pixels.
TEST(EmojiGlyphCache, KeepsLooksApart) {
    const QRectF rect(10.5, 0, 40, 22);
    const QFont small = emojiFont(12);
    const QFont large = emojiFont(18);
    // Each look drawn once first, so that a later one could only go wrong by reusing another's.
    for (const QFont &font : {small, large})
        (void)drawnFromCache(1, {}, rect, QStringLiteral("👍"), font, Qt::black);
    EXPECT_EQ(drawnFromCache(1, {}, rect, QStringLiteral("👍"), large, Qt::black),
              drawnAsText(1, {}, rect, QStringLiteral("👍"), large, Qt::black));
    EXPECT_EQ(drawnFromCache(1, {}, rect, QStringLiteral("🎉"), small, Qt::black),
              drawnAsText(1, {}, rect, QStringLiteral("🎉"), small, Qt::black));
    // The pen is tested with a plain letter, which takes its colour. Red is drawn first, so the
    // blue letter after it would come out red if the colour were ignored.
    EXPECT_EQ(drawnFromCache(1, {}, rect, QStringLiteral("x"), small, Qt::red),
              drawnAsText(1, {}, rect, QStringLiteral("x"), small, Qt::red));
    EXPECT_EQ(drawnFromCache(1, {}, rect, QStringLiteral("x"), small, Qt::blue),
              drawnAsText(1, {}, rect, QStringLiteral("x"), small, Qt::blue));
}

} // namespace
} // namespace orvane
