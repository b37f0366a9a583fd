#pragma once

#include "Platform/CancelToken.h"
#include "Platform/Timestamp.h"

#include <qcoro/qcorotask.h>

namespace orvane {

// Where code that waits or measures time gets its time: the system clock in the application,
// a VirtualClock in tests, so that 30-second polls and day-long leases run at once there.
class Clock {
public:
    virtual ~Clock() = default;

    // Seconds since an arbitrary start (boot, for the system clock). Never goes back, and
    // setting the wall clock does not move it: deadlines and intervals use this.
    [[nodiscard]] virtual double monotonicNow() const = 0;
    // Calendar time, which the user or the network may set back or forward.
    [[nodiscard]] virtual Timestamp wallNow() const = 0;
    // Waits `seconds` of monotonic time; zero, less or NaN still resumes through the event loop.
    // Throws CancellationError at once when `token` is cancelled before or during the wait, and
    // also when it was cancelled after the time came but before the sleeper ran again.
    virtual QCoro::Task<void> sleep(double seconds, CancelToken token) = 0;

    // The application's clock, alive for the whole process.
    [[nodiscard]] static Clock &system();

protected:
    Clock() = default;
    Clock(const Clock &) = default;
    Clock &operator=(const Clock &) = default;
};

} // namespace orvane
