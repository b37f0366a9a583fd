/*
 * Checks how a named interaction is timed and how a finished timing is written to a file. Starting
 * a name hands out a ticket, finishing the name ends its measurement, and waiting with the ticket
 * gives the duration a single time. The open measurements and the statistics are shared by the
 * whole process, so the fixture empties and switches the statistics around each of its tests.
 * Waits run on a virtual clock, while the file test works on real files in a temporary folder.
 */
#include "App/AppModel/InteractionMetrics.h"
#include "App/AppModel/LocalInteractionStats.h"
#include "Platform/VirtualClock.h"
#include "support/AsyncTestHelpers.h"
#include "support/TemporaryFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace orvane;

namespace {

// The statistics turned on, which is what makes the metrics measure outside the QA modes.
class InteractionMetricsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // In a QA mode the metrics would measure whatever the statistics switch says, and the
        // tests below would prove nothing about it.
        ASSERT_FALSE(InteractionMetrics::isQAMetricsEnabled());
        LocalInteractionStats::shared().reset();
        LocalInteractionStats::shared().setEnabled(true);
    }
    void TearDown() override {
        // The statistics outlive the test, so both the switch and the collected entries are put
        // back for whichever test runs next.
        LocalInteractionStats::shared().setEnabled(false);
        LocalInteractionStats::shared().reset();
    }
};

} // namespace

// Runs without the fixture, which would turn timing on. A name that is accepted elsewhere gets no
// ticket here, so the refusal comes from the switch and not from the name.
TEST(InteractionMetricsOff, NothingIsMeasuredWhileTimingIsOff) {
    LocalInteractionStats::shared().setEnabled(false);
    EXPECT_FALSE(InteractionMetrics::start("palette_open"));
    EXPECT_FALSE(InteractionMetrics::metricsPath());
}

TEST_F(InteractionMetricsTest, AcceptsOnlyShortLowerCaseNames) {
    // The names of 48 and 49 letters pin the length limit from both sides. The last one ends in a
    // lower-case letter outside ASCII, which is refused as well, so being lower case is not
    // enough.
    const QList<std::pair<QString, bool>> names{{"palette_open", true},       {"_", true},
                                                {QString(48, u'a'), true},    {QString(49, u'a'), false},
                                                {"", false},                  {"Palette", false},
                                                {"search2", false},           {"palette-open", false},
                                                {QString::fromUtf8("caf\u00e9"), false}};
    for (const auto &[name, accepted] : names) {
        EXPECT_EQ(InteractionMetrics::isAcceptedName(name), accepted) << name.toStdString();
        EXPECT_EQ(InteractionMetrics::start(name).has_value(), accepted) << name.toStdString();
    }
}

TEST_F(InteractionMetricsTest, AMeasurementEndsOnlyWithItsOwnTicketAndIsTakenOnce) {
    VirtualClock clock;
    // Starting a name again replaces its open measurement, and the later ticket is the larger
    // number.
    const quint64 first = *InteractionMetrics::start("search_data");
    const quint64 second = *InteractionMetrics::start("search_data");
    EXPECT_GT(second, first);
    // A name that was not started is left out of the result instead of being listed with a zero
    // ticket.
    EXPECT_EQ(InteractionMetrics::openTickets({"search_data", "never_started"}),
              (QHash<QString, quint64>{{"search_data", second}}));

    // Finishing with the replaced ticket must leave the second measurement running, which the next
    // finish then ends.
    InteractionMetrics::finish("search_data", first);
    EXPECT_FALSE(runTask(InteractionMetrics::waitForDuration("search_data", first, 1, clock)))
        << "the replaced measurement can no longer end";

    InteractionMetrics::finish("search_data", second);
    const std::optional<double> duration = runTask(InteractionMetrics::waitForDuration("search_data", second, 1, clock));
    ASSERT_TRUE(duration);
    EXPECT_GE(*duration, 0);
    EXPECT_FALSE(runTask(InteractionMetrics::waitForDuration("search_data", second, 1, clock)));
    // The ticket stays known after its duration was taken; only the duration is used up.
    EXPECT_EQ(InteractionMetrics::openTickets({"search_data"}).value("search_data"), second);

    const auto &entry = LocalInteractionStats::shared().entries().value("search_data");
    // Two starts give a count of 2 but a single sample, because finishing with the replaced ticket
    // records nothing.
    EXPECT_EQ(entry.count, 2);
    EXPECT_EQ(entry.samples.size(), 1);
}

TEST_F(InteractionMetricsTest, AWaitEndsWhenTheMeasurementEndsOrAtItsDeadline) {
    VirtualClock clock;
    clock.setAutoAdvance(true);
    const quint64 ticket = *InteractionMetrics::start("palette_filter");
    // Nothing finishes this measurement, so the wait can only end by the clock running to its
    // deadline of half a second.
    EXPECT_FALSE(runTask(InteractionMetrics::waitForDuration("palette_filter", ticket, 0.5, clock)));
    EXPECT_GE(clock.monotonicNow(), 0.5);

    // With the clock standing still the five-second deadline cannot arrive by itself. The two
    // milliseconds below are enough for the wait to notice the finish, which here names no ticket.
    clock.setAutoAdvance(false);
    QCoro::Task<std::optional<double>> waiting = InteractionMetrics::waitForDuration("palette_filter", ticket, 5, clock);
    InteractionMetrics::finish("palette_filter");
    clock.advance(0.002);
    EXPECT_TRUE(runTask(std::move(waiting)));
}

TEST(InteractionMetricsFile, AppendsPrivateJsonLinesAndNeverThroughALink) {
    TemporaryFolder folder;
    const QString path = folder.filePath("metrics.jsonl");
    InteractionMetrics::appendRecord(path, "palette_open", 7, 1.5);
    InteractionMetrics::appendRecord(path, "search_data", 8, 0.25);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Each record ends with a newline, so two records split into three parts, the last one empty.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.at(2).isEmpty());
    const QJsonObject record = QJsonDocument::fromJson(lines.at(0)).object();
    // Comparing whole objects also rules out extra fields in the record.
    EXPECT_EQ(record, (QJsonObject{{"name", "palette_open"}, {"operation_id", 7}, {"duration_ms", 1.5}}));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: reading and writing for the
    // owner, nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    const QString target = folder.filePath("elsewhere.txt");
    folder.writeFile("elsewhere.txt", "untouched");
    ASSERT_TRUE(QFile::link(target, folder.filePath("link.jsonl")));
    InteractionMetrics::appendRecord(folder.filePath("link.jsonl"), "palette_open", 9, 1);
    // A missing folder makes the append do nothing; it is not created on the way.
    InteractionMetrics::appendRecord(folder.filePath("missing/metrics.jsonl"), "palette_open", 10, 1);
    QFile untouched(target);
    ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
    EXPECT_EQ(untouched.readAll(), "untouched");
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("missing")));
}
