#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

// Times every run of a benchmark on its own, `repetitions` times, in wall-clock milliseconds; the
// report keeps only the aggregates, the median and 95th percentile of single runs among them.
inline double percentile95(const std::vector<double> &values) {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted.at(std::size_t(0.95 * double(sorted.size() - 1) + 0.5));
}

inline benchmark::internal::Benchmark *singleRuns(benchmark::internal::Benchmark *benchmark, int repetitions) {
    return benchmark->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->ComputeStatistics("p95", percentile95)
        ->ReportAggregatesOnly(true);
}

inline benchmark::internal::Benchmark *timeSingleRuns(benchmark::internal::Benchmark *benchmark, int repetitions) {
    return singleRuns(benchmark->UseRealTime(), repetitions);
}

// The same, for a run that times only a part of itself with State::SetIterationTime.
inline benchmark::internal::Benchmark *timeSingleRunsManually(benchmark::internal::Benchmark *benchmark,
                                                              int repetitions) {
    return singleRuns(benchmark->UseManualTime(), repetitions);
}
