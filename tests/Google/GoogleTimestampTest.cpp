/*
 * Parses RFC 3339 text into a time and compares the exact text that two shared formatters write
 * for it, one in whole seconds and one with three fraction digits, both in UTC.
 */
#include "Google/GoogleTimestampFormatter.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

Timestamp at(const char *text) { return *rfc3339::parse(QString::fromLatin1(text)); }

} // namespace

TEST(GoogleTimestamp, FormattersWriteUtcWithWholeSecondsOrMilliseconds) {
    // The +02:00 offset makes 12:20:30 into 10:20:30 UTC, and the whole-second form leaves out the
    // .125.
    const Timestamp time = at("2024-05-01T12:20:30.125+02:00");
    EXPECT_EQ(googleTimestampFormatter.string(time), QStringLiteral("2024-05-01T10:20:30Z"));
    EXPECT_EQ(googleFractionalTimestampFormatter.string(time), QStringLiteral("2024-05-01T10:20:30.125Z"));
    EXPECT_EQ(googleFractionalTimestampFormatter.string(at("2024-05-01T10:20:30.124Z")),
              QStringLiteral("2024-05-01T10:20:30.124Z"));
    EXPECT_EQ(googleFractionalTimestampFormatter.string(at("2024-05-01T10:20:30Z")),
              QStringLiteral("2024-05-01T10:20:30.000Z"));
}
