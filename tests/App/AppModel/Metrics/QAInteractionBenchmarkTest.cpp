/*
 * Runs the interaction benchmark on a demo model with substitute views and a virtual clock. The
 * benchmark acts through driver functions that the views return, and the views end each
 * measurement one event loop turn later, as if they had drawn. A run needs a start marker file and
 * leaves a summary file, which the tests compare with the summary returned. Further tests cut runs
 * short by a missing view, a draw that never comes, a cancelled token or a destroyed model.
 */
#include "../ModelTestSupport.h"

#include "App/AppModel/Metrics/InteractionMetrics.h"
#include "App/AppModel/Metrics/LocalInteractionStats.h"
#include "App/AppModel/Metrics/QABenchmarkViews.h"
#include "App/AppModel/Metrics/QAInteractionBenchmark.h"
#include "support/AsyncTestHelpers.h"

#include <QFile>
#include <QSet>
#include <QTimer>

#include <sys/stat.h>

using namespace orvane;
using namespace orvane::modeltest;

namespace {

using Benchmark = QAInteractionBenchmark;
using Summary = QAInteractionBenchmark::Summary;

const QString kBenchBuild = QStringLiteral("com.tamsel.orvane.qa.bench");

// Ends a measurement at the next turn of the event loop, as a view's next draw would.
void drawSoon(const QString &name) {
    // The name is captured by value because the callback runs after the caller has returned. No
    // ticket is given, so whatever measurement is then current under that name ends.
    QTimer::singleShot(0, [name] { InteractionMetrics::finish(name); });
}

// Both theme kinds share one name, so the five kinds give four metrics. The last kind leaves the
// switch for the final return, which gives every path a value, and without a default label a
// compiler can warn about a new kind that is not handled.
QString actionName(SettingsBenchmarkAction::Kind kind) {
    switch (kind) {
    case SettingsBenchmarkAction::Kind::sendOnReturn:
        return "settings_toggle";
    case SettingsBenchmarkAction::Kind::appearance:
        return "settings_appearance";
    case SettingsBenchmarkAction::Kind::lightTheme:
    case SettingsBenchmarkAction::Kind::darkTheme:
        return "settings_theme";
    case SettingsBenchmarkAction::Kind::visibleSpaceLimit:
        break;
    }
    return "settings_spaces";
}

// Views that draw at once: the main window's and the palette's probes end what the model names,
// and the drivers act on the model the way the real views do. Each can be left out or made to
// stop drawing.
class DrawingViews final : public QABenchmarkViews {
public:
    // The connections hang on m_context, so they end when the views are destroyed. A palette
    // change that leaves the palette closed draws nothing, and for other changes the model itself
    // names the measurements that the draw completes.
    explicit DrawingViews(AppModel &model) : m_model(model) {
        QObject::connect(&model, &AppModel::paletteChanged, &m_context, [this] {
            if (m_model.palette())
                drawSoon("palette_open");
        });
        QObject::connect(&model, &AppModel::performanceRevisionChanged, &m_context, [this] {
            for (const QString &name : m_model.performanceDrawNames())
                drawSoon(name);
        });
    }

