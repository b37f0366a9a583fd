#pragma once

#include <QString>

namespace orvane {

// A build number as a release states it: the whole text a decimal integer with an optional
// leading "+" or "-"; anything else (empty, a dotted version, blanks, overflow) counts as 0.
[[nodiscard]] qint64 parseBuildNumber(const QString &text);

} // namespace orvane
