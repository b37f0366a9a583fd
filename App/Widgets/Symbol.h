#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;

namespace orvane {

// The symbols that layouts name ("magnifyingglass", "xmark", "bubble.left"...), in one colour.
// Each comes from the desktop icon theme's symbolic icon of its freedesktop name, tinted, and,
// where the theme lacks it (or the name has no freedesktop counterpart), from our own drawing, so
// every known symbol always draws. Sizes are the layouts' font sizes: a symbol "at 17 points" fills
// a 17 by 17 square. Main thread only; images are cached.
class Symbol final {
public:
    Symbol() = delete;

    // Draws `name` in `colour`, centred in the largest square that fits `rect`; the weight thickens
    // or thins our own drawings' strokes. An unknown name draws nothing.
    static void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &colour,
                      QFont::Weight weight = QFont::Normal);
    // `name` as a square image of `size` logical pixels for `devicePixelRatio`; null when unknown.
    [[nodiscard]] static QPixmap pixmap(const QString &name, double size, const QColor &colour,
                                        qreal devicePixelRatio, QFont::Weight weight = QFont::Normal);
    // For buttons and menus, in a colour fixed when it is made.
    [[nodiscard]] static QIcon icon(const QString &name, const QColor &colour);

    [[nodiscard]] static bool isKnown(const QString &name);
    // The freedesktop icon name looked up (with "-symbolic"); empty when there is none.
    [[nodiscard]] static QString themeIconName(const QString &name);
    [[nodiscard]] static QStringList names();
};

} // namespace orvane
