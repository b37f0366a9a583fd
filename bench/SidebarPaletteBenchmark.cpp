// The sidebar and the command palette over the 100,000-conversation QA scale fixture: the
// sidebar's rows rebuilt and diffed into its list for a selection change and for a list change,
// the palette opened (every row listed) and filtered key by key, each up to the list drawn again,
// the hidden palette's refresh after a list change and the longest stall of its first one, and the
// ranking of each of those queries on its own; and an edit that copies the list.
// Each should stay inside a 60 Hz frame (16 ms) at the 95th percentile.
#include "App/AppModel/AppModel.h"
#include "App/Operations/ModelOperations.h"
#include "App/Palette/CommandPalette.h"
#include "App/Palette/PaletteTitleIndex.h"
#include "App/Sidebar/SidebarView.h"
#include "App/Widgets/RowListView.h"
#include "Demo/QAScaleFixture.h"
#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"

#include "BenchModelEnvironment.h"
#include "EventLoopWait.h"
#include "QAScaleConversations.h"
#include "QtBenchmarkMain.h"
#include "SingleRunStatistics.h"
#include "StallWatch.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

constexpr qint64 kConversationCount = 100'000;
constexpr int kRepetitions = 40;
// Each repetition runs once; the alternating change is kept across repetitions in statics.

struct Bench {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath("settings.json")};
    bench::NoUrlOpener urlOpener;
    AppModel model{bench::modelEnvironment(folder.path(), defaults, urlOpener)};
    QList<Conversation> listA = bench::qaScaleConversations(kConversationCount);
    QList<Conversation> listB;
    std::unique_ptr<SidebarView> sidebar;
    std::unique_ptr<CommandPalette> palette;

    Bench() {
        // A change far down the list: the last conversation's unread mark flips, moving it
        // between sections.
        listB = listA;
        listB.last().unread = !listB.last().unread;
        model.setConversations(listA);
        model.setSelectedID(listA.first().id);
        ModelOperations operations;
        sidebar = std::make_unique<SidebarView>(model, operations, urlOpener, std::function<void()>{});
        sidebar->resize(224, 800);
        sidebar->show();
        palette = std::make_unique<CommandPalette>(model, operations, Clock::system());
        palette->show();
        QCoreApplication::processEvents();
    }
};

Bench &shared() {
    return bench::sharedFixture<Bench>();
}

void BM_SidebarSelectionChange(benchmark::State &state) {
    Bench &bench = shared();
    static bool far = true;
    for (auto _ : state) {
        bench.model.setSelectedID(far ? bench.listA.at(kConversationCount / 2).id : bench.listA.first().id);
        bench.sidebar->rebuildNow();
        bench.sidebar->list()->viewport()->repaint();
        far = !far;
    }
}

void BM_SidebarListChange(benchmark::State &state) {
    Bench &bench = shared();
    static bool useB = true;
    for (auto _ : state) {
        bench.model.setConversations(useB ? bench.listB : bench.listA);
        bench.sidebar->rebuildNow();
        bench.sidebar->list()->viewport()->repaint();
        useB = !useB;
    }
}

// Opening lists every conversation; the palette was hidden after a list change, so its titles
// are taken afresh as well.
void BM_PaletteOpen(benchmark::State &state) {
    Bench &bench = shared();
    static bool useB = true;
    for (auto _ : state) {
        state.PauseTiming();
        bench.model.setPalette(false);
        bench.model.setConversations(useB ? bench.listB : bench.listA);
        useB = !useB;
        state.ResumeTiming();
        bench.model.setPalette(true);
        bench.palette->repaint();
    }
}

// What the hidden palette's refresh after a list change costs the main thread, as the refresh a
// quarter of a second later finds it: the conversation `from` places down the list moves to the
// top (a new message; the first one stays where it is).
void BM_PaletteStaleRefresh(benchmark::State &state, qsizetype from) {
    Bench &bench = shared();
    bench.model.setPalette(false);
    static bool moved = true;
    QList<Conversation> movedList = bench.listA;
    Timestamp newest = movedList.first().lastActivity;
    for (const Conversation &conversation : std::as_const(movedList))
        newest = std::max(newest, conversation.lastActivity);
    movedList[from].lastActivity = newest.addingSeconds(1);
    movedList.move(from, 0);
    for (auto _ : state) {
        state.PauseTiming();
        bench.model.setConversations(moved ? movedList : bench.listA);
        QCoreApplication::processEvents();
        moved = !moved;
        state.ResumeTiming();
        bench.palette->refreshMatches(true);
    }
}

