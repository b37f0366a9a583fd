/*
 * Tests how interactions are timed: a start hands out a ticket, a finish under the same name ends
 * the measurement, and a wait for that name and ticket takes the duration. The fixture turns on
 * the shared local statistics so that this process measures at all. Cases that depend on launch
 * switches or the metrics path run in a child process, whose printed report and JSON lines are
 * compared with fixed expectations. The appender is also called directly on prepared paths, and
 * the last test covers what turns the benchmark on.
 */
#include "App/AppModel/Metrics/InteractionMetrics.h"
#include "App/AppModel/Metrics/LocalInteractionStats.h"
#include "App/AppModel/Metrics/QAInteractionBenchmark.h"
#include "Platform/VirtualClock.h"
#include "support/AsyncTestHelpers.h"
#include "support/ChildProcess.h"
#include "support/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace orvane;

namespace {

// The statistics turned on, which is what makes the metrics measure outside the QA modes.
class InteractionMetricsTest : public ::testing::Test {
protected:
    // The assertion guards the premise of these tests: in a QA mode measuring goes on whatever the
    // statistics say. The reset comes before enabling because the statistics are one shared
    // object, and counts from an earlier test would otherwise be added to.
    void SetUp() override {
        ASSERT_FALSE(InteractionMetrics::isQAMetricsEnabled());
        LocalInteractionStats::shared().reset();
        LocalInteractionStats::shared().setEnabled(true);
    }
    // Turning the statistics off saves the aggregates at once, so the reset has to come second to
    // remove what was just stored.
    void TearDown() override {
        LocalInteractionStats::shared().setEnabled(false);
        LocalInteractionStats::shared().reset();
    }
};

} // namespace

// Stands outside the fixture, which would turn the statistics on. An empty optional is how a
// caller learns that nothing is being timed, so tickets must be checked before use.
TEST(InteractionMetricsOff, NothingIsMeasuredWhileTimingIsOff) {
    LocalInteractionStats::shared().setEnabled(false);
    EXPECT_FALSE(InteractionMetrics::start("palette_open"));
    EXPECT_FALSE(InteractionMetrics::metricsPath());
}

TEST_F(InteractionMetricsTest, AcceptsOnlyShortLowerCaseNames) {
    // The pairs sit on both sides of each limit: 48 letters pass and 49 do not, a lone underscore
    // passes, and a single capital, digit, hyphen or accented letter is enough to refuse a name.
    const QList<std::pair<QString, bool>> names{{"palette_open", true},       {"_", true},
                                                {QString(48, u'a'), true},    {QString(49, u'a'), false},
                                                {"", false},                  {"Palette", false},
                                                {"search2", false},           {"palette-open", false},
                                                {QString::fromUtf8("caf\u00e9"), false}};
    for (const auto &[name, accepted] : names) {
        EXPECT_EQ(InteractionMetrics::isAcceptedName(name), accepted) << name.toStdString();
        // Starting applies the same rule by itself, so a refused name gets no ticket even when the
        // caller never asked whether it was accepted.
        EXPECT_EQ(InteractionMetrics::start(name).has_value(), accepted) << name.toStdString();
    }
}

TEST_F(InteractionMetricsTest, AMeasurementEndsOnlyWithItsOwnTicketAndIsTakenOnce) {
    VirtualClock clock;
    // The second start under one name replaces the first measurement, which leaves the first
    // ticket stale.
    const quint64 first = *InteractionMetrics::start("search_data");
    const quint64 second = *InteractionMetrics::start("search_data");
    EXPECT_GT(second, first);
    // A name that was never started is left out of the answer rather than listed with a zero
    // ticket.
    EXPECT_EQ(InteractionMetrics::openTickets({"search_data", "never_started"}),
              (QHash<QString, quint64>{{"search_data", second}}));

    // A finish that carries the stale ticket must leave the running measurement alone. The clock
    // is not set to move by itself, so the empty result has to come without the one-second
    // deadline being reached.
    InteractionMetrics::finish("search_data", first);
    EXPECT_FALSE(runTask(InteractionMetrics::waitForDuration("search_data", first, 1, clock)))
        << "the replaced measurement can no longer end";

    InteractionMetrics::finish("search_data", second);
    // A wait takes the duration out as it returns it, which is why the same call just below finds
    // nothing.
    const std::optional<double> duration = runTask(InteractionMetrics::waitForDuration("search_data", second, 1, clock));
    ASSERT_TRUE(duration);
    EXPECT_GE(*duration, 0);
    EXPECT_FALSE(runTask(InteractionMetrics::waitForDuration("search_data", second, 1, clock)));
    // The ticket is still reported after its measurement ended and its duration was taken, so an
    // entry here means the latest start of that name, not one that is still running.
    EXPECT_EQ(InteractionMetrics::openTickets({"search_data"}).value("search_data"), second);

    const auto &entry = LocalInteractionStats::shared().entries().value("search_data");
    // Starts are counted and finishes add samples: two starts and one valid finish give a count of
    // 2 with 1 sample.
    EXPECT_EQ(entry.count, 2);
    EXPECT_EQ(entry.samples.size(), 1);
}

