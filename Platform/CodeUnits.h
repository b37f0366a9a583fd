#pragma once

#include <QString>

#include <algorithm>

namespace orvane::text {

// Equal code units. Texts that share their storage are equal without being read; inline, since
// the records of long lists are compared in loops.
[[nodiscard]] inline bool sameCodeUnits(const QString &a, const QString &b) {
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

// Code-point order (the order of the texts' UTF-8 bytes) without decoding: surrogates, for
// characters beyond the basic plane, move above the units from U+E000 on, the only place where
// UTF-16 order differs.
[[nodiscard]] inline bool codePointLess(const QString &a, const QString &b) {
    const auto key = [](char16_t unit) -> int {
        if (unit >= 0xE000)
            return unit - 0x800;
        return unit >= 0xD800 ? unit + 0x2000 : unit;
    };
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t left = a.at(i).unicode();
        const char16_t right = b.at(i).unicode();
        if (left != right)
            return key(left) < key(right);
    }
    return a.size() < b.size();
}

} // namespace orvane::text
