#pragma once

#include "Platform/Timestamp.h"

#include <QString>

#include <optional>

namespace orvane {

// How the Google client writes times into requests: RFC 3339 in UTC with "Z", with whole seconds
// or with milliseconds. Stateless, so every thread may share the two below.
struct GoogleTimestampFormatter {
    bool fractionalSeconds = false;

    // "2024-05-01T10:20:30Z", or "2024-05-01T10:20:30.125Z" with fractional seconds.
    [[nodiscard]] QString string(Timestamp date) const;
};

inline constexpr GoogleTimestampFormatter googleTimestampFormatter{false};
inline constexpr GoogleTimestampFormatter googleFractionalTimestampFormatter{true};

// A Google RFC 3339 time ("2024-05-01T10:20:30.123456Z", "2024-05-01T10:20:30+02:00"). Fractions
// keep nine digits (nanoseconds); later digits are ignored.
[[nodiscard]] std::optional<Timestamp> parseGoogleTimestamp(const QString &text);

} // namespace orvane
