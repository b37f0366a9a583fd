// The conversation's message list as the window shows it (the messages view over the table
// timeline), on a conversation of 100,000 messages of the QA scale fixture: the first draw of a
// newly selected cached conversation (from the model's new snapshot to its last row painted),
// the QA benchmark's page scrolls, and a page of 100 older messages arriving above a reader whose
// place is kept. The thread pane on a thread of 2,000 replies: opening it (from the model's new
// thread to the pane drawn at its end) and paging up through it. Each reports p95 and worst times
// in milliseconds; 16 ms is one frame.
#include "App/AppModel/AppModel.h"
#include "App/Timeline/NativeTableTimelineCoordinator.h"
#include "App/Timeline/NativeTimelineTableView.h"
#include "App/Timeline/ThreadPane.h"
#include "App/Timeline/ThreadReplyTable.h"
#include "App/Timeline/TimelineMessagesView.h"

#include "BenchModelEnvironment.h"
#include "QAScaleMessages.h"
#include "QtBenchmarkMain.h"
#include "SingleRunStatistics.h"
#include "ThreadCPUTime.h"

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
constexpr qsizetype kOlderPage = 100;
constexpr qsizetype kThreadReplies = 2'000;

const QList<ChatMessage> &fixtureMessages() {
    return bench::qaScaleMessages(kMessageCount);
}

// A model in a folder of its own and the row services the views are given.
struct BenchModel {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    bench::NoUrlOpener urlOpener;
    AppModel model{bench::modelEnvironment(folder.path(), defaults, urlOpener)};

    MessageRowServices services() {
        MessageRowServices made;
        made.urlOpener = &urlOpener;
        return made;
    }
};

struct MessagesView : BenchModel {
    std::unique_ptr<TimelineMessagesView> view;

    MessagesView() {
        model.setMessages({fixtureMessages().first()});
        view = std::make_unique<TimelineMessagesView>(model, 0, services());
        view->resize(720, 900);
        view->show();
        QCoreApplication::processEvents();
    }
    NativeTableTimeline::Coordinator &coordinator() const { return view->coordinator(); }
    NativeTimelineTableView &table() const { return view->table(); }