// A hidden palette made over an empty list, as at start-up, and the model's first list: no
// index lends it anything.
struct FirstListBench {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath("settings.json")};
    bench::NoUrlOpener urlOpener;
    AppModel model{bench::modelEnvironment(folder.path(), defaults, urlOpener)};
    QList<Conversation> list = shared().listA;
    std::unique_ptr<CommandPalette> palette;
};

// The main thread's longest stall from the first list to the hidden palette's refresh, the
// quarter of a second's wait included: the bench's time.
void BM_PaletteFirstListStall(benchmark::State &state) {
    FirstListBench &bench = bench::sharedFixture<FirstListBench>();
    double longestCpu = 0;
    for (auto _ : state) {
        bench.palette.reset();
        bench.model.setConversations({});
        bench.palette = std::make_unique<CommandPalette>(bench.model, ModelOperations{}, Clock::system());
        QCoreApplication::processEvents();
        bench.model.setConversations(bench.list);
        const StallWatch watch(1);
        if (!bench::runEventsUntil([&] { return !bench.palette->matchesStale(); })) {
            state.SkipWithError("the hidden palette never refreshed");
            return;
        }
        state.SetIterationTime(watch.longestMilliseconds() / 1e3);
        longestCpu = watch.longestCpuMilliseconds();
    }
    state.counters["longest_stall_cpu_ms"] = longestCpu;
}

// One conversation edited while something besides the model and its views holds the list, as a
// hidden palette's index being made on the pool does: the edit copies the list.
void BM_EditHeldList(benchmark::State &state) {
    FirstListBench &bench = bench::sharedFixture<FirstListBench>();
    for (auto _ : state) {
        state.PauseTiming();
        bench.model.setConversations(bench.list);
        QCoreApplication::processEvents();
        const QList<Conversation> held = bench.model.conversations();
        state.ResumeTiming();
        bench.model.editConversation(1, [](Conversation &edited) { edited.unread = !edited.unread; });
    }
}

// One keystroke: the query grows from the word's first `length` - 1 letters to `length`.
void BM_PaletteKeystroke(benchmark::State &state, const QString &word, qsizetype length) {
    Bench &bench = shared();
    bench.model.setPalette(true);
    for (auto _ : state) {
        state.PauseTiming();
        bench.palette->queryChanged(word.left(length - 1));
        state.ResumeTiming();
        bench.palette->queryChanged(word.left(length));
        bench.palette->repaint();
    }
}

// The ranking alone over the same titles, in processor time of every thread: what a keystroke
// costs the machine, however busy it is.
void BM_PaletteRank(benchmark::State &state, const QString &query) {
    static const PaletteTitleIndex index(shared().listA);
    for (auto _ : state)
        benchmark::DoNotOptimize(index.rank(query));
}

} // namespace

int main(int argc, char **argv) {
    return runBenchmarks<QApplication>(argc, argv, [] {
        timeSingleRuns(benchmark::RegisterBenchmark("sidebar/selectionChange100k", BM_SidebarSelectionChange),
                       kRepetitions);
        timeSingleRuns(benchmark::RegisterBenchmark("sidebar/listChange100k", BM_SidebarListChange), kRepetitions);
        timeSingleRuns(benchmark::RegisterBenchmark("palette/open100k", BM_PaletteOpen), kRepetitions);
        for (const qsizetype from : {qsizetype(0), qsizetype(100), qsizetype(kConversationCount - 1)})
            timeSingleRuns(benchmark::RegisterBenchmark(("palette/staleRefresh100k/moved" + std::to_string(from)).c_str(),
                                                        BM_PaletteStaleRefresh, from),
                           kRepetitions);
        timeSingleRunsManually(benchmark::RegisterBenchmark("palette/staleRefresh100k/firstList",
                                                            BM_PaletteFirstListStall),
                               kRepetitions);
        timeSingleRuns(benchmark::RegisterBenchmark("palette/editHeldList100k", BM_EditHeldList), kRepetitions);
        // Two short words, then what the QA scale run types key by key to reach a small and the
        // largest conversation.
        for (const QString &word : {QStringLiteral("pro"), QStringLiteral("des"),
                                    QStringLiteral("Synthetic conversation 00009"), QStringLiteral("Design studio")}) {
            for (qsizetype length = 1; length <= word.size(); ++length) {
                const std::string name = "palette/filterKey100k/" + word.left(length).toStdString();
                timeSingleRuns(benchmark::RegisterBenchmark(name.c_str(), BM_PaletteKeystroke, word, length), kRepetitions);
                const std::string rankName = "palette/rank100k/" + word.left(length).toStdString();
                singleRuns(benchmark::RegisterBenchmark(rankName.c_str(), BM_PaletteRank, word.left(length))
                               ->MeasureProcessCPUTime(),
                           kRepetitions);
            }
        }
    });
}
