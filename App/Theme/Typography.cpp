#include "App/Theme/Typography.h"

#include <QFontDatabase>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

QFont sized(QFont font, double size, QFont::Weight weight) {
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(weight);
    return font;
}

} // namespace

QFont systemFont(double size, QFont::Weight weight) {
    return sized(QFontDatabase::systemFont(QFontDatabase::GeneralFont), size, weight);
}

QFont monospacedSystemFont(double size, QFont::Weight weight) {
    return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), size, weight);
}

} // namespace orvane
