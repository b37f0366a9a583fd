#pragma once

#include "Chat/GoogleTimestamp.h"
#include "Platform/Timestamp.h"

#include <QString>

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

} // namespace orvane