TEST_F(InteractionMetricsTest, AWaitEndsWhenTheMeasurementEndsOrAtItsDeadline) {
    VirtualClock clock;
    // With auto-advance the half-second deadline passes in virtual time, so the test does not
    // really wait.
    clock.setAutoAdvance(true);
    const quint64 ticket = *InteractionMetrics::start("palette_filter");
    EXPECT_FALSE(runTask(InteractionMetrics::waitForDuration("palette_filter", ticket, 0.5, clock)));
    EXPECT_GE(clock.monotonicNow(), 0.5);

    clock.setAutoAdvance(false);
    // The timed-out wait did not end the measurement, so the same ticket can be waited for again.
    // This wait begins before the finish, and the 2 ms step lets it look again far short of its
    // 5-second deadline, so a result can only come from the finish.
    QCoro::Task<std::optional<double>> waiting = InteractionMetrics::waitForDuration("palette_filter", ticket, 5, clock);
    InteractionMetrics::finish("palette_filter");
    clock.advance(0.002);
    EXPECT_TRUE(runTask(std::move(waiting)));
}

TEST_F(InteractionMetricsTest, TicketsGrowByOneAcrossNamesAndOnly512DurationsAreKept) {
    // Later tickets are compared with this one and not with fixed numbers, because one counter
    // serves all names in the process and earlier tests may have moved it.
    const quint64 first = *InteractionMetrics::start("palette_open");
    EXPECT_EQ(*InteractionMetrics::start("benchmark_palette_close"), first + 1);
    EXPECT_EQ(*InteractionMetrics::start("palette_filter"), first + 2);
    EXPECT_FALSE(LocalInteractionStats::shared().entries().contains("benchmark_palette_close"))
        << "timed, but never counted locally";
    // Finishing a name that was never started must store no duration. An extra one here would push
    // out the second scroll, which is expected to survive below.
    InteractionMetrics::finish("never_started");
    InteractionMetrics::finish("palette_open", first);

    std::vector<quint64> tickets;
    // Together with the duration of palette_open, 513 scrolls make 514 durations. Keeping 512
    // drops the two oldest, palette_open and the first scroll, so tickets.at(1) is the oldest one
    // left.
    for (int i = 0; i < 513; ++i) {
        tickets.push_back(*InteractionMetrics::start("timeline_scroll"));
        InteractionMetrics::finish("timeline_scroll");
    }
    VirtualClock clock;
    EXPECT_FALSE(runTask(InteractionMetrics::waitForDuration("timeline_scroll", tickets.front(), 10, clock)))
        << "the oldest was pruned";
    EXPECT_EQ(clock.monotonicNow(), 0) << "and the wait ended at once";
    EXPECT_TRUE(runTask(InteractionMetrics::waitForDuration("timeline_scroll", tickets.at(1), 10, clock)));
    EXPECT_TRUE(runTask(InteractionMetrics::waitForDuration("timeline_scroll", tickets.back(), 10, clock)));
    EXPECT_FALSE(runTask(InteractionMetrics::waitForDuration("palette_open", first, 10, clock)))
        << "the first measurement's duration was pruned too";
}

// Appends records where it is told, then reports what it found about the metrics' switch and path.
ORVANE_TEST_CHILD(interaction_metrics) {
    // The parent compares standard output as a whole, so anything else printed here would fail its
    // tests.
    QTextStream out(stdout);
    out << "qa=" << InteractionMetrics::isQAMetricsEnabled() << " path="
        << InteractionMetrics::metricsPath().value_or(QStringLiteral("none")) << " tickets=";
    // The name search_data is started twice on purpose. In a fresh process with timing on, the
    // four starts give tickets 1 to 4, of which 1 is replaced by 3; with timing off each one
    // prints as none.
    const std::optional<quint64> replaced = InteractionMetrics::start("search_data");
    const std::optional<quint64> palette = InteractionMetrics::start("palette_open");
    const std::optional<quint64> search = InteractionMetrics::start("search_data");
    const std::optional<quint64> close = InteractionMetrics::start("benchmark_palette_close");
    for (const std::optional<quint64> &ticket : {replaced, palette, search, close})
        out << (ticket ? QString::number(*ticket) : QStringLiteral("none")) << ',';
    // Ends the replaced ticket, which must write no line. The check is needed because there is no
    // ticket to dereference while timing is off.
    if (replaced)
        InteractionMetrics::finish("search_data", *replaced);
    // The order of these finishes, not that of the starts, decides the order of the lines in the
    // file.
    InteractionMetrics::finish("palette_open");
    InteractionMetrics::finish("search_data");
    InteractionMetrics::finish("benchmark_palette_close");
    return 0;
}

