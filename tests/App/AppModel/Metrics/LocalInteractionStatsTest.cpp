/*
 * Tests the local statistics on a settings file in a temporary folder and a virtual clock. Counts
 * and durations are recorded into one object, whose entries or report are then inspected. What was
 * saved is checked by building another object on the same settings, as a new launch would. The
 * switch and the aggregates have separate settings keys, so a test can store damaged aggregates
 * while recording stays enabled.
 */
#include "App/AppModel/Metrics/LocalInteractionStats.h"
#include "Platform/UserDefaults.h"
#include "Platform/VirtualClock.h"
#include "support/AsyncTestHelpers.h"
#include "support/TemporaryFolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvane;

namespace {

// Reports are compared as whole strings, so a change of wording or of the closing blank line has
// to be made here too.
const QString kHeader = QStringLiteral(
    "Local interaction report\n"
    "Counts since last reset; timings use the latest 128 samples per action.\n"
    "State/draw timings exclude the compositor and display scanout. No content or identifiers recorded.\n\n");

class LocalStats : public ::testing::Test {
protected:
    // The switch is stored before any statistics object is built, so those made by load() begin
    // enabled.
    LocalStats() { defaults.setBool("localInteractionMetrics", true); }

    std::unique_ptr<LocalInteractionStats> load() { return std::make_unique<LocalInteractionStats>(defaults, clock); }

    void storeAggregates(const QByteArray &json) { defaults.setData("localInteractionAggregates", json); }

    // The order of these members matters: the settings take their path from the folder, so it must
    // be constructed before them and destroyed after them.
    TemporaryFolder folder;
    UserDefaults defaults{folder.filePath("settings.json")};
    VirtualClock clock;
};

} // namespace

TEST_F(LocalStats, AFirstLaunchIsOffAndReportsNothing) {
    // Removes what the constructor stored, since a first launch has no value at all, which is not
    // the same as a stored false.
    defaults.remove("localInteractionMetrics");
    auto stats = load();
    EXPECT_FALSE(stats->enabled());
    EXPECT_EQ(stats->report(), kHeader + "No interactions recorded yet.");

    stats->recordCount("palette_open");
    stats->recordDuration("palette_open", 10);
    EXPECT_TRUE(stats->entries().isEmpty());
}

