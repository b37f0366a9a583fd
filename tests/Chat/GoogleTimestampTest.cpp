#include "Chat/GoogleTimestamp.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

Timestamp at(const char *text) { return *rfc3339::parse(QString::fromLatin1(text)); }

} // namespace

TEST(GoogleTimestamp, ParsesGoogleTimesWithUpToNineFractionDigits) {
    const Timestamp base = at("2024-05-01T10:20:30Z");
    const struct {
        const char *text;
        std::optional<Timestamp> expected;
    } cases[] = {
        {"2024-05-01T10:20:30Z", base},
        {"2024-05-01T10:20:30.123456789Z", base.addingSeconds(0.123456789)},
        {"2024-05-01T10:20:30.1234567891Z", base.addingSeconds(0.123456789)},
        {"2024-05-01T10:20:30.123456789999Z", base.addingSeconds(0.123456789)},
        {"2024-05-01T10:20:30.5Z", base.addingSeconds(0.5)},
        {"2024-05-01T10:20:30.050Z", base.addingSeconds(0.05)},
        {"2024-05-01T10:20:30.123456Z", base.addingSeconds(0.123456)},
        {"2024-05-01T10:20:30.5+02:00", at("2024-05-01T08:20:30Z").addingSeconds(0.5)},
        {"2024-05-01T10:20:30-01:30", at("2024-05-01T11:50:30Z")},
        {"2024-05-01T10:20:30.Z", std::nullopt},
        {"2024-05-01T10:20:30.5.5Z", std::nullopt},
        {"2024-05-01", std::nullopt},
        {"2024-05-01T10:20Z", std::nullopt},
        {"2024-05-01T10:20:30", std::nullopt},
        {"2024-13-01T10:20:30Z", std::nullopt},
        {"", std::nullopt},
        {"not a time", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseGoogleTimestamp(QString::fromLatin1(c.text)), c.expected) << c.text;
}
