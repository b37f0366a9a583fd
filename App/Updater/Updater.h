#pragma once

#include "Chat/SendIntent.h"

#include <QList>

#include <functional>

namespace orvane {

// The application's self-update. This build cannot update itself yet: schedule() starts nothing
// and there is no check to run. What the shell hands it, the idle test, is kept for the check.
class Updater final {
public:
    // The process's updater.
    [[nodiscard]] static Updater &shared();

    // Whether no send would be cut off by installing now; consulted before an install.
    std::function<bool()> isIdle = [] { return true; };

    // Starts the first check and the weekly timer when this build can update itself; it cannot,
    // so nothing starts, however often it is called.
    void schedule() {}

    // False while a send is in flight or some pending send is still being prepared, uploaded or
    // posted; failed and ambiguous ones do not hold an update back.
    [[nodiscard]] static bool sendsAreIdle(bool inFlightSends, const QList<SendIntent> &pendingOperations);
};

} // namespace orvane
