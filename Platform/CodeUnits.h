#pragma once

#include <QString>

namespace orvane::text {

// Equal code units. Texts that share their storage are equal without being read; inline, since
// the records of long lists are compared in loops.
[[nodiscard]] inline bool sameCodeUnits(const QString &a, const QString &b) {
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

} // namespace orvane::text
