// One start/finish pair of an interaction measurement, as views and the model make them around
// every user action. Built twice: without the QA metrics, where timing is off (it must cost nothing
// and allocate nothing) or on through the local statistics; and, as the QA build of the benchmark,
// with "--qa-e2e" and a metrics file, where every pair also hands one line to the writer's thread.
// Reports the allocations of one pair (allocations_per_pair).
#include "App/AppModel/Metrics/InteractionMetrics.h"
#include "App/AppModel/Metrics/LocalInteractionStats.h"

#include "QtBenchmarkMain.h"
#include "SingleRunStatistics.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

std::atomic<long long> allocations{0};

} // namespace

void *operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void *memory) noexcept {
    std::free(memory);
}

void operator delete(void *memory, std::size_t) noexcept {
    std::free(memory);
}

using namespace orvane;

namespace {

// Cancelled saves of the local statistics end through the event loop; let them, untimed.
void drainEvents(benchmark::State &state) {
    state.PauseTiming();
    QCoreApplication::processEvents();
    state.ResumeTiming();
}

void measurePairs(benchmark::State &state) {
    const QString name = QStringLiteral("palette_open");
    long long pairs = 0;
    const long long before = allocations.load();
    for (auto _ : state) {
        if (const std::optional<quint64> ticket = InteractionMetrics::start(name))
            InteractionMetrics::finish(name, *ticket);
        if (++pairs % 4096 == 0)
            drainEvents(state);
    }
    state.counters["allocations_per_pair"] = double(allocations.load() - before) / double(pairs);
}

#ifndef ORVANE_BENCH_QA_METRICS
void BM_PairWithTimingOff(benchmark::State &state) {
    LocalInteractionStats::shared().setEnabled(false);
    measurePairs(state);
}
BENCHMARK(BM_PairWithTimingOff)->Repetitions(20)->ComputeStatistics("p95", percentile95)->ReportAggregatesOnly(true);

void BM_PairWithLocalStatistics(benchmark::State &state) {
    LocalInteractionStats::shared().setEnabled(true);
    measurePairs(state);
    LocalInteractionStats::shared().setEnabled(false);
}
BENCHMARK(BM_PairWithLocalStatistics)->Repetitions(20)->ComputeStatistics("p95", percentile95)->ReportAggregatesOnly(true);
#else
void BM_PairWithQAMetricsFile(benchmark::State &state) {
    if (!InteractionMetrics::isQAMetricsEnabled() || !InteractionMetrics::metricsPath()) {
        state.SkipWithError("the QA metrics are not on");
        return;
    }
    measurePairs(state);
}
BENCHMARK(BM_PairWithQAMetricsFile)->Repetitions(20)->ComputeStatistics("p95", percentile95)->ReportAggregatesOnly(true);
#endif

} // namespace

int main(int argc, char **argv) {
    // The statistics' switch and aggregates, and the metrics file, stay in a folder of the run's own.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    // The application sees the QA switch; the benchmark library sees only its own flags.
    std::vector<char *> applicationArguments(argv, argv + argc);
#ifdef ORVANE_BENCH_QA_METRICS
    qputenv("ORVANE_METRICS_PATH", home.filePath(QStringLiteral("metrics.jsonl")).toUtf8());
    char qaSwitch[] = "--qa-e2e";
    applicationArguments.push_back(qaSwitch);
#endif
    int applicationCount = int(applicationArguments.size());
    applicationArguments.push_back(nullptr);
    QCoreApplication application(applicationCount, applicationArguments.data());
    bench::quietApplicationLog();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
