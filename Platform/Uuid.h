#pragma once

#include <QString>

namespace orvane {

// A new random (version 4) UUID in its 36-character canonical text, upper case, no braces.
[[nodiscard]] QString newUuidString();

// True for the 36-character canonical text (8-4-4-4-12 hexadecimal digits), in either case.
[[nodiscard]] bool isUuid(const QString &text);

} // namespace orvane
