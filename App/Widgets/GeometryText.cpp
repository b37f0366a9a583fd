/*
 * Turns numbers into text that doesn't depend on the locale, and builds the tuples by passing each
 * component through geometryNumber().
 */
#include "App/Widgets/GeometryText.h"

#include <QLocale>

namespace orvane {

QString geometryNumber(double value) {
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // Only plain whole numbers get the suffix: "320" becomes "320.0", while "1e+20", "inf" and
    // "nan" stay as they are.
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
        text += QStringLiteral(".0");
    return text;
}

QString geometryText(const QSizeF &size) {
    return QStringLiteral("(%1, %2)").arg(geometryNumber(size.width()), geometryNumber(size.height()));
}

QString geometryText(const QRectF &rect) {
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(geometryNumber(rect.x()), geometryNumber(rect.y()), geometryNumber(rect.width()),
             geometryNumber(rect.height()));
}

} // namespace orvane
