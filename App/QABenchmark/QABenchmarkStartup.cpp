#include "App/QABenchmark/QABenchmarkStartup.h"

#include "App/AppModel/Metrics/QAInteractionBenchmark.h"
#include "App/QABenchmark/QABenchmarkViewDrivers.h"
#include "Platform/Clock.h"

namespace orvane {

QCoro::Task<void> startThenBenchmark(AppModel &model, QCoro::Task<void> start, SettingsViewFactory settingsView) {
    co_await start;
    if (!QAInteractionBenchmark::isEnabled())
        co_return;
    co_await Clock::system().sleep(QAInteractionBenchmark::kSettlePause, CancelToken::none());
    QABenchmarkViewDrivers views(std::move(settingsView));
    (void)co_await QAInteractionBenchmark::run(model, views);
}

} // namespace orvane
