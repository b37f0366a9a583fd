#pragma once

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <functional>

// Runs the registered benchmarks with a Qt application object, since the code under test waits
// through Qt's event loop. `registerMore` adds benchmarks that need the application to exist.
inline int runBenchmarks(int argc, char **argv, const std::function<void()> &registerMore = {}) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (registerMore)
        registerMore();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
