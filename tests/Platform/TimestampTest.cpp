/*
 * Checks RFC 3339 parsing and formatting of timestamps held as a double of seconds since 2001,
 * together with their conversion to and from QDateTime and their hashing. Expected values come
 * from Qt's calendar through a small helper, so the code under test is measured against an
 * independent calculation. Round trips then tie the parser and the formatter to each other.
 */
#include "Platform/Timestamp.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>

using orvane::Timestamp;
namespace rfc3339 = orvane::rfc3339;

namespace {

// Seconds since 2001 of a UTC wall time, worked out by Qt's own calendar.
double utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    // Qt counts from 1970, so the offset between the two epochs is taken off: 1970-01-01 becomes 0
    // - 978307200, and 2001-01-01 becomes 0.
    const QDateTime dateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
    return double(dateTime.toSecsSinceEpoch()) - Timestamp::kReferenceOffset;
}

} // namespace

TEST(Timestamp, ParsesValidDateTimes) {
    struct Case {
        const char *text;
        double expected;
    };
    // The offset rows all name this instant, because the offset is subtracted from the written
    // time: 14:30 less 2:00, 07:00 plus 5:30, and midnight on 2 May less 11:30, which falls back
    // to 1 May.
    const double noon = utc(2024, 5, 1, 12, 30);
    const Case cases[] = {
        {"2001-01-01T00:00:00Z", 0},
        {"1970-01-01T00:00:00Z", -978307200},
        {"2024-05-01T12:30:00Z", noon},
        {"2024-05-01t12:30:00z", noon},
        {"2024-05-01T14:30:00+02:00", noon},
        {"2024-05-01T07:00:00-05:30", noon},
        {"2024-05-02T00:00:00+11:30", noon},
        {"2024-05-01T12:30:00.5Z", noon + 0.5},
        {"2024-05-01T12:30:00.050Z", noon + 0.05},
        {"2024-05-01T14:30:00.123456+02:00", noon + 0.123456},
        {"2024-05-01T12:30:00.1234569Z", noon + 0.123456}, // kept at microseconds
        {"2024-05-01T12:30:00.000000000001Z", noon},
        {"2024-02-29T00:00:00Z", utc(2024, 2, 29)},
        {"2000-02-29T23:59:59Z", utc(2000, 2, 29, 23, 59, 59)},
        {"0001-01-01T00:00:00Z", utc(1, 1, 1)},
        {"1969-12-31T23:59:59.5Z", -978307200 - 0.5},
        {"9999-12-31T23:59:59Z", utc(9999, 12, 31, 23, 59, 59)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<Timestamp> parsed = rfc3339::parse(QString::fromLatin1(c.text));
        ASSERT_TRUE(parsed.has_value());
        // This compares doubles exactly, without a tolerance, so the parser has to arrive at the
        // very value that adding the fraction to the whole seconds gives.
        EXPECT_EQ(parsed->secondsSince2001, c.expected);
    }
}

TEST(Timestamp, RejectsMalformedDateTimes) {
    // Each row breaks one rule of the form or the calendar. The year 1900 had no 29 February, as a
    // century is a leap year when 400 divides it, which is why 2000 is accepted in the test above.
    // A leap second (:60) is refused too.
    const char *const cases[] = {
        "",
        "2024-13-01T00:00:00Z",
        "2024-00-10T00:00:00Z",
        "2024-02-30T00:00:00Z",
        "2023-02-29T00:00:00Z",
        "1900-02-29T00:00:00Z",
        "2024-04-31T00:00:00Z",
        "2024-05-00T00:00:00Z",
        "2024-05-01T24:00:00Z",
        "2024-05-01T12:60:00Z",
        "2024-05-01T12:00:60Z",
        "2024-05-01T12:00:00",
        "2024-05-01 12:00:00Z",
        "2024-05-01",
        "2024-05-01T12:00Z",
        "2024-05-01T12:00:00.Z",
        "2024-05-01T12:00:00+0200",
        "2024-05-01T12:00:00+02",
        "2024-05-01T12:00:00+24:00",
        "2024-05-01T12:00:00+02:60",
        "2024-05-01T12:00:00ZZ",
        "2024-05-01T12:00:00Z ",
        " 2024-05-01T12:00:00Z",
        "24-05-01T12:00:00Z",
        "2024-5-01T12:00:00Z",
        "+2024-05-01T12:00:00Z",
        "2024-05-01T12:00:00,5Z",
    };
    for (const char *text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(rfc3339::parse(QString::fromLatin1(text)), std::nullopt);
    }
    // Only ASCII digits count, not those of other scripts.
    EXPECT_EQ(rfc3339::parse(QString::fromUtf16(u"\u0662\u0660\u0662\u0664-05-01T12:00:00Z")), std::nullopt);
}

TEST(Timestamp, FormatsUtcWithTheDigitsAsked) {
    const Timestamp noon{utc(2024, 5, 1, 12, 30)};
    EXPECT_EQ(rfc3339::format(noon), "2024-05-01T12:30:00Z");
    EXPECT_EQ(rfc3339::format(noon.addingSeconds(0.123), 3), "2024-05-01T12:30:00.123Z");
    EXPECT_EQ(rfc3339::format(noon.addingSeconds(0.123), 6), "2024-05-01T12:30:00.123000Z");
    EXPECT_EQ(rfc3339::format(noon.addingSeconds(0.123456), 9), "2024-05-01T12:30:00.123456000Z");
    EXPECT_EQ(rfc3339::format(noon.addingSeconds(0.9999), 3), "2024-05-01T12:30:00.999Z") << "digits are cut, not rounded";
    EXPECT_EQ(rfc3339::format(noon.addingSeconds(0.7)), "2024-05-01T12:30:00Z");
    EXPECT_EQ(rfc3339::format(noon.addingSeconds(0.05), 1), "2024-05-01T12:30:00.0Z");
    // Before the epoch the whole second must be rounded down, not toward zero: -978307200.5 is
    // second 59 of the previous minute plus 0.5, hence .500 after 23:59:59.
    EXPECT_EQ(rfc3339::format(Timestamp{-978307200 - 0.5}, 3), "1969-12-31T23:59:59.500Z");
    EXPECT_EQ(rfc3339::format(Timestamp{utc(1, 1, 1)}), "0001-01-01T00:00:00Z");
    // Values with no calendar date, whether far out of range or not a number, format as an empty
    // string.
    EXPECT_EQ(rfc3339::format(Timestamp{1e300}), QString());
    EXPECT_EQ(rfc3339::format(Timestamp{std::nan("")}), QString());

    // Whole seconds survive the text form exactly, across leap days and centuries.
    for (double seconds = utc(1600, 2, 28, 23, 59, 59); seconds < utc(2400, 3, 1); seconds += 86400.0 * 97 + 3601) {
        // Each step is 97 days, one hour and one second, so the date and the time of day both
        // shift. That gives about 3000 samples over the 800 years.
        const QString text = rfc3339::format(Timestamp{seconds});
        ASSERT_EQ(rfc3339::parse(text), Timestamp{seconds}) << text.toStdString();
    }
    // Microseconds survive too.
    const Timestamp precise = noon.addingSeconds(0.654321);
    EXPECT_EQ(rfc3339::parse(rfc3339::format(precise, 6)), precise);
}

TEST(Timestamp, ConvertsToAndFromDateTime) {
    const QDateTime utcTime(QDate(2001, 1, 1), QTime(0, 0, 0, 250), QTimeZone::utc());
    EXPECT_EQ(Timestamp::fromDateTime(utcTime), Timestamp{0.25});
    // The zone is two hours east of UTC, so 02:00 there is midnight UTC, the same instant as
    // above.
    const QDateTime offsetTime(QDate(2001, 1, 1), QTime(2, 0, 0, 250), QTimeZone(7200));
    EXPECT_EQ(Timestamp::fromDateTime(offsetTime), Timestamp{0.25});
    EXPECT_EQ(Timestamp{0.25}.toDateTime(), utcTime);
    // -0.0015 s is -1.5 ms and must give -2; cutting toward zero would give -1.
    EXPECT_EQ(Timestamp{-0.0015}.toDateTime().toMSecsSinceEpoch(), 978307200000 - 2) << "rounds to the nearest ms";
    EXPECT_FALSE(Timestamp{std::nan("")}.toDateTime().isValid());

    const QDateTime before = QDateTime::currentDateTimeUtc();
    const Timestamp now = Timestamp::systemNow();
    const QDateTime after = QDateTime::currentDateTimeUtc();
    EXPECT_GE(now, Timestamp::fromDateTime(before));
    // QDateTime holds whole milliseconds, so the later reading may lie up to 1 ms before the
    // moment it was taken. The extra 0.001 covers that lost part.
    EXPECT_LT(now, Timestamp::fromDateTime(after).addingSeconds(0.001));
}

TEST(Timestamp, EqualTimesHashAlike) {
    // 0.0 and -0.0 compare equal but differ in their bits, so a hash of the raw bytes would break
    // the rule that equal keys hash alike.
    EXPECT_EQ(qHash(Timestamp{0.0}, 3), qHash(Timestamp{-0.0}, 3));
    EXPECT_EQ(qHash(Timestamp{12.5}, 3), qHash(Timestamp{25.0 / 2}, 3));
    EXPECT_EQ(Timestamp::fromSecondsSince1970(978307200.5).secondsSince2001, 0.5);
}