namespace {

// The child's settings and data stay in `folder`, with the local statistics off.
QHash<QString, QString> childEnvironment(const TemporaryFolder &folder, const QString &metricsPath = {}) {
    QHash<QString, QString> environment{{"HOME", folder.path()},
                                        {"XDG_CONFIG_HOME", folder.filePath("config")},
                                        {"XDG_DATA_HOME", folder.filePath("data")}};
    // A null string, the default, leaves the variable out altogether, while an empty string that
    // is not null would set it to an empty value.
    if (!metricsPath.isNull())
        environment.insert("ORVANE_METRICS_PATH", metricsPath);
    return environment;
}

} // namespace

// Four starts leave three lines, because the replaced ticket 1 never counts as finished.
TEST(InteractionMetricsFile, EachFinishedMeasurementIsOneLineWithExactlyItsThreeMembers) {
    TemporaryFolder folder;
    const QString path = folder.filePath("metrics.jsonl");
    const ChildResult child = runChild("interaction_metrics", {"--qa-e2e"}, childEnvironment(folder, path));
    ASSERT_EQ(child.exitCode, 0) << child.standardError.toStdString();
    EXPECT_EQ(child.standardOutput, "qa=1 path=" + path.toUtf8() + " tickets=1,2,3,4,");

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    ASSERT_TRUE(contents.endsWith('\n'));
    // The final newline is cut off first, since splitting would otherwise give an empty fourth
    // piece. The assertion above makes sure that the byte removed really is that newline.
    const QList<QByteArray> lines = contents.chopped(1).split('\n');
    // Each operation_id is the ticket of its start, and the rows follow the order in which the
    // child finished them.
    const std::pair<QString, qint64> expected[] = {{"palette_open", 2}, {"search_data", 3}, {"benchmark_palette_close", 4}};
    ASSERT_EQ(lines.size(), 3) << contents.toStdString();
    for (std::size_t index = 0; index < 3; ++index) {
        const QByteArray &line = lines.at(qsizetype(index));
        SCOPED_TRACE(line.toStdString());
        EXPECT_FALSE(line.contains(' ')) << "compact";
        QJsonParseError error;
        const QJsonObject record = QJsonDocument::fromJson(line, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError);
        // QJsonObject returns its keys sorted, so this compares the whole set of members and fails
        // on an extra one as well as on a missing one.
        EXPECT_EQ(record.keys(), (QStringList{"duration_ms", "name", "operation_id"}));
        EXPECT_EQ(record.value("name").toString(), expected[index].first);
        EXPECT_EQ(record.value("operation_id").toInteger(), expected[index].second);
        EXPECT_TRUE(record.value("duration_ms").isDouble());
        EXPECT_GE(record.value("duration_ms").toDouble(), 0);
    }
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The mask leaves only the permission bits: reading and writing for the owner and nothing for
    // group or others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(InteractionMetricsFile, TheSwitchesAndThePathAreReadExactlyAtStart) {
    TemporaryFolder folder;
    // The rows separate the two conditions. A usable path without the exact switch gives neither
    // tickets nor a path, so an added "=1" already fails. The switch with a relative path still
    // hands out tickets but reports no path, so nothing is written.
    const struct {
        QStringList arguments;
        QString metricsPath;
        QByteArray report;
    } cases[] = {
        {{}, folder.filePath("off.jsonl"), "qa=0 path=none tickets=none,none,none,none,"},
        // Only the isolated QA build's identifier followed by a dot lets the benchmark switch count.
        {{"--qa-benchmark"}, folder.filePath("benchmark.jsonl"), "qa=0 path=none tickets=none,none,none,none,"},
        {{"--qa-e2e=1"}, folder.filePath("prefix.jsonl"), "qa=0 path=none tickets=none,none,none,none,"},
        {{"--qa-e2e"}, "relative.jsonl", "qa=1 path=none tickets=1,2,3,4,"},
    };
    for (const auto &run : cases) {
        const ChildResult child = runChild("interaction_metrics", run.arguments, childEnvironment(folder, run.metricsPath),
                                           folder.path());
        ASSERT_EQ(child.exitCode, 0) << child.standardError.toStdString();
        EXPECT_EQ(child.standardOutput, run.report) << run.arguments.join(' ').toStdString();
    }
    // Only files directly in the folder are listed, so folders the child makes for its settings
    // and data do not matter. Each row names a different file, which tells which run left one
    // behind.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList()) << "no metrics file anywhere";
}

