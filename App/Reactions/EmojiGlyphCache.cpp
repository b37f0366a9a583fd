#include "App/Reactions/EmojiGlyphCache.h"

#include <QCache>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

#include <cmath>

namespace orvane {

namespace {

struct Measure {
    double advance = 0;
    int integerAdvance = 0;
};

// Glyph positions are worked out in 64ths of a pixel: an image made at each such offset places
// the glyph exactly where drawing the text there would.
constexpr int kSubpixelSteps = 64;

QString measureKey(const QString &emoji, const QFont &font) {
    return font.key() + u'\x1f' + emoji;
}

const Measure &measure(const QString &emoji, const QFont &font) {
    static QCache<QString, Measure> measures(EmojiGlyphCache::kCapacity);
    const QString key = measureKey(emoji, font);
    if (const Measure *known = measures.object(key))
        return *known;
    auto *made = new Measure{QFontMetricsF(font).horizontalAdvance(emoji), QFontMetrics(font).horizontalAdvance(emoji)};
    measures.insert(key, made);
    return *made;
}

} // namespace

double EmojiGlyphCache::advance(const QString &emoji, const QFont &font) {
    return measure(emoji, font).advance;
}

int EmojiGlyphCache::integerAdvance(const QString &emoji, const QFont &font) {
    return measure(emoji, font).integerAdvance;
}

void EmojiGlyphCache::draw(QPainter &painter, const QRectF &rect, const QString &emoji, const QFont &font,
                           const QColor &pen) {
    const QTransform &transform = painter.worldTransform();
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Only a plain translation at a whole pixel ratio keeps the image's pixels on the device's.
    if (transform.type() > QTransform::TxTranslate || ratio != std::floor(ratio) || rect.isEmpty()) {
        painter.save();
        painter.setFont(font);
        painter.setPen(pen);
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, emoji);
        painter.restore();
        return;
    }
    // The whole device pixels go to the image's place, the rest stays inside the image.
    const double deviceLeft = (rect.left() + transform.dx()) * ratio;
    const double deviceTop = (rect.top() + transform.dy()) * ratio;
    const double wholeLeft = std::floor(deviceLeft);
    const double wholeTop = std::floor(deviceTop);
    const int stepLeft = int(std::lround((deviceLeft - wholeLeft) * kSubpixelSteps));
    const int stepTop = int(std::lround((deviceTop - wholeTop) * kSubpixelSteps));
    // Qt's own pixmap cache: it bounds them, and lets them go with the application (a static of
    // ours would free them after the windowing system's side is gone).
    const QString key = QStringLiteral("orvane.emoji\x1f") + measureKey(emoji, font) + u'\x1f'
                        + QString::number(pen.rgba64().toArgb32(), 16) + u'\x1f' + QString::number(rect.width())
                        + u'\x1f' + QString::number(rect.height()) + u'\x1f' + QString::number(ratio) + u'\x1f'
                        + QString::number(stepLeft) + u'\x1f' + QString::number(stepTop);
    QPixmap image;
    if (!QPixmapCache::find(key, &image)) {
        // One pixel more each way for the part of a pixel the text starts into.
        image = QPixmap(QSize(int(std::ceil(rect.width() * ratio)) + 1, int(std::ceil(rect.height() * ratio)) + 1));
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter inside(&image);
        inside.setRenderHints(painter.renderHints());
        inside.setFont(font);
        inside.setPen(pen);
        inside.drawText(QRectF(QPointF(stepLeft, stepTop) / (kSubpixelSteps * ratio), rect.size()),
                        Qt::AlignLeft | Qt::AlignVCenter, emoji);
        inside.end();
        QPixmapCache::insert(key, image);
    }
    painter.drawPixmap(QPointF(wholeLeft / ratio - transform.dx(), wholeTop / ratio - transform.dy()), image);
}

} // namespace orvane
