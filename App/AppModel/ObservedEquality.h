#pragma once

#include "Platform/Text.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// When a write to an observed property of the model counts as a change. Texts are equal as
// Unicode text (canonically equivalent texts are equal), lists compare position by position with
// each element's own equality, maps and sets by content, everything else by its own equality.
// Every shortcut is taken first: equal code units, shared storage, different sizes.
namespace orvane::observed {

// `always` properties notify on every write, whatever was written.
enum class Rule { compared, always };

template <typename T>
[[nodiscard]] bool same(const T &a, const T &b) {
    return a == b;
}

[[nodiscard]] inline bool same(const QString &a, const QString &b) {
    return text::canonicallyEqual(a, b);
}

[[nodiscard]] inline bool same(const std::optional<QString> &a, const std::optional<QString> &b) {
    if (!a || !b)
        return !a && !b;
    return same(*a, *b);
}

template <typename T>
[[nodiscard]] bool same(const QList<T> &a, const QList<T> &b) {
    if (a.size() != b.size())
        return false;
    if (a.constData() == b.constData())
        return true;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!same(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

[[nodiscard]] inline bool same(const QHash<QString, QString> &a, const QHash<QString, QString> &b) {
    if (a.size() != b.size())
        return false;
    for (auto entry = a.cbegin(); entry != a.cend(); ++entry) {
        const auto other = b.constFind(entry.key());
        if (other == b.cend() || !same(entry.value(), other.value()))
            return false;
    }
    return true;
}

template <Rule rule, typename T>
[[nodiscard]] bool unchanged(const T &stored, const T &written) {
    if constexpr (rule == Rule::always)
        return false;
    else
        return same(stored, written);
}

} // namespace orvane::observed
