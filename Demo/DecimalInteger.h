#pragma once

#include <QStringView>

#include <optional>

namespace orvane {

// A base-10 integer written as an optional "+" or "-" and one or more ASCII digits, nothing
// else; absent when it is not of that form or does not fit in 64 bits. Page tokens carry their
// offsets in this form.
[[nodiscard]] std::optional<qint64> parseDecimalInteger(QStringView text);

} // namespace orvane