TEST_F(LocalStats, KeepsOnlyKnownActionsAndDurationsWithinAMinute) {
    auto stats = load();
    stats->recordCount("benchmark_palette_close");
    stats->recordDuration("benchmark_palette_close", 1);
    EXPECT_TRUE(stats->entries().isEmpty());

    const double infinity = std::numeric_limits<double>::infinity();
    // Exactly 60,000 ms is kept and 60,000.001 is not. The other negative, infinite and NaN values
    // are dropped, while -0.0 passes because it compares equal to zero.
    for (double milliseconds : {60'000.0, 60'000.001, -0.5, infinity, std::nan(""), -0.0})
        stats->recordDuration("timeline_scroll", milliseconds);
    EXPECT_EQ(stats->entries().value("timeline_scroll").samples, (QList<double>{60'000.0, 0.0}));
    EXPECT_EQ(stats->entries().value("timeline_scroll").count, 0) << "a sample without a count";

    // Of the samples 0 to 129 the oldest two fall out, which leaves 128 running from 2 to 129.
    for (int i = 0; i < 130; ++i)
        stats->recordDuration("search_data", i);
    const QList<double> samples = stats->entries().value("search_data").samples;
    ASSERT_EQ(samples.size(), 128);
    EXPECT_EQ(samples.constFirst(), 2);
    EXPECT_EQ(samples.constLast(), 129);
}

TEST_F(LocalStats, TheNinetyFifthPercentileIsTheNearestRankAbove) {
    EXPECT_FALSE(LocalInteractionStats::p95({}));
    // The rank is 95% of the count rounded up: 10 samples give 9.5, so rank 10, and 128 give
    // 121.6, so rank 122. Each value equals its rank, and the samples are added in descending
    // order, so the result also depends on sorting.
    const QList<std::pair<int, double>> cases{{1, 1}, {10, 10}, {20, 19}, {100, 95}, {128, 122}};
    for (const auto &[count, expected] : cases) {
        QList<double> samples;
        for (int i = count; i >= 1; --i)
            samples.append(i);
        EXPECT_EQ(LocalInteractionStats::p95(samples), expected) << count;
    }
}

TEST_F(LocalStats, TheReportOrdersByCountThenName) {
    auto stats = load();
    for (int i = 0; i < 5; ++i) {
        stats->recordCount("search_data");
        stats->recordCount("cached_search");
    }
    for (int i = 0; i < 3; ++i)
        stats->recordCount("reaction_picker");
    // Shows which label belongs to which action: the line with a timing is cached_search. It comes
    // first in the tie at 5 because the stored names are ordered, "cached_search" before
    // "search_data", and not the labels.
    stats->recordDuration("cached_search", 12.34);
    EXPECT_EQ(stats->report(), kHeader + QStringLiteral("Search · first draw: 5 · p95 12.3 ms (1 samples)\n"
                                                        "Search cached data: 5 · count only\n"
                                                        "Open reaction picker: 3 · count only"));
}

TEST_F(LocalStats, StoredAggregatesLoadWithTheirLimits) {
    // Bad parts are dropped one by one: the count of -3 becomes 0, the samples -1 and 70,000 go
    // while 5 and 7 stay, and the unknown action disappears, which leaves two entries.
    QJsonArray entries{
        QJsonObject{{"name", "palette_open"}, {"count", -3}, {"samples", QJsonArray{5, -1, 70'000, 7}}},
        QJsonObject{{"name", "unknown_action"}, {"count", 9}, {"samples", QJsonArray{}}},
        QJsonObject{{"name", "search_data"}, {"count", 4}, {"samples", QJsonArray{1}}}};
    storeAggregates(QJsonDocument(entries).toJson());
    auto stats = load();
    EXPECT_EQ(stats->entries().size(), 2);
    EXPECT_EQ(stats->entries().value("palette_open").count, 0);
    EXPECT_EQ(stats->entries().value("palette_open").samples, (QList<double>{5, 7}));

    storeAggregates(R"([{"name": "search_data", "count": 4}])");
    EXPECT_TRUE(load()->entries().isEmpty()) << "a missing key spoils the whole value";

    // The size limit counts the stored bytes: exactly 65,536 loads, one more does not.
    QByteArray sized = R"([{"name": "search_data", "count": 4, "samples": []}])";
    // Spaces after the array mean nothing in JSON, so only the size changes and not the content.
    sized.append(QByteArray(65'536 - sized.size(), ' '));
    storeAggregates(sized);
    EXPECT_EQ(load()->entries().size(), 1);
    storeAggregates(sized + ' ');
    EXPECT_TRUE(load()->entries().isEmpty());
}

TEST_F(LocalStats, ChangesAreSavedOnceTwoSecondsAfterTheLast) {
    auto stats = load();
    // The last count falls at 0.9 s and the loop ends at 1.0 s. Each count restarts the two
    // seconds, so the save is due at 2.9 s: at 2.85 s nothing is stored yet, and at 2.95 s it is.
    for (int i = 0; i < 10; ++i) {
        stats->recordCount("palette_open");
        clock.advance(0.1);
        runPendingEvents();
    }
    EXPECT_FALSE(defaults.value("localInteractionAggregates"));
    clock.advance(1.85);
    runPendingEvents();
    EXPECT_FALSE(defaults.value("localInteractionAggregates"));
    clock.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return defaults.value("localInteractionAggregates").has_value(); }));
    EXPECT_EQ(load()->entries().value("palette_open").count, 10);
}

TEST_F(LocalStats, TurningOffSavesAtOnceAndResetForgetsOnlyTheAggregates) {
    auto stats = load();
    stats->recordCount("palette_open");
    // The clock is not advanced here, so the count can only have been stored by turning off, not
    // by the delayed save.
    stats->setEnabled(false);
    EXPECT_EQ(defaults.boolValue("localInteractionMetrics"), false);
    EXPECT_EQ(load()->entries().value("palette_open").count, 1);

    stats->reset();
    EXPECT_FALSE(defaults.value("localInteractionAggregates"));
    EXPECT_TRUE(stats->entries().isEmpty());
    EXPECT_EQ(defaults.boolValue("localInteractionMetrics"), false);
}
