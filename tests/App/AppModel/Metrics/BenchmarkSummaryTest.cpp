/*
 * Checks how raw benchmark samples become a Summary and how that summary reaches disk. The first
 * tests feed summarize with sample lists built so that ranks, rounding and pass rules have known
 * results, then compare the encoded text and read it back. The later ones call writeSummary with
 * an environment that names the output path and look at the file system itself: links, modes,
 * leftover files and inotify events.
 */
#include "App/AppModel/Metrics/QAInteractionBenchmark.h"
#include "support/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <numeric>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvane;

namespace {

using Summary = QAInteractionBenchmark::Summary;

const LaunchEnvironment kNoPath;

// 1, 2, …, n milliseconds, shuffled so the statistics must sort.
QList<double> ascendingShuffled(int n) {
    // The result simply runs downwards: n = 3 gives 3, 2, 1. Taking the 95% rank without sorting
    // would then pick a small value instead of a large one.
    QList<double> values(n);
    std::iota(values.begin(), values.end(), 1.0);
    std::reverse(values.begin(), values.end());
    return values;
}

LaunchEnvironment writingTo(const QString &path) {
    return LaunchEnvironment({}, {{QStringLiteral("ORVANE_BENCHMARK_PATH"), path}});
}

// Uses lstat so that a link reports its own mode, not its target's. The mask drops the file type
// and keeps the permission and special bits. A missing path gives 0, which matches none of the
// modes expected here.
mode_t modeOf(const QString &path) {
    struct stat item{};
    return ::lstat(QFile::encodeName(path).constData(), &item) == 0 ? (item.st_mode & 07777) : mode_t(0);
}

} // namespace

// The expected values are nearest ranks, rounded up: with 19 samples the median is rank 10 (from
// 9.5) and the p95 is rank 19 (from 18.05); with 20 they are ranks 10 and 19. The row with 100
// samples has a p95 of 95, below the threshold of 100, yet fails, because its count is not the 20
// asked for.
TEST(BenchmarkSummaryTest, MedianP95AndMaximumComeFromTheSortedSamplesAtFixedRanks) {
    const struct {
        int count;
        double median, p95, maximum;
        bool complete;
    } cases[] = {
        {0, 0.0, 0.0, 0.0, false}, {1, 1.0, 1.0, 1.0, false},     {19, 10.0, 19.0, 19.0, false},
        {20, 10.0, 19.0, 20.0, true}, {100, 50.0, 95.0, 100.0, false},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.count);
        const Summary summary =
            QAInteractionBenchmark::summarize({{"palette_open", ascendingShuffled(test.count)}}, 20, kNoPath);
        ASSERT_EQ(summary.metrics.size(), 1);
        const Summary::Metric &metric = summary.metrics.first();
        EXPECT_EQ(metric.samples, test.count);
        EXPECT_EQ(metric.medianMS, test.median);
        EXPECT_EQ(metric.p95MS, test.p95);
        EXPECT_EQ(metric.maximumMS, test.maximum);
        EXPECT_EQ(metric.thresholdMS, 100.0);
        EXPECT_EQ(metric.targetMS, 50.0);
        EXPECT_EQ(metric.targetMet, test.complete) << "only a full count can meet the target";
        EXPECT_EQ(metric.passed, test.complete);
        EXPECT_EQ(summary.passed, test.complete);
    }
}

// Reported values are rounded to two decimals, but the rules use the raw ones. 50.004 is reported
// as 50.0 and still misses the target, while 99.999 is reported as 100.0 and still passes. The
// target includes its limit of 50; the threshold excludes its limit of 100.
TEST(BenchmarkSummaryTest, TheRulesLookAtTheUnroundedP95) {
    const struct {
        double p95;
        double reported;
        bool targetMet, passed;
    } cases[] = {
        {49.998, 50.0, true, true}, {50.004, 50.0, false, true}, {50.0, 50.0, true, true},
        {100.0, 100.0, false, false}, {0.125, 0.13, true, true}, {99.999, 100.0, false, true},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.p95);
        // Twenty samples whose 19th smallest is the value under test.
        QList<double> samples(18, 0.0);
        samples << test.p95 << 200.0;
        const Summary summary = QAInteractionBenchmark::summarize({{"cached_search", samples}}, 20, kNoPath);
        const Summary::Metric &metric = summary.metrics.first();
        EXPECT_EQ(metric.p95MS, test.reported);
        EXPECT_EQ(metric.targetMet, test.targetMet);
        EXPECT_EQ(metric.passed, test.passed);
    }
}

TEST(BenchmarkSummaryTest, MetricsComeInNameOrderAndOneIncompleteMetricFailsTheRun) {
    const QList<double> full(20, 3.0);
    QAInteractionBenchmark::Samples samples;
    for (const QString &name : QAInteractionBenchmark::names(QAInteractionBenchmark::Mode::full))
        samples[name] = full;
    // Replaces one full list with an empty one. In name order this metric is at index 5, the one
    // checked below.
    samples["settings_spaces"] = {};
    const Summary summary = QAInteractionBenchmark::summarize(samples, 20, kNoPath);
    QStringList names;
    for (const Summary::Metric &metric : summary.metrics)
        names.append(metric.name);
    EXPECT_EQ(names, QStringList({"cached_search", "conversation_cached", "palette_filter", "palette_open",
                                  "settings_appearance", "settings_spaces", "settings_theme", "settings_toggle",
                                  "timeline_scroll"}));
    EXPECT_FALSE(summary.passed);
    EXPECT_FALSE(summary.metrics.at(5).passed);
    // No metrics at all passes, whereas a metric that is present without samples fails.
    EXPECT_TRUE(QAInteractionBenchmark::summarize({}, 20, kNoPath).passed) << "nothing measured, nothing failed";
}

