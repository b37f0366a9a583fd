/*
 * Converts between seconds counted from 2001 and three other forms: QDateTime, the system clock
 * and RFC 3339 text. The work is done in integers counted from 1970 as far as possible, with the
 * shift between the two epochs applied before the result becomes a double, so that little
 * precision is lost. Parsing walks the text once with a shared position that each reader moves
 * forward, then checks ranges and combines the fields. Formatting takes the reverse path, always
 * in UTC, and both carry fractions as whole microseconds.
 */
#include "Platform/Timestamp.h"

#include <QHash>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace orvane {

namespace {

// 11323 days of 86400 seconds, kept as an integer so that the arithmetic below stays exact.
constexpr qint64 kReferenceOffsetSeconds = 978307200;
constexpr qint64 kReferenceOffsetMilliseconds = kReferenceOffsetSeconds * 1000;

} // namespace

Timestamp Timestamp::fromDateTime(const QDateTime &dateTime) {
    // Subtracting in integers first leaves a single rounding step.
    return {double(dateTime.toMSecsSinceEpoch() - kReferenceOffsetMilliseconds) / 1000.0};
}

QDateTime Timestamp::toDateTime() const {
    // llround has no defined result for NaN or infinity, so these become an invalid QDateTime.
    if (!std::isfinite(secondsSince2001))
        return QDateTime();
    const qint64 milliseconds = std::llround(secondsSince2001 * 1000.0) + kReferenceOffsetMilliseconds;
    return QDateTime::fromMSecsSinceEpoch(milliseconds, QTimeZone::utc());
}

Timestamp Timestamp::systemNow() {
    using namespace std::chrono;
    const qint64 microseconds = duration_cast<std::chrono::microseconds>(system_clock::now().time_since_epoch()).count();
    return {double(microseconds - kReferenceOffsetSeconds * 1'000'000) / 1e6};
}

std::size_t qHash(Timestamp timestamp, std::size_t seed) noexcept {
    // 0.0 and -0.0 are equal, so they must hash alike.
    const double seconds = timestamp.secondsSince2001 == 0 ? 0.0 : timestamp.secondsSince2001;
    return ::qHash(seconds, seed);
}

namespace rfc3339 {

namespace {

// Reads exactly `count` ASCII digits at `position`; other digit scripts are not accepted.
bool readDigits(const QString &text, qsizetype &position, int count, int &value) {
    // On failure `position` has not moved, though `value` may already hold some of the digits.
    if (position + count > text.size())
        return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t unit = text.at(position + i).unicode();
        if (unit < u'0' || unit > u'9')
            return false;
        value = value * 10 + (unit - u'0');
    }
    position += count;
    return true;
}

bool readLiteral(const QString &text, qsizetype &position, char16_t expected) {
    if (position >= text.size() || text.at(position).unicode() != expected)
        return false;
    ++position;
    return true;
}

// A failed readLiteral leaves `position` alone, so the second try looks at the same character.
bool readEither(const QString &text, qsizetype &position, char16_t upper, char16_t lower) {
    return readLiteral(text, position, upper) || readLiteral(text, position, lower);
}

} // namespace

