#pragma once

#include "Platform/BootClock.h"
#include "Platform/Clock.h"

namespace orvane {

// The machine's clocks: the steady clock (time since boot, not counting suspend), the boot
// clock (counting it) and the system's calendar time. Sleeps run on a QTimer, or a timer file's
// notifier, of the calling thread, which needs an event loop. Stateless, so usable from any thread.
class SystemClock final : public Clock, public BootClock {
public:
    [[nodiscard]] double monotonicNow() const override;
    [[nodiscard]] Timestamp wallNow() const override;
    QCoro::Task<void> sleep(double seconds, CancelToken token) override;
    // CLOCK_BOOTTIME, and waits on a timer of that clock, which the kernel fires at resume when
    // its time came during a suspend.
    [[nodiscard]] double bootNow() const override;
    QCoro::Task<void> sleepCountingSuspend(double seconds, CancelToken token) override;
};

} // namespace orvane
