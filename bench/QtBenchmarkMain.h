#pragma once

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

namespace orvane::bench {

// Ends of the fixtures made by `sharedFixture`, run before the application object goes.
inline std::vector<std::function<void()>> &fixtureEnds() {
    static std::vector<std::function<void()>> ends;
    return ends;
}

// A fixture shared by a program's benchmarks, made on first use. It is destroyed while the
// application object still exists: Qt objects that outlive it crash the program's exit.
template<class Fixture>
Fixture &sharedFixture() {
    static Fixture *fixture = nullptr;
    if (!fixture) {
        fixture = new Fixture;
        fixtureEnds().push_back([] {
            delete fixture;
            fixture = nullptr;
        });
    }
    return *fixture;
}

// The application's log lines (one per relay batch, per alert decision…) would come by the hundred
// between the results; QT_LOGGING_RULES still turns them on for a run that wants them. So would the
// offscreen platform's notes on what it cannot do (size hints, masks, raising), once per window shown.
inline void quietApplicationLog() {
    QLoggingCategory::setFilterRules(QStringLiteral("com.tamsel.orvane*=false"));
    static const QtMessageHandler passOn = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (!message.startsWith(QLatin1String("This plugin does not support ")))
            passOn(type, context, message);
    });
}

} // namespace orvane::bench

// Runs the registered benchmarks with a Qt application object, since the code under test waits
// through Qt's event loop; widget benchmarks pass QApplication. `registerMore` adds benchmarks
// that need the application to exist.
template<class Application = QCoreApplication>
int runBenchmarks(int argc, char **argv, const std::function<void()> &registerMore = {}) {
    Application application(argc, argv);
    orvane::bench::quietApplicationLog();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (registerMore)
        registerMore();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto end = orvane::bench::fixtureEnds().rbegin(); end != orvane::bench::fixtureEnds().rend(); ++end)
        (*end)();
    orvane::bench::fixtureEnds().clear();
    return 0;
}