TEST(InteractionMetricsFile, AppendsPrivateLinesAndNeverWritesThroughALinkOrMakesAFolder) {
    TemporaryFolder folder;
    const QString path = folder.filePath("metrics.jsonl");
    folder.writeFile("metrics.jsonl", "{\"earlier\":1}\n");
    // These flags make the mode 0644, wider than the 0600 expected after appending.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    InteractionMetrics::appendRecord(path, "palette_open", 7, 1.5);
    InteractionMetrics::appendRecord(path, "search_data", 8, 0.1 + 0.2);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The earlier line, two appended ones and the empty piece after the last newline make four.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.at(0), "{\"earlier\":1}") << "earlier lines stay";
    EXPECT_EQ(QJsonDocument::fromJson(lines.at(1)).object(),
              (QJsonObject{{"name", "palette_open"}, {"operation_id", 7}, {"duration_ms", 1.5}}));
    // In binary floating point 0.1 + 0.2 is not 0.3 but about 0.30000000000000004, so the exact
    // comparison holds only if no digits were lost in the file.
    EXPECT_EQ(QJsonDocument::fromJson(lines.at(2)).object().value("duration_ms").toDouble(), 0.1 + 0.2)
        << "full precision";
    EXPECT_TRUE(lines.at(3).isEmpty());
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "a wider file is narrowed";

    folder.writeFile("elsewhere.txt", "untouched");
    // Prepares one link with a target and one without. With the path in a folder that does not
    // exist, they make three places where appending must do nothing.
    ASSERT_TRUE(QFile::link(folder.filePath("elsewhere.txt"), folder.filePath("link.jsonl")));
    ASSERT_TRUE(QFile::link(folder.filePath("missing-target.txt"), folder.filePath("dangling.jsonl")));
    for (const char *name : {"link.jsonl", "dangling.jsonl", "missing/metrics.jsonl"})
        InteractionMetrics::appendRecord(folder.filePath(name), "palette_open", 9, 1);
    QFile untouched(folder.filePath("elsewhere.txt"));
    ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
    EXPECT_EQ(untouched.readAll(), "untouched");
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("missing-target.txt"))) << "a dangling link creates nothing";
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("missing")));
}

namespace orvane {
namespace {

TEST(QAInteractionBenchmarkTest, OnlyTheBenchmarkSwitchInAQABuildWithTheDotTurnsItOn) {
    // The identifier must contain the dot after "qa", though nothing needs to follow it. Without
    // the dot, both the bare "qa" and "qabench" are refused, and so is the right identifier with
    // another switch or with "=1" added.
    const struct {
        QStringList arguments;
        const char *identifier;
        bool enabled;
    } cases[] = {
        {{"velquor", "--qa-benchmark"}, "com.tamsel.orvane.qa.bench", true},
        {{"velquor", "--qa-benchmark"}, "com.tamsel.orvane.qa.", true},
        {{"velquor", "--qa-benchmark"}, "com.tamsel.orvane.qa", false},
        {{"velquor", "--qa-benchmark"}, "com.tamsel.orvane.qabench", false},
        {{"velquor", "--qa-benchmark"}, "com.tamsel.orvane", false},
        {{"velquor", "--qa-benchmark"}, "", false},
        {{"velquor", "--qa-benchmark=1"}, "com.tamsel.orvane.qa.bench", false},
        {{"velquor", "--qa-e2e"}, "com.tamsel.orvane.qa.bench", false},
    };
    for (const auto &run : cases) {
        // Arguments and identifier are passed in, so these rows do not depend on how the test
        // process was started, unlike the call without arguments after the loop.
        EXPECT_EQ(QAInteractionBenchmark::isEnabled(LaunchEnvironment(run.arguments, {}), run.identifier), run.enabled)
            << run.arguments.join(' ').toStdString() << " in " << run.identifier;
    }
    EXPECT_FALSE(QAInteractionBenchmark::isEnabled()) << "the tests run without the switch";
}

} // namespace
} // namespace orvane
