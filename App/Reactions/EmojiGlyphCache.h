#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace orvane {

// Emoji measured and drawn once per font and look, then reused. The colour emoji font holds its
// glyphs as compressed bitmaps that are scaled to the asked size, and Qt keeps none of that: every
// measure and every draw of an emoji decodes its bitmap again. A screen of messages shows dozens
// of reaction pills, each measured and drawn again whenever a conversation opens. Main thread only.
class EmojiGlyphCache final {
public:
    // What QFontMetricsF(font).horizontalAdvance(emoji) gives.
    [[nodiscard]] static double advance(const QString &emoji, const QFont &font);
    // What QFontMetrics(font).horizontalAdvance(emoji) gives.
    [[nodiscard]] static int integerAdvance(const QString &emoji, const QFont &font);

    // Draws `emoji` as painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, emoji) with `font`
    // and `pen` draws it, from an image kept for that look and the rect's place within a pixel.
    static void draw(QPainter &painter, const QRectF &rect, const QString &emoji, const QFont &font,
                     const QColor &pen);

    // Measures kept; beyond that the least recently used go. The images live in Qt's pixmap cache.
    static constexpr int kCapacity = 256;
};

} // namespace orvane
