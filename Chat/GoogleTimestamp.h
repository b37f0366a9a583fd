#pragma once

#include "Platform/Timestamp.h"

#include <QString>

#include <optional>

namespace orvane {

// A Google RFC 3339 time ("2024-05-01T10:20:30.123456Z", "2024-05-01T10:20:30+02:00"), as the
// Chat and Workspace Events APIs and the relay write them. Fractions keep nine digits
// (nanoseconds); later digits are ignored. Nothing for the empty text or a text that does not parse.
[[nodiscard]] std::optional<Timestamp> parseGoogleTimestamp(const QString &text);

} // namespace orvane