TEST(BenchmarkSummaryTest, TheDocumentKeepsItsKeyOrderAndReadsBack) {
    const Summary failure = Summary::failure("benchmark_setup");
    // Compared byte for byte, so renaming, moving or reformatting a key in the encoder breaks this
    // test.
    EXPECT_EQ(failure.encoded(),
              QByteArray("{\"boundary\":\"app_state_to_first_appkit_draw_excludes_keyboard_ax_treewalk_compositor_display\","
                         "\"repetitions\":20,\"passed\":false,\"metrics\":[{\"name\":\"benchmark_setup\",\"samples\":0,"
                         "\"medianMS\":0,\"p95MS\":0,\"maximumMS\":0,\"thresholdMS\":100,\"targetMS\":50,"
                         "\"targetMet\":false,\"passed\":false}]}"));
    QList<double> samples(20, 1.25);
    // One outlier makes the maximum 7.5 while median and p95 stay 1.25, so mixed-up fields would
    // show after reading back. The empty metric covers the zero values.
    samples[19] = 7.5;
    const Summary measured = QAInteractionBenchmark::summarize({{"palette_open", samples}, {"palette_filter", {}}}, 20,
                                                               kNoPath);
    EXPECT_EQ(Summary::decoded(measured.encoded()), measured);
    // Here the key exists but holds a number instead of text; decoding gives no summary rather
    // than a partly filled one.
    EXPECT_EQ(Summary::decoded("{\"boundary\":1}"), std::nullopt);
}

TEST(BenchmarkSummaryTest, TheWriterUsesOnlyAnAbsolutePathThatIsNoLink) {
    TemporaryFolder folder;
    const Summary summary = Summary::failure("benchmark_start_handshake");

    QAInteractionBenchmark::writeSummary(summary, LaunchEnvironment());
    QAInteractionBenchmark::writeSummary(summary, writingTo("relative/summary.json"));
    // A relative path would be resolved against the working directory, so that is where this
    // looks.
    EXPECT_FALSE(QFileInfo::exists("relative")) << "a relative path is never used";

    // A link to an existing file: neither is touched.
    folder.writeFile("target.json", "kept");
    const QString link = folder.filePath("link.json");
    ASSERT_TRUE(QFile::link(folder.filePath("target.json"), link));
    QAInteractionBenchmark::writeSummary(summary, writingTo(link));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    QFile target(folder.filePath("target.json"));
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), "kept");

    // Missing parents are made 0700; the file is 0600 even over a readable one.
    const QString nested = folder.filePath("a/b/summary.json");
    QAInteractionBenchmark::writeSummary(summary, writingTo(nested));
    EXPECT_EQ(modeOf(folder.filePath("a")), 0700);
    EXPECT_EQ(modeOf(folder.filePath("a/b")), 0700);
    EXPECT_EQ(modeOf(nested), 0600);
    // Opens the file to others, mode 0604, so the next write has to bring it back to 0600 instead
    // of keeping the old mode.
    ASSERT_TRUE(QFile::setPermissions(nested, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    QAInteractionBenchmark::writeSummary(summary, writingTo(nested));
    EXPECT_EQ(modeOf(nested), 0600);
    QFile written(nested);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(Summary::decoded(written.readAll()), summary);
    // Hidden files are listed too, since a temporary file with a leading dot would otherwise go
    // unnoticed.
    EXPECT_EQ(QDir(folder.filePath("a/b")).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary left";
}

TEST(BenchmarkSummaryTest, TheSummaryIsNeverInPlaceWithAnotherMode) {
    TemporaryFolder folder;
    const QString path = folder.filePath("summary.json");
    // Non-blocking, so that the read loop below ends once the queue is empty instead of waiting
    // for more events. The watch must be in place before the write, as inotify reports only what
    // happens afterwards.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(folder.path()).constData(), IN_ATTRIB | IN_MOVED_TO | IN_CREATE),
              0);
    // With no umask, the mode the writer asks for is the mode the file gets, so a wide one cannot
    // be hidden. The umask belongs to the whole process, so it is put back right after the write.
    const mode_t previous = ::umask(0);
    QAInteractionBenchmark::writeSummary(Summary::failure("benchmark_setup"), writingTo(path));
    ::umask(previous);

    // A mode change of the summary's own name would mean it was in place with another mode first.
    QStringList attributeChanges;
    bool renamedIntoPlace = false;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        // One read can return several events of different lengths: each is a fixed header followed
        // by len bytes of name, so the step forward adds both. An event without a name has len 0
        // and is given an empty string.
        for (char *at = buffer; at < buffer + n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            const QString name = event->len ? QFile::decodeName(event->name) : QString();
            // Only the final name counts; changing the mode of a file under another name before
            // the rename is allowed.
            if ((event->mask & IN_ATTRIB) && name == "summary.json")
                attributeChanges.append(name);
            if ((event->mask & IN_MOVED_TO) && name == "summary.json")
                renamedIntoPlace = true;
            if ((event->mask & IN_CREATE) && name == "summary.json")
                ADD_FAILURE() << "the summary was created in place instead of renamed there";
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    // Guards the check after it: without a rename event, an empty list of mode changes could just
    // mean that nothing was written.
    EXPECT_TRUE(renamedIntoPlace);
    EXPECT_TRUE(attributeChanges.isEmpty());
    EXPECT_EQ(modeOf(path), 0600);
}
