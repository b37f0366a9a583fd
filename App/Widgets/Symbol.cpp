/*
 * Turns a symbol name into a square image in one colour and keeps it in QPixmapCache.
 * Symbol::pixmap() looks the name up with symbolDrawing(), and on a cache miss render() tries the
 * icon theme before falling back on the drawing's own strokes. Symbol::paint() places that image
 * in a rectangle, and the icon engine calls it for buttons and menus, so these routes share the
 * cached images.
 */
#include "App/Widgets/Symbol.h"

#include "App/Widgets/SymbolDrawings.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Widths are in units of the 24-unit drawing grid, not pixels. Weights between two steps take the
// heavier one's width, and those above Medium share 2.3.
double strokeWidth(QFont::Weight weight) {
    if (weight <= QFont::Light)
        return 1.5;
    if (weight <= QFont::Normal)
        return 1.8;
    if (weight <= QFont::Medium)
        return 2.0;
    return 2.3;
}

// A theme icon is a single-colour mask; painting the colour through it tints it.
QImage tinted(QImage image, const QColor &colour) {
    QPainter painter(&image);
    // SourceIn keeps the mask's alpha and replaces its colour, so transparent parts stay
    // transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    return image;
}

QImage drawn(const SymbolDrawing &drawing, int pixels, const QColor &colour, QFont::Weight weight) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawings use a 24 by 24 grid: at 48 pixels the scale is 2, and a stroke of 1.8 comes out 3.6
    // pixels wide.
    painter.scale(pixels / 24.0, pixels / 24.0);
    painter.setPen(QPen(colour, strokeWidth(weight), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    drawing.draw(painter);
    return image;
}

QImage render(const SymbolDrawing &drawing, int pixels, const QColor &colour, QFont::Weight weight) {
    // An empty theme name means the symbol has no themed icon and goes straight to its own
    // drawing.
    if (*drawing.themeIconName) {
        const QIcon themed = QIcon::fromTheme(QString::fromLatin1(drawing.themeIconName) + QStringLiteral("-symbolic"));
        if (!themed.isNull())
            return tinted(themed.pixmap(pixels, pixels).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                          colour);
    }
    return drawn(drawing, pixels, colour, weight);
}

// Paints on demand instead of holding images, so one icon serves whatever sizes are asked of it.
class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString name, QColor colour) : m_name(std::move(name)), m_colour(colour) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override {
        QColor colour = m_colour;
        if (mode == QIcon::Disabled)
            colour.setAlphaF(colour.alphaF() * 0.4f);
        Symbol::paint(*painter, rect, m_name, colour);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap image(size);
        // A new pixmap's contents are undefined until filled, and the symbol covers only part of
        // it.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return image;
    }
    QIconEngine *clone() const override { return new SymbolIconEngine(m_name, m_colour); }

private:
    QString m_name;
    QColor m_colour;
};

} // namespace

QPixmap Symbol::pixmap(const QString &name, double size, const QColor &colour, qreal devicePixelRatio,
                       QFont::Weight weight) {
    const SymbolDrawing *drawing = symbolDrawing(name);
    // Device pixels, rounded: size 17 at a ratio of 1.5 gives 25.5, hence 26. A size that rounds
    // to zero yields a null pixmap.
    const int pixels = int(std::lround(size * devicePixelRatio));
    if (!drawing || pixels <= 0)
        return {};
    // The ratio is in the key beside the pixel count because size 20 at 1 and size 10 at 2 both
    // have 20 pixels but need different ratios set on the image.
    const QString key = QStringLiteral("orvane-symbol:%1:%2:%3:%4:%5")
                            .arg(name)
                            .arg(pixels)
                            .arg(devicePixelRatio)
                            .arg(QString::number(quint64(colour.rgba64()), 16))
                            .arg(int(weight));
    QPixmap cached;
    if (!QPixmapCache::find(key, &cached)) {
        cached = QPixmap::fromImage(render(*drawing, pixels, colour, weight));
        cached.setDevicePixelRatio(devicePixelRatio);
        QPixmapCache::insert(key, cached);
    }
    return cached;
}

void Symbol::paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &colour,
                   QFont::Weight weight) {
    const double side = std::min(rect.width(), rect.height());
    const QPixmap image = pixmap(name, side, colour, painter.device() ? painter.device()->devicePixelRatioF() : 1, weight);
    if (image.isNull())
        return;
    // The target is in the painter's units and the source in the image's own pixels, so the whole
    // image is fitted to the square whatever its pixel count.
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.drawPixmap(square, image, QRectF(image.rect()));
}

QIcon Symbol::icon(const QString &name, const QColor &colour) {
    // QIcon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(name, colour));
}

bool Symbol::isKnown(const QString &name) {
    return symbolDrawing(name) != nullptr;
}

QString Symbol::themeIconName(const QString &name) {
    const SymbolDrawing *drawing = symbolDrawing(name);
    return drawing ? QString::fromLatin1(drawing->themeIconName) : QString();
}

QStringList Symbol::names() {
    return symbolNames();
}

} // namespace orvane