std::optional<Timestamp> parse(const QString &text) {
    using namespace std::chrono;
    qsizetype position = 0;
    int yearValue = 0, monthValue = 0, dayValue = 0, hour = 0, minute = 0, second = 0;
    // The || chain stops at the first mismatch, and each reader starts where the one before it
    // ended, so the order of the calls is the grammar.
    if (!readDigits(text, position, 4, yearValue) || !readLiteral(text, position, u'-')
        || !readDigits(text, position, 2, monthValue) || !readLiteral(text, position, u'-')
        || !readDigits(text, position, 2, dayValue) || !readEither(text, position, u'T', u't')
        || !readDigits(text, position, 2, hour) || !readLiteral(text, position, u':')
        || !readDigits(text, position, 2, minute) || !readLiteral(text, position, u':')
        || !readDigits(text, position, 2, second))
        return std::nullopt;

    // Digits past the sixth are read and dropped: the value keeps microseconds.
    qint64 microseconds = 0;
    if (readLiteral(text, position, u'.')) {
        int count = 0;
        while (position < text.size() && text.at(position).unicode() >= u'0' && text.at(position).unicode() <= u'9') {
            if (count < 6)
                microseconds = microseconds * 10 + (text.at(position).unicode() - u'0');
            ++count;
            ++position;
        }
        if (count == 0)
            return std::nullopt;
        // Scales a short fraction up to microseconds: ".5" leaves 5 with a count of 1, and five
        // more factors of ten make 500000. With six digits or more the loop does not run.
        for (int i = count; i < 6; ++i)
            microseconds *= 10;
    }

    qint64 offsetSeconds = 0;
    if (!readEither(text, position, u'Z', u'z')) {
        int sign = 0;
        if (readLiteral(text, position, u'+'))
            sign = 1;
        else if (readLiteral(text, position, u'-'))
            sign = -1;
        else
            return std::nullopt;
        int offsetHour = 0, offsetMinute = 0;
        if (!readDigits(text, position, 2, offsetHour) || !readLiteral(text, position, u':')
            || !readDigits(text, position, 2, offsetMinute) || offsetHour > 23 || offsetMinute > 59)
            return std::nullopt;
        // Local time is ahead of UTC by this much, so it is subtracted below: 14:30:00+02:00 gives
        // 7200 and ends as 12:30:00 UTC.
        offsetSeconds = sign * (offsetHour * 3600 + offsetMinute * 60);
    }
    // Text left over after the zone makes the whole input invalid.
    if (position != text.size())
        return std::nullopt;

    // Leap seconds (second 60) are refused: no source we read sends them.
    const year_month_day date{year{yearValue}, month{unsigned(monthValue)}, day{unsigned(dayValue)}};
    // The readers only bound the number of digits; ok() also knows month lengths and leap years,
    // so 2023-02-29 is refused here.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    // For 2001-01-01T00:00:01Z this is 11323 * 86400 + 1 - 978307200 = 1.
    const qint64 wholeSeconds = qint64(sys_days{date}.time_since_epoch().count()) * 86400 + hour * 3600
        + minute * 60 + second - offsetSeconds - kReferenceOffsetSeconds;
    return Timestamp{double(wholeSeconds) + double(microseconds) / 1e6};
}

QString format(Timestamp timestamp, int fractionalDigits) {
    using namespace std::chrono;
    fractionalDigits = std::clamp(fractionalDigits, 0, 9);
    const double value = timestamp.secondsSince2001;
    // RFC 3339 has four-digit years only.
    constexpr double kFirst = -62167219200.0 - double(kReferenceOffsetSeconds); // 0000-01-01
    constexpr double kEnd = 253402300800.0 - double(kReferenceOffsetSeconds); // 10000-01-01
    // Phrased as a negated range so that NaN, which fails every comparison, is turned away too.
    if (!(value >= kFirst && value < kEnd))
        return QString();

    // floor, not truncation, keeps the fraction positive before 2001: -0.25 becomes whole -1 and
    // fraction 0.75, which is 23:59:59.75 on 2000-12-31.
    qint64 whole = qint64(std::floor(value));
    const double fraction = value - std::floor(value);
    // Round to the microseconds a stored time carries, then cut to the digits asked for, so
    // that a time read as ".123" is not written as ".122" because of binary representation.
    qint64 microseconds = std::llround(fraction * 1e6);
    // Rounding can fill the second: 0.9999996 gives 1000000 microseconds, which must become 0 of
    // the next second, as the field has only six digits.
    if (microseconds >= 1'000'000) {
        microseconds -= 1'000'000;
        ++whole;
    }
    if (whole + kReferenceOffsetSeconds >= qint64(253402300800))
        return QString();

    const sys_seconds instant{seconds{whole + kReferenceOffsetSeconds}};
    const sys_days dayStart = floor<days>(instant);
    const year_month_day date{dayStart};
    const hh_mm_ss time{instant - dayStart};

    QString result = QString::asprintf("%04d-%02u-%02uT%02d:%02d:%02d", int(date.year()), unsigned(date.month()),
                                       unsigned(date.day()), int(time.hours().count()),
                                       int(time.minutes().count()), int(time.seconds().count()));
    // Padding on the left restores leading zeros, then the text is cut or filled on the right:
    // 5000 microseconds is "005000", which gives "005" for three digits and "005000000" for nine.
    if (fractionalDigits > 0)
        result += QLatin1Char('.') + QString::number(microseconds).rightJustified(6, QLatin1Char('0'))
                                         .leftJustified(fractionalDigits, QLatin1Char('0'), true);
    result += QLatin1Char('Z');
    return result;
}

} // namespace rfc3339

} // namespace orvane
