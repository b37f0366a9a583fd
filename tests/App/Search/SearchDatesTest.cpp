#include "App/Search/SearchDates.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <ctime>

namespace orvane {
namespace {

// Runs the test in a zone with daylight saving time, where a week is not always seven days of
// 24 hours, and puts the machine's zone back afterwards.
class SearchDates : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = qgetenv("TZ");
        m_hadZone = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }
    void TearDown() override {
        if (m_hadZone)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }

    static Timestamp local(int year, int month, int day, int hour, int minute, int second = 0) {
        return Timestamp::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second)));
    }

private:
    QByteArray m_previous;
    bool m_hadZone = false;
};

TEST_F(SearchDates, AfterIsTheStartOfTheDayAWeekBackAndBeforeTheStartOfTomorrow) {
    const struct {
        const char *name;
        Timestamp now;
        Timestamp after;
        Timestamp before;
    } cases[] = {
        {"just after midnight", local(2024, 6, 12, 0, 0, 1), local(2024, 6, 5, 0, 0), local(2024, 6, 13, 0, 0)},
        {"midday", local(2024, 6, 12, 12, 0), local(2024, 6, 5, 0, 0), local(2024, 6, 13, 0, 0)},
        {"just before midnight", local(2024, 6, 12, 23, 59, 59), local(2024, 6, 5, 0, 0), local(2024, 6, 13, 0, 0)},
        {"across a new year", local(2025, 1, 3, 9, 0), local(2024, 12, 27, 0, 0), local(2025, 1, 4, 0, 0)},
        // 604,800 seconds before 00:30 on the day after clocks went forward is 23:30 eight days back.
        {"a week that lost an hour", local(2024, 4, 1, 0, 30), local(2024, 3, 24, 0, 0), local(2024, 4, 2, 0, 0)},
        // 86,400 seconds after 23:30 on the eve of clocks going back is 22:30 the next day.
        {"a day that gains an hour", local(2024, 10, 26, 23, 30), local(2024, 10, 19, 0, 0), local(2024, 10, 27, 0, 0)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(searchdates::afterStart(c.now), c.after) << c.name;
        EXPECT_EQ(searchdates::beforeStart(c.now), c.before) << c.name;
    }
}

TEST_F(SearchDates, APickedDayKeepsTheStoredTimeOfDay) {
    const Timestamp stored = local(2024, 6, 12, 14, 35, 20);
    EXPECT_EQ(searchdates::pickedDay(stored, QDate(2024, 5, 1)), local(2024, 5, 1, 14, 35, 20));
    EXPECT_EQ(searchdates::pickedDay(stored, QDate(2024, 6, 12)), stored);
    const Timestamp midnight = local(2024, 6, 5, 0, 0);
    EXPECT_EQ(searchdates::pickedDay(midnight, QDate(2024, 12, 24)), local(2024, 12, 24, 0, 0))
        << "the start of a day stays the start of the day picked";
}

} // namespace
} // namespace orvane
