// The message timeline over a 100,000-message snapshot of the QA scale fixture, with real cells
// and message rows: the snapshot built from the messages, and taken back when the conversation is
// selected again with the same messages; the first draw after a new
// conversation's snapshot is applied (apply, layout and the viewport's paint); and scrolling from the top to the bottom one page at a time, where
// one frame is the scroll, the layout of the cells and the viewport's paint. The height
// corrections that run between frames are timed apart (loop_*). Reports p95 and worst times, the
// most cells made, and the resident memory's growth while scrolling, which should not grow with
// the rows.
#include "App/AppModel/AppModel.h"
#include "App/AppModel/Timeline/RecentTimelines.h"
#include "App/Timeline/NativeTableTimelineCoordinator.h"
#include "App/Timeline/NativeTimelineTableView.h"

#include "BenchModelEnvironment.h"
#include "QAScaleMessages.h"
#include "QtBenchmarkMain.h"
#include "ResidentMemory.h"
#include "SingleRunStatistics.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace orvane;

namespace {

constexpr qint64 kMessageCount = 100'000;

const QList<ChatMessage> &fixtureMessages() {
    return bench::qaScaleMessages(kMessageCount);
}

struct Timeline {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    bench::NoUrlOpener urlOpener;
    AppModel model{bench::modelEnvironment(folder.path(), defaults, urlOpener)};
    std::unique_ptr<NativeTableTimeline::Coordinator> coordinator;
    std::unique_ptr<NativeTimelineTableView> table;

    Timeline() {
        MessageRowServices services;
        services.urlOpener = &urlOpener;
        coordinator = NativeTableTimeline::makeCoordinator(services);
        table.reset(NativeTableTimeline::makeView(*coordinator));
        table->resize(720, 900);
        table->show();
        QCoreApplication::processEvents();
    }
    ~Timeline() { NativeTableTimeline::dismantle(*coordinator); }

    // Runs what the event loop runs between frames; returns how long it took.
    double runEventLoop() const {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        return double(timer.nsecsElapsed()) / 1e6;
    }
};

// The snapshot a new selection's messages make, before the timeline applies it.
void BM_TimelineSnapshotBuild(benchmark::State &state) {
    const QList<ChatMessage> &messages = fixtureMessages();
    for (auto _ : state)
        benchmark::DoNotOptimize(TimelineSnapshot(messages, {}));
}
BENCHMARK(BM_TimelineSnapshotBuild)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(20)
    ->ComputeStatistics("p95", percentile95)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// A conversation selected again while the cache hands back the list it showed: its rows are
// taken back under a new revision.
void BM_TimelineSnapshotTakenBack(benchmark::State &state) {
    const QList<ChatMessage> &messages = fixtureMessages();
    const TimelineSnapshot built(messages, {});
    RecentTimelines recent;
    for (auto _ : state) {
        recent.keep(messages, {}, built);
        benchmark::DoNotOptimize(recent.take(messages, {}));
    }
}
BENCHMARK(BM_TimelineSnapshotTakenBack)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(20)
    ->ComputeStatistics("p95", percentile95)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_TimelineFirstDrawAfterApply(benchmark::State &state) {
    const TimelineSnapshot snapshot(fixtureMessages(), {});
    Timeline timeline;
    qint64 selection = 0;
    std::vector<double> draws;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        timeline.coordinator->apply(snapshot, ++selection, 1.0, timeline.model);
        timeline.table->layoutIfNeeded();
        timeline.table->viewport()->repaint();
        draws.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        timeline.runEventLoop();
        // The next conversation's snapshot starts from the top of another one.
        timeline.coordinator->apply(TimelineSnapshot(), ++selection, 1.0, timeline.model);
        timeline.runEventLoop();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(snapshot.rows().size());
    state.counters["p95_ms"] = percentile95(draws);
    state.counters["max_ms"] = *std::max_element(draws.begin(), draws.end());
}
BENCHMARK(BM_TimelineFirstDrawAfterApply)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_TimelineScrollPageByPage(benchmark::State &state) {
    const TimelineSnapshot snapshot(fixtureMessages(), {});
    Timeline timeline;
    timeline.coordinator->apply(snapshot, 1, 1.0, timeline.model);
    timeline.runEventLoop();
    NativeTimelineTableView &table = *timeline.table;

    std::vector<double> frames;
    std::vector<double> loops;
    qint64 residentAfterFirstPages = 0;
    // Moved the way the scroll bar moves it, so the timeline takes it as the reader's scrolling.
    const auto scrollAsReader = [&table](int y) { table.verticalScrollBar()->setSliderPosition(y); };
    for (auto _ : state) {
        scrollAsReader(0);
        timeline.runEventLoop();
        QElapsedTimer timer;
        // Every page is its own frame, down to the last, wherever the view was left between frames.
        for (int page = 1;; ++page) {
            loops.push_back(timeline.runEventLoop());
            const int pageHeight = table.visibleRect().height();
            const int bottom = std::max(0, table.documentSize().height() - pageHeight);
            const int target = std::min(page * pageHeight, bottom);
            timer.start();
            scrollAsReader(target);
            table.layoutIfNeeded();
            table.viewport()->repaint();
            frames.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (frames.size() == 20)
                residentAfterFirstPages = residentKilobytes();
            if (target >= bottom)
                break;
        }
    }
    state.counters["frames"] = double(frames.size());
    state.counters["p95_ms"] = percentile95(frames);
    state.counters["max_ms"] = *std::max_element(frames.begin(), frames.end());
    state.counters["loop_p95_ms"] = percentile95(loops);
    state.counters["loop_max_ms"] = *std::max_element(loops.begin(), loops.end());
    state.counters["cells"] = timeline.coordinator->createdHostingViews();
    state.counters["rss_scroll_kB"] = double(residentKilobytes() - residentAfterFirstPages);
}
BENCHMARK(BM_TimelineScrollPageByPage)->Iterations(1)->Unit(benchmark::kMillisecond);

// A send into the shown conversation: the model's snapshot takes the optimistic row in place while
// the timeline still holds the one it shows, then the timeline applies and draws the new one.
void BM_TimelineSendWhileShown(benchmark::State &state) {
    TimelineSnapshot snapshot(fixtureMessages(), {});
    Timeline timeline;
    timeline.coordinator->apply(snapshot, 1, 1.0, timeline.model);
    timeline.runEventLoop();
    ChatMessage sent = fixtureMessages().constLast();
    sent.threadID.reset();
    sent.isThreadReply = false;
    sent.isOwn = true;
    sent.delivery = ChatMessage::Delivery::sending;
    std::vector<double> sends;
    qint64 count = 0;
    for (auto _ : state) {
        sent.id = QStringLiteral("%1/messages/sent-%2").arg(sent.spaceID).arg(++count);
        sent.createdAt = sent.createdAt.addingSeconds(1);
        QElapsedTimer timer;
        timer.start();
        if (!snapshot.appendMessage(sent, {}))
            state.SkipWithError("the send was not appended in place");
        timeline.coordinator->apply(snapshot, 1, 1.0, timeline.model);
        timeline.table->layoutIfNeeded();
        timeline.table->viewport()->repaint();
        sends.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        timeline.runEventLoop();
        state.ResumeTiming();
    }
    state.counters["p95_ms"] = percentile95(sends);
    state.counters["max_ms"] = *std::max_element(sends.begin(), sends.end());
}
BENCHMARK(BM_TimelineSendWhileShown)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // Measured without a display server, the same on every machine.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return runBenchmarks<QApplication>(argc, argv);
}
