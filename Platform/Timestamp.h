#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <cstddef>
#include <optional>

namespace orvane {

// A point in time held as seconds since 2001-01-01T00:00:00Z, the form the stored JSON uses, so
// that a value written and read back is the same double (a QDateTime would round to ms).
struct Timestamp {
    double secondsSince2001 = 0;

    // Seconds between 1970-01-01 and 2001-01-01.
    static constexpr double kReferenceOffset = 978307200.0;

    [[nodiscard]] static Timestamp fromSecondsSince1970(double seconds) { return {seconds - kReferenceOffset}; }
    [[nodiscard]] double secondsSince1970() const { return secondsSince2001 + kReferenceOffset; }
    [[nodiscard]] static Timestamp fromDateTime(const QDateTime &dateTime);
    // Millisecond precision: for display and Qt APIs only.
    [[nodiscard]] QDateTime toDateTime() const;
    // The system's wall clock; code that must be testable takes its time from a Clock instead.
    [[nodiscard]] static Timestamp systemNow();
    // The earliest time the app speaks of, 0001-01-01T00:00:00Z: before anything that happened.
    [[nodiscard]] static constexpr Timestamp distantPast() { return {-63'114'076'800.0}; }

    [[nodiscard]] Timestamp addingSeconds(double seconds) const { return {secondsSince2001 + seconds}; }
    [[nodiscard]] double secondsSince(Timestamp earlier) const { return secondsSince2001 - earlier.secondsSince2001; }

    friend auto operator<=>(const Timestamp &, const Timestamp &) = default;
};

[[nodiscard]] std::size_t qHash(Timestamp timestamp, std::size_t seed = 0) noexcept;

// RFC 3339 date-times ("2024-05-01T12:30:00Z", "2024-05-01T14:30:00.123456+02:00").
namespace rfc3339 {
// Accepts "T" or "t", "Z"/"z" or a numeric offset, and any number of fractional digits;
// rejects anything else, including out-of-range fields. Fractions keep microsecond precision.
[[nodiscard]] std::optional<Timestamp> parse(const QString &text);
// UTC with "Z"; `fractionalDigits` 0 to 9 digits of the second's fraction, cut (not rounded) from
// the microseconds a time carries, so digits past the sixth are zeros. A time outside the years
// 0000 to 9999 has no such form and gives the empty text.
[[nodiscard]] QString format(Timestamp timestamp, int fractionalDigits = 0);
} // namespace rfc3339

} // namespace orvane
