#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

namespace orvane {

// Numbers, sizes and rectangles in the QA geometry lines: the shortest decimal form that reads
// back exactly, always with a fractional part ("320.0"); a size as "(w, h)", a rectangle as
// "(x, y, w, h)".
[[nodiscard]] QString geometryNumber(double value);
[[nodiscard]] QString geometryText(const QSizeF &size);
[[nodiscard]] QString geometryText(const QRectF &rect);

} // namespace orvane
