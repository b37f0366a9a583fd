#pragma once

#include <QFont>

namespace orvane {

// The desktop's interface font at `size` logical pixels (the layouts' points), rounded to whole
// pixels, so text sits in fixed frames the same way on every screen. Weights as QFont's.
[[nodiscard]] QFont systemFont(double size, QFont::Weight weight = QFont::Normal);
// The desktop's fixed-pitch font, sized the same way.
[[nodiscard]] QFont monospacedSystemFont(double size, QFont::Weight weight = QFont::Normal);
// The desktop's colour emoji font, sized the same way, for text that is emoji alone: the interface
// font would draw the emoji it also has in black and white. Digits and letters in it look like
// emoji too.
[[nodiscard]] QFont emojiFont(double size);

} // namespace orvane
