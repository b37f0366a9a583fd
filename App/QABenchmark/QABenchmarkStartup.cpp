#include "App/QABenchmark/QABenchmarkStartup.h"

#include "App/AppModel/AppModel.h"
#include "App/AppModel/Metrics/QAInteractionBenchmark.h"
#include "App/QABenchmark/QABenchmarkViewDrivers.h"

namespace orvane {

QCoro::Task<void> startThenBenchmark(AppModel &model, QCoro::Task<void> start, SettingsViewFactory settingsView) {
    // Made before the first wait: from then on the model may go at any time.
    const QAInteractionBenchmark::Context context = QAInteractionBenchmark::Context::current(model);
    co_await start;
    if (context.token.isCancelled() || !QAInteractionBenchmark::isEnabled())
        co_return;
    if (!co_await QAInteractionBenchmark::pause(QAInteractionBenchmark::kSettlePause, *context.clock, context.token))
        co_return;
    QABenchmarkViewDrivers views(std::move(settingsView));
    (void)co_await QAInteractionBenchmark::run(model, views, context);
}

} // namespace orvane
