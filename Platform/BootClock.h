#pragma once

#include "Platform/CancelToken.h"

#include <qcoro/qcorotask.h>

namespace orvane {

// Time that keeps counting while the machine is suspended, and waits on it: a wait whose end came
// during a suspend ends as the machine resumes, and setting the wall clock moves neither. The
// system's is CLOCK_BOOTTIME; tests use a VirtualClock, which is one too.
class BootClock {
public:
    virtual ~BootClock() = default;

    // Seconds since boot, the time spent suspended included. Never goes back.
    [[nodiscard]] virtual double bootNow() const = 0;
    // Waits `seconds` of boot time; zero, less or NaN still resumes through the event loop.
    // Cancellation as for Clock::sleep().
    virtual QCoro::Task<void> sleepCountingSuspend(double seconds, CancelToken token) = 0;

    // The machine's, alive for the whole process.
    [[nodiscard]] static BootClock &system();

protected:
    BootClock() = default;
    BootClock(const BootClock &) = default;
    BootClock &operator=(const BootClock &) = default;
};

} // namespace orvane
