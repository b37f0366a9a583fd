#pragma once

#include <QCoreApplication>

#include <functional>
#include <memory>

namespace orvane {

// Runs every registered test with the Qt application object that `makeApplication` makes (so event
// loops, timers and sockets work), then lets cancelled tasks and helper threads end before the
// sanitizer's leak check. Returns the process's exit status.
int runTestsInApplication(int argc, char **argv,
                          const std::function<std::unique_ptr<QCoreApplication>(int &, char **)> &makeApplication);

} // namespace orvane