    // An empty function tells the benchmark that there is no such view. The flag is read when the
    // driver is asked for, so changing it later does not affect a driver already handed out.
    std::function<void(const QString &)> paletteDriver() override {
        if (!hasPalette)
            return {};
        return [this](const QString &query) {
            queries.append(query);
            // With 5 left, five queries draw; the sixth finds 0 and its measurement stays open
            // until the wait for it times out. The query is recorded either way. Unlike the two
            // drivers below, this one does not start the measurement it ends.
            if (filterDrawsLeft-- > 0)
                drawSoon("palette_filter");
        };
    }
    std::function<void(bool)> timelineDriver() override {
        if (!hasTimeline)
            return {};
        return [this](bool toBottom) {
            scrolls.append(toBottom);
            // Started before the draw is scheduled, so there is a measurement for the later finish
            // to end.
            InteractionMetrics::start("timeline_scroll");
            drawSoon("timeline_scroll");
        };
    }
    std::function<void(const SettingsBenchmarkAction &)> settingsDriver() override {
        // A driver exists only while the settings window is open, so the benchmark has to open the
        // window before it asks.
        if (!m_windowOpen || !settingsViewRegisters)
            return {};
        return [this](const SettingsBenchmarkAction &action) {
            actions.append(action);
            const QString name = actionName(action.kind());
            // The measurement starts before the model is changed, so the time taken by the change
            // is included.
            InteractionMetrics::start(name);
            switch (action.kind()) {
            case SettingsBenchmarkAction::Kind::sendOnReturn:
                m_model.setSendOnReturn(action.boolValue());
                break;
            case SettingsBenchmarkAction::Kind::appearance:
                m_model.setAppearance(action.stringValue());
                break;
            case SettingsBenchmarkAction::Kind::lightTheme:
                m_model.setLightThemeID(action.stringValue());
                break;
            case SettingsBenchmarkAction::Kind::darkTheme:
                m_model.setDarkThemeID(action.stringValue());
                break;
            case SettingsBenchmarkAction::Kind::visibleSpaceLimit:
                m_model.setVisibleSpaceLimit(action.integerValue());
                break;
            }
            drawSoon(name);
        };
    }
    void clearSettingsDriver() override { ++settingsDriverClears; }
    void openSettingsWindow(AppModel &) override {
        m_windowOpen = true;
        windowEvents.append("open");
    }
    void closeSettingsWindow() override {
        m_windowOpen = false;
        windowEvents.append("close");
    }

    bool hasPalette = true;
    bool hasTimeline = true;
    bool settingsViewRegisters = true;
    // Far more than the 20 queries of a full run, so drawing stops only where a test lowers this.
    int filterDrawsLeft = 1'000;
    QStringList queries;
    QList<bool> scrolls;
    QList<SettingsBenchmarkAction> actions;
    QStringList windowEvents;
    int settingsDriverClears = 0;

private:
    // Held by reference and not owned. A driver called after the model is gone would use a dead
    // object, which is what the test that destroys the model in the middle of a run depends on not
    // happening.
    AppModel &m_model;
    QObject m_context;
    bool m_windowOpen = false;
};

class BenchmarkRun : public ModelTest {
protected:
    void SetUp() override {
        LocalInteractionStats::shared().reset();
        LocalInteractionStats::shared().setEnabled(true);
        // Pauses and deadlines pass in virtual time, so a full run or a timeout does not really
        // wait.
        clock.setAutoAdvance(true);
        model = makeModel();
        runTask(model->startDemo());
        // The benchmark alternates between the first two conversations, so fewer than two would
        // leave it nothing to switch between.
        ASSERT_GE(model->conversations().size(), 2);
        views = std::make_unique<DrawingViews>(*model);
    }
    void TearDown() override {
        LocalInteractionStats::shared().setEnabled(false);
        LocalInteractionStats::shared().reset();
    }

    // Nothing in this fixture makes the "out" folder, so writing the summary has to make it.
    QString summaryPath() const { return folder.filePath("out/summary.json"); }
    QString markerPath() const { return folder.filePath("start"); }

    // Puts a new, empty marker in place on each call, because a run removes the one it finds. A
    // context used for a second run therefore has no marker, which one of the failure tests makes
    // use of.
    Benchmark::Context context(QStringList arguments = {}) {
        arguments.prepend("--qa-benchmark");
        folder.writeFile("start", "");
        return {LaunchEnvironment(arguments, {{"ORVANE_BENCHMARK_PATH", summaryPath()},
                                              {"ORVANE_BENCHMARK_START_PATH", markerPath()}}),
                kBenchBuild, &clock, CancelToken::none()};
    }

