#pragma once

#include <QtGlobal>

namespace orvane {

// Background tasks (TaskHandle) whose body has not ended yet, cancelled ones included: a
// cancelled task lives on until its next await resumes, which is what a clean shutdown waits for.
// Main thread only.
[[nodiscard]] qsizetype runningBackgroundTasks();

} // namespace orvane
