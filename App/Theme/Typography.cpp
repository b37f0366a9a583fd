#include "App/Theme/Typography.h"

#include <QFontDatabase>
#include <QFontInfo>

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
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A platform without a desktop theme (offscreen) answers with its proportional default; the
    // font configuration's generic fixed-pitch family stands in.
    if (!QFontInfo(fixed).fixedPitch()) {
        fixed.setFamilies({QStringLiteral("monospace")});
        fixed.setStyleHint(QFont::Monospace);
    }
    return sized(fixed, size, weight);
}

QFont emojiFont(double size) {
    // The font configuration's generic family for emoji, as "monospace" is for fixed pitch.
    QFont emoji = systemFont(size);
    emoji.setFamilies({QStringLiteral("emoji")});
    return emoji;
}

} // namespace orvane