    void select(qint64 revision, const TimelineSnapshot &snapshot) {
        model.setConversationSelectionRevision(revision);
        view->setSelectionRevision(revision);
        model.setTimeline(snapshot);
    }
    // Runs what the event loop runs until the row of `messageID` was painted (at most 50 turns).
    // As in the event loop, the work posted so far (queued calls, the scroll area showing its
    // bar for the new range) runs before the paint request, which is posted at low priority;
    // painting first would draw the rows once more when the bar then narrows the viewport.
    void runUntilDrawn(const QString &messageID) {
        bool drawn = false;
        const QMetaObject::Connection connection =
            QObject::connect(&coordinator(), &NativeTableTimeline::Coordinator::rowDrawn,
                             [&](const QString &id) { drawn = drawn || id == messageID; });
        for (int turn = 0; turn < 50 && !drawn; ++turn) {
            QCoreApplication::sendPostedEvents();
            if (drawn)
                break;
            table().layoutIfNeeded();
            table().viewport()->repaint();
            QCoreApplication::processEvents();
        }
        QObject::disconnect(connection);
    }
    void settle() const {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

// The newest messages of the fixture as one thread: the first is the root, the others its replies.
const QList<ChatMessage> &threadFixture() {
    static const QList<ChatMessage> thread = [] {
        QList<ChatMessage> messages = fixtureMessages().mid(kMessageCount - kThreadReplies - 1);
        for (qsizetype i = 0; i < messages.size(); ++i) {
            messages[i].threadID = messages.first().id + QStringLiteral("/thread");
            messages[i].isThreadReply = i > 0;
        }
        return messages;
    }();
    return thread;
}

struct ThreadPaneShown : BenchModel {
    std::unique_ptr<ThreadPane> pane;

    ThreadPaneShown() {
        pane = std::make_unique<ThreadPane>(model, services());
        pane->resize(380, 900);
        pane->show();
        QCoreApplication::processEvents();
    }
    QAbstractScrollArea &list() const { return pane->list(); }
    void open() {
        model.setThread(threadFixture().first());
        model.setThreadMessages(threadFixture().mid(1));
    }
    void close() {
        model.setThread(std::nullopt);
        model.setThreadMessages({});
    }
    // The pane's deferred work runs and the list draws.
    void draw() const {
        for (int i = 0; i < 2; ++i)
            QCoreApplication::processEvents();
        list().viewport()->repaint();
    }
    void settle() const {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

void reportMilliseconds(benchmark::State &state, const std::vector<double> &times) {
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    state.counters["median_ms"] = sorted[sorted.size() / 2];
    state.counters["p95_ms"] = percentile95(times);
    state.counters["max_ms"] = *std::max_element(times.begin(), times.end());
}

// Opens the snapshot's conversation once per iteration, from an empty one, timing each opening.
void measureFirstDraws(benchmark::State &state, MessagesView &shown, qint64 &revision) {
    const TimelineSnapshot snapshot(fixtureMessages(), {});
    const QString last = *snapshot.lastMessageID();
    std::vector<double> draws;
    std::vector<double> processorTimes;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const double processorStart = threadCPUSeconds();
        shown.select(++revision, snapshot);
        shown.runUntilDrawn(last);
        draws.push_back(double(timer.nsecsElapsed()) / 1e6);
        processorTimes.push_back((threadCPUSeconds() - processorStart) * 1e3);
        state.PauseTiming();
        shown.settle();
        shown.select(++revision, TimelineSnapshot());
        shown.settle();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(snapshot.rows().size());
    reportMilliseconds(state, draws);
    state.counters["cpu_p95_ms"] = percentile95(processorTimes);
}

// The first opening in the process also loads the fonts, which the app has done before a
// conversation can be opened.
void BM_ConversationFirstDraw(benchmark::State &state) {
    MessagesView shown;
    qint64 revision = 0;
    measureFirstDraws(state, shown, revision);
}
BENCHMARK(BM_ConversationFirstDraw)->Iterations(10)->Unit(benchmark::kMillisecond);

// As the app opens it: the window has shown another conversation's message, so the fonts are
// loaded, but the first opening still makes the cells for a whole screen.
void BM_ConversationFirstDrawAfterAnotherConversation(benchmark::State &state) {
    MessagesView shown;
    qint64 revision = 0;
    const TimelineSnapshot other(fixtureMessages().first(1), {});
    shown.select(++revision, other);
    shown.runUntilDrawn(*other.lastMessageID());
    shown.select(++revision, TimelineSnapshot());
    shown.settle();
    measureFirstDraws(state, shown, revision);
}
BENCHMARK(BM_ConversationFirstDrawAfterAnotherConversation)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_BenchmarkScrollSteps(benchmark::State &state) {
    MessagesView shown;
    shown.select(1, TimelineSnapshot(fixtureMessages(), {}));
    shown.settle();
    std::vector<double> steps;
    for (auto _ : state) {
        shown.coordinator().benchmarkScroll(true);
        shown.settle();
        for (int step = 0; step < 20; ++step) {
            QElapsedTimer timer;
            timer.start();
            shown.coordinator().benchmarkScroll(false);
            shown.table().layoutIfNeeded();
            shown.table().viewport()->repaint();
            steps.push_back(double(timer.nsecsElapsed()) / 1e6);
            shown.settle();
        }
    }
    reportMilliseconds(state, steps);
}
BENCHMARK(BM_BenchmarkScrollSteps)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_OlderPageAboveAnAnchoredReader(benchmark::State &state) {
    const TimelineSnapshot newer(fixtureMessages().mid(kOlderPage), {});
    const TimelineSnapshot all(fixtureMessages(), {});
    MessagesView shown;
    qint64 revision = 0;
    std::vector<double> prepends;
    for (auto _ : state) {
        state.PauseTiming();
        shown.select(++revision, newer);
        shown.settle();
        // The reader scrolls up a few pages.
        NativeTimelineTableView &table = shown.table();
        table.scrollToOffset(table.visibleRect().y() - 3 * table.visibleRect().height());
        shown.coordinator().userDidScroll();
        shown.settle();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        shown.model.setTimeline(all);
        table.layoutIfNeeded();
        table.viewport()->repaint();
        prepends.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    reportMilliseconds(state, prepends);
}
BENCHMARK(BM_OlderPageAboveAnAnchoredReader)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_ThreadOpen(benchmark::State &state) {
    threadFixture();
    ThreadPaneShown shown;
    std::vector<double> opens;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        shown.open();
        shown.draw();
        opens.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        shown.settle();
        shown.close();
        shown.settle();
        state.ResumeTiming();
    }
    state.counters["replies"] = double(kThreadReplies);
    reportMilliseconds(state, opens);
}
BENCHMARK(BM_ThreadOpen)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ThreadScrollSteps(benchmark::State &state) {
    threadFixture();
    ThreadPaneShown shown;
    shown.open();
    shown.settle();
    QScrollBar &bar = *shown.list().verticalScrollBar();
    std::vector<double> steps;
    for (auto _ : state) {
        bar.triggerAction(QAbstractSlider::SliderToMaximum);
        shown.settle();
        for (int step = 0; step < 20; ++step) {
            QElapsedTimer timer;
            timer.start();
            bar.triggerAction(QAbstractSlider::SliderPageStepSub);
            shown.draw();
            steps.push_back(double(timer.nsecsElapsed()) / 1e6);
            shown.settle();
        }
    }
    reportMilliseconds(state, steps);
}
BENCHMARK(BM_ThreadScrollSteps)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // Measured without a display server, the same on every machine.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return runBenchmarks<QApplication>(argc, argv);
}
