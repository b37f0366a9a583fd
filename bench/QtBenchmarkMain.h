#pragma once

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <functional>

// Runs the registered benchmarks with a Qt application object, since the code under test waits
// through Qt's event loop; widget benchmarks pass QApplication. `registerMore` adds benchmarks
// that need the application to exist.
template<class Application = QCoreApplication>
int runBenchmarks(int argc, char **argv, const std::function<void()> &registerMore = {}) {
    Application application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (registerMore)
        registerMore();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
