#pragma once

#include "App/QABenchmark/QABenchmarkViewDrivers.h"

#include <qcoro/qcorotask.h>

namespace orvane {

class AppModel;

// The main window's start-up: the model's start, then, in a benchmark run, a short pause and the
// QA interaction benchmark over the running app's views. The app keeps running afterwards.
QCoro::Task<void> startThenBenchmark(AppModel &model, QCoro::Task<void> start, SettingsViewFactory settingsView);

} // namespace orvane
