#include "App/AppModel/Metrics/QAInteractionBenchmark.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orvane {
namespace {

// Small enough for a sanitizer build; the first two conversations are the largest, because the
// benchmark switches between them.
constexpr const char *kScale = R"({
  "conversationCount": 12,
  "conversationKinds": {"SPACE": 4, "DIRECT_MESSAGE": 6, "GROUP_CHAT": 2},
  "benchmarkMessageCount": 240,
  "largestObservedConversationMessageCount": 80,
  "cachedConversationMessageCountsAscending": [5, 10, 80, 80],
  "sampledConversationMessageCountsAscending": [1, 2, 3]
})";

// The QA program runs as the performance gate runs it, without the X server: this checks that the
// run goes through the real window and views to a complete summary, never how long anything took.
class QABenchmarkRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QFile scale(folder.filePath("scale.json"));
        ASSERT_TRUE(scale.open(QIODevice::WriteOnly));
        scale.write(kScale);
        scale.close();
        for (const char *name : {"config", "data", "runtime"})
            ASSERT_TRUE(QDir(folder.path()).mkdir(QString::fromLatin1(name)));
        QFile::setPermissions(folder.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                              | QFileDevice::ExeOwner);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // Settings, data and the single-instance socket of its own, apart from other tests.
        environment.insert("XDG_CONFIG_HOME", folder.filePath("config"));
        environment.insert("XDG_DATA_HOME", folder.filePath("data"));
        environment.insert("XDG_RUNTIME_DIR", folder.filePath("runtime"));
        environment.insert("ORVANE_SCALE_PATH", folder.filePath("scale.json"));
        environment.insert("ORVANE_QA_DIRECTORY", folder.filePath("qa-cache"));
        environment.insert("ORVANE_METRICS_PATH", folder.filePath("metrics.jsonl"));
        environment.insert("ORVANE_BENCHMARK_PATH", summaryPath());
        environment.insert("ORVANE_BENCHMARK_START_PATH", folder.filePath("start"));
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::MergedChannels);
    }

    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished();
        }
    }

    [[nodiscard]] QString summaryPath() const { return folder.filePath("summary.json"); }

    // Reads what the program prints until `done` holds; false when it ended or the time ran out.
    bool waitUntil(const std::function<bool()> &done, std::chrono::seconds limit) {
        const QDeadlineTimer deadline(limit);
        while (!done()) {
            if (deadline.hasExpired() || app.state() != QProcess::Running)
                return false;
            app.waitForReadyRead(100);
            output += app.readAll();
        }
        return true;
    }

    QTemporaryDir folder;
    QProcess app;
    QByteArray output;
};

TEST_F(QABenchmarkRun, TheQAProgramMeasuresEveryInteractionTwentyTimesAndKeepsItsSummaryPrivate) {
    app.start(QStringLiteral(ORVANE_QA_PROGRAM), {"--qa-scale", "--qa-benchmark", "--qa-e2e"});
    ASSERT_TRUE(app.waitForStarted());

    // The window is laid out once its first geometry line is written: then the run may start.
    ASSERT_TRUE(waitUntil([&] { return output.contains("phase="); }, std::chrono::minutes(3))) << output.data();
    QFile marker(folder.filePath("start"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(summaryPath()); }, std::chrono::minutes(5))) << output.data();

    QFile file(summaryPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto summary = QAInteractionBenchmark::Summary::decoded(file.readAll());
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->repetitions, QAInteractionBenchmark::kRepetitions);
    QStringList measured;
    for (const auto &metric : summary->metrics) {
        measured.append(metric.name);
        EXPECT_EQ(metric.samples, QAInteractionBenchmark::kRepetitions) << metric.name.toStdString();
    }
    QStringList expected = QAInteractionBenchmark::names(QAInteractionBenchmark::Mode::full);
    measured.sort();
    expected.sort();
    EXPECT_EQ(measured, expected);
    EXPECT_EQ(expected.size(), 9);
    struct stat status {};
    ASSERT_EQ(::lstat(QFile::encodeName(summaryPath()).constData(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_FALSE(QFile::exists(folder.filePath("start"))) << "the start marker is consumed";

    // The benchmark leaves the app running; a termination ends it like a quit.
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(60'000)) << output.data();
    output += app.readAll();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << output.data();
    EXPECT_EQ(app.exitCode(), 0) << output.data();
}

} // namespace
} // namespace orvane