    // A missing file gives no value, which tells a run that wrote nothing from one that wrote a
    // failure.
    std::optional<Summary> writtenSummary() const {
        QFile file(summaryPath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return Summary::decoded(file.readAll());
    }

    // Looking up a name that is not in the result also gives 0, so a test that must know the
    // metric was listed checks the size as well.
    static QHash<QString, qint64> counts(const Summary &summary) {
        QHash<QString, qint64> counts;
        for (const Summary::Metric &metric : summary.metrics)
            counts.insert(metric.name, metric.samples);
        return counts;
    }

    // The model is declared before the views, so the views, which refer to it, are destroyed
    // first.
    std::unique_ptr<AppModel> model;
    std::unique_ptr<DrawingViews> views;
};

} // namespace

TEST_F(BenchmarkRun, AFullRunMeasuresEveryInteractionTwentyTimesAndPutsTheModelBack) {
    // The starting theme and appearance are values the run never sets by itself, so finding them
    // again at the end shows that they were put back and not merely reached by the last change.
    model->setAppearance("system");
    model->setLightThemeID("nord");
    const QList<Conversation> conversations = model->conversations();
    QStringList selected;
    QObject::connect(model.get(), &AppModel::selectedIDChanged, model.get(),
                     [&] { selected.append(model->selectedID().value_or(QString())); });

    const std::optional<Summary> summary = runTask(Benchmark::run(*model, *views, context()));

    ASSERT_TRUE(summary);
    EXPECT_EQ(writtenSummary(), summary) << "the summary returned is the one written";
    struct stat item{};
    ASSERT_EQ(::stat(QFile::encodeName(summaryPath()).constData(), &item), 0);
    EXPECT_EQ(item.st_mode & 0777, 0600);
    EXPECT_FALSE(QFile::exists(markerPath())) << "the start marker is consumed";
    // The nine are palette opening and filtering, the cached conversation, the cached search, the
    // timeline scroll and the four settings metrics.
    ASSERT_EQ(summary->metrics.size(), 9);
    for (const Summary::Metric &metric : summary->metrics)
        EXPECT_EQ(metric.samples, 20) << metric.name.toStdString();
    EXPECT_EQ(summary->repetitions, 20);

    EXPECT_EQ(views->queries.mid(0, 4), QStringList({"pro", "des", "pro", "des"}));
    EXPECT_EQ(views->queries.size(), 20);
    EXPECT_EQ(views->scrolls.mid(0, 3), QList<bool>({false, true, false})) << "a page up first, then alternating";
    // The first two conversations alternate (re-selecting the one already shown changes nothing).
    EXPECT_GE(selected.size(), 19);
    EXPECT_EQ(QSet<QString>(selected.begin(), selected.end()),
              QSet<QString>({conversations.at(0).id, conversations.at(1).id}));
    for (qsizetype i = 1; i < selected.size(); ++i)
        EXPECT_NE(selected.at(i), selected.at(i - 1));
    // Twenty selections that begin with the first conversation end on the second. The run leaves
    // the selection there and does not return to the one shown before.
    EXPECT_EQ(selected.last(), conversations.at(1).id);

    // Settings: the warm-up sets light, then each change flips the value found in the model.
    ASSERT_EQ(views->actions.size(), 81);
    EXPECT_EQ(views->actions.at(0), SettingsBenchmarkAction::appearance("light"));
    EXPECT_EQ(views->actions.at(1), SettingsBenchmarkAction::sendOnReturn(true));
    EXPECT_EQ(views->actions.at(2), SettingsBenchmarkAction::sendOnReturn(false));
    // The flip goes to graphite from any theme but graphite itself, so nord gives graphite first
    // and dracula after it.
    EXPECT_EQ(views->actions.at(21), SettingsBenchmarkAction::lightTheme("graphite")) << "from a third theme";
    EXPECT_EQ(views->actions.at(22), SettingsBenchmarkAction::lightTheme("dracula"));
    EXPECT_EQ(views->actions.at(41), SettingsBenchmarkAction::appearance("dark"));
    EXPECT_EQ(views->actions.at(42), SettingsBenchmarkAction::appearance("light"));
    // The space limit works the same way: the 8 found at the start becomes 5, then 12, and so on
    // in turn.
    EXPECT_EQ(views->actions.at(61), SettingsBenchmarkAction::visibleSpaceLimit(5)) << "from 8";
    EXPECT_EQ(views->actions.at(62), SettingsBenchmarkAction::visibleSpaceLimit(12));
    EXPECT_EQ(views->windowEvents, QStringList({"open", "close"}));
    EXPECT_EQ(views->settingsDriverClears, 2);

    EXPECT_FALSE(model->sendOnReturn());
    EXPECT_EQ(model->appearance(), "system");
    EXPECT_EQ(model->lightThemeID(), "nord");
    EXPECT_EQ(model->visibleSpaceLimit(), 8);
    EXPECT_TRUE(model->online()) << "online again, as it was before";
    EXPECT_FALSE(model->palette());
    EXPECT_FALSE(model->searchVisible());
}

TEST_F(BenchmarkRun, ATimeoutEndsTheRunWithTheSamplesCollectedSoFar) {
    // Each repetition opens the palette and then filters. The sixth opening is still measured
    // before the sixth filter gets no draw, hence 6 samples of one and 5 of the other.
    views->filterDrawsLeft = 5;
    // Begins offline so that a run which simply went online at its end would be noticed.
    model->setOnline(false);
    const std::optional<Summary> summary = runTask(Benchmark::run(*model, *views, context()));
    ASSERT_TRUE(summary);
    EXPECT_FALSE(summary->passed);
    const QHash<QString, qint64> samples = counts(*summary);
    // Metrics that were never reached are still listed, with 0 samples.
    EXPECT_EQ(samples.size(), 9);
    EXPECT_EQ(samples.value("palette_open"), 6);
    EXPECT_EQ(samples.value("palette_filter"), 5);
    for (const char *later : {"conversation_cached", "cached_search", "timeline_scroll", "settings_toggle"})
        EXPECT_EQ(samples.value(later), 0) << later;
    EXPECT_TRUE(views->windowEvents.isEmpty());
    EXPECT_FALSE(model->online()) << "offline before, offline after";
    EXPECT_FALSE(model->palette());
}

TEST_F(BenchmarkRun, WithoutASettingsViewTheWindowOpensAndClosesAndNoSettingIsMeasured) {
    views->settingsViewRegisters = false;
    // A limit other than the fixture's usual 8 shows that the model's own value survives, not a
    // default.
    model->setVisibleSpaceLimit(3);
    const std::optional<Summary> summary = runTask(Benchmark::run(*model, *views, context()));
    ASSERT_TRUE(summary);
    const QHash<QString, qint64> samples = counts(*summary);
    for (const char *name : {"settings_toggle", "settings_theme", "settings_appearance", "settings_spaces"})
        EXPECT_EQ(samples.value(name), 0) << name;
    // Scrolling comes before the settings, so its samples are complete although the run does not
    // pass.
    EXPECT_EQ(samples.value("timeline_scroll"), 20);
    EXPECT_FALSE(summary->passed);
    EXPECT_EQ(views->windowEvents, QStringList({"open", "close"}));
    EXPECT_EQ(model->visibleSpaceLimit(), 3);
}

TEST_F(BenchmarkRun, TheModesMeasureOnlyTheirOwnInteraction) {
    // The last row gives both switches with scrolling first, and the conversation mode still wins,
    // so the order of the arguments does not decide.
    const struct {
        QStringList arguments;
        Benchmark::Mode mode;
        const char *name;
    } cases[] = {
        {{"--qa-benchmark-conversation-only"}, Benchmark::Mode::conversationOnly, "conversation_cached"},
        {{"--qa-benchmark-scroll-only"}, Benchmark::Mode::scrollOnly, "timeline_scroll"},
        {{"--qa-benchmark-scroll-only", "--qa-benchmark-conversation-only"}, Benchmark::Mode::conversationOnly,
         "conversation_cached"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(Benchmark::mode(LaunchEnvironment(test.arguments, {})), test.mode);
        // Opened here so that the closed palette checked after each run is the work of that run.
        model->setPalette(true);
        const std::optional<Summary> summary = runTask(Benchmark::run(*model, *views, context(test.arguments)));
        ASSERT_TRUE(summary);
        ASSERT_EQ(summary->metrics.size(), 1);
        EXPECT_EQ(summary->metrics.first().name, test.name);
        EXPECT_EQ(summary->metrics.first().samples, 20);
        EXPECT_FALSE(model->palette());
    }
    EXPECT_EQ(Benchmark::mode(LaunchEnvironment({}, {})), Benchmark::Mode::full);
}

TEST_F(BenchmarkRun, RunsEndBeforeMeasuringWithTheStepThatFailed) {
    // Not enabled: nothing runs and nothing is written.
    Benchmark::Context plain = context();
    // Without the dot at its end the identifier does not enable the benchmark. The result is then
    // no summary at all, not a failure summary.
    plain.bundleIdentifier = "com.tamsel.orvane.qa";
    EXPECT_EQ(runTask(Benchmark::run(*model, *views, plain)), std::nullopt);
    EXPECT_FALSE(QFile::exists(summaryPath()));

    views->hasPalette = false;
    // The failure names the step that went wrong, and the same summary is both returned and
    // written.
    EXPECT_EQ(runTask(Benchmark::run(*model, *views, context())), Summary::failure("benchmark_setup"));
    EXPECT_EQ(writtenSummary(), Summary::failure("benchmark_setup"));

    views->hasPalette = true;
    Benchmark::Context cancelled = context();
    // Replaces the token that never cancels with one that is cancelled before the run begins. The
    // marker already exists, so the run gets past it and fails at the pause that follows.
    cancelled.token = CancelToken();
    cancelled.token.cancel();
    EXPECT_EQ(runTask(Benchmark::run(*model, *views, cancelled)), Summary::failure("benchmark_start_settle"))
        << "the marker is there at once; the pause after it is cancelled";
    ASSERT_FALSE(QFile::exists(markerPath()));
    // Uses the same context again without making a new marker. The run before consumed it, so this
    // one has to wait and the cancelled token ends that wait, one step earlier than before.
    const std::optional<Summary> handshake = runTask(Benchmark::run(*model, *views, cancelled));
    ASSERT_TRUE(handshake);
    EXPECT_EQ(handshake->metrics.first().name, "benchmark_start_handshake") << "a cancelled wait for the marker";
    EXPECT_EQ(handshake, Summary::failure("benchmark_start_handshake"));
    EXPECT_EQ(writtenSummary(), Summary::failure("benchmark_start_handshake"));

    // No timeline: the scroll phase ends the run, and everything after it fails.
    views->hasTimeline = false;
    const std::optional<Summary> summary = runTask(Benchmark::run(*model, *views, context()));
    ASSERT_TRUE(summary);
    // These counts show the order of the phases: conversations are finished, scrolling has no
    // driver, and the cached search after it is never reached.
    EXPECT_EQ(counts(*summary).value("conversation_cached"), 20);
    EXPECT_EQ(counts(*summary).value("timeline_scroll"), 0);
    EXPECT_EQ(counts(*summary).value("cached_search"), 0);
    EXPECT_TRUE(model->online());
}

TEST_F(BenchmarkRun, TheRunEndsWithTheModelAndTouchesNothingOfItAfterwards) {
    Benchmark::Context ending = context();
    // This token is cancelled when the model is destroyed, which is how the running benchmark
    // learns of it.
    ending.token = Benchmark::tokenEndingWith(*model);
    Started<std::optional<Summary>> running(Benchmark::run(*model, *views, ending));
    // Three scrolls put the run in the middle of the scroll phase, with the conversations done and
    // the later phases still ahead.
    ASSERT_TRUE(waitUntil([&] { return views->scrolls.size() == 3; }));

    // The views stay alive with a reference to the destroyed model, so the run must not call a
    // driver from here on.
    model.reset();
    const std::optional<Summary> summary = running.result();
    ASSERT_TRUE(summary);
    EXPECT_EQ(writtenSummary(), summary) << "what was measured is still written";
    EXPECT_FALSE(summary->passed);
    EXPECT_EQ(counts(*summary).value("conversation_cached"), 20);
    // The third scroll may have been driven without its duration being collected yet, so the exact
    // number is not fixed.
    EXPECT_LE(counts(*summary).value("timeline_scroll"), 3);
    EXPECT_EQ(counts(*summary).value("cached_search"), 0);
    EXPECT_EQ(views->scrolls.size(), 3) << "no view is driven once the model has gone";
    EXPECT_TRUE(views->windowEvents.isEmpty());
}

TEST_F(BenchmarkRun, TheStartMarkerMustBeAnAbsoluteRegularFileSeenBeforeTheDeadline) {
    // Passes only the marker path, without the benchmark switch, because the wait is called
    // directly and not through a run.
    const auto waiting = [&](const QString &path) {
        return Benchmark::Context{LaunchEnvironment({}, {{"ORVANE_BENCHMARK_START_PATH", path}}), kBenchBuild, &clock,
                                  CancelToken::none()};
    };
    clock.setAutoAdvance(false);

    // Made 10 seconds after the wait began: seen at the next poll and removed.
    const double began = clock.monotonicNow();
    Started<bool> late(Benchmark::waitForStartMarker(waiting(markerPath())));
    // Ten seconds pass without a marker, and the wait must be neither finished nor given up. The
    // file appears only afterwards, so it is found by the look 25 ms later, at 10.025 s.
    clock.advance(10.0);
    runPendingEvents();
    EXPECT_FALSE(late.done());
    folder.writeFile("start", "");
    clock.advance(0.025);
    EXPECT_TRUE(late.result());
    // The small tolerance allows for rounding when the clock adds up its steps.
    EXPECT_NEAR(clock.monotonicNow() - began, 10.025, 1e-9);
    EXPECT_FALSE(QFile::exists(markerPath()));

    // A link to a regular file is never taken, and is left in place.
    folder.writeFile("real", "");
    ASSERT_TRUE(QFile::link(folder.filePath("real"), markerPath()));
    // The link is refused on every look, so the wait goes on to its deadline, which auto-advance
    // lets pass in virtual time.
    clock.setAutoAdvance(true);
    EXPECT_FALSE(runTask(Benchmark::waitForStartMarker(waiting(markerPath()))));
    EXPECT_TRUE(QFileInfo(markerPath()).isSymLink());

    // A folder is no marker either; a relative path is not even looked at.
    EXPECT_FALSE(runTask(Benchmark::waitForStartMarker(waiting(folder.path()))));
    // An unchanged clock shows that the relative path was refused before any waiting.
    const double before = clock.monotonicNow();
    EXPECT_FALSE(runTask(Benchmark::waitForStartMarker(waiting("start"))));
    EXPECT_EQ(clock.monotonicNow(), before);
}

TEST(QAInteractionBenchmarkTerms, WordsAreRunsOfLettersAndDigitsOfAtLeastThreeCharacters) {
    // Pieces such as "v2", "at", "10" and "x" are too short. Case is kept, so "Deploy" and
    // "deploy" are two terms, and the result is sorted by character code: capital D comes before
    // the small letters, and Ü and the Japanese word come after them.
    EXPECT_EQ(QAInteractionBenchmark::searchTerms({"Deploy v2 at 10:30, deploy again", "release42 a-b x-y-z",
                                                   QString::fromUtf8("Überblick café 日本語")}),
              QStringList({"Deploy", "again", QString::fromUtf8("café"), "deploy", "release42",
                           QString::fromUtf8("Überblick"), QString::fromUtf8("日本語")}));
    // Texts without a long enough word give an empty list, so a caller cannot count on a first
    // term.
    EXPECT_EQ(QAInteractionBenchmark::searchTerms({"ok", "a b c"}), QStringList());
}
