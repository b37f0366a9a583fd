#pragma once

#include "Platform/Clock.h"

namespace orvane {

// The machine's clocks: the steady clock (time since boot, not counting suspend) and the
// system's calendar time. Sleeps run on a QTimer of the calling thread, which needs an event
// loop. Stateless, so usable from any thread.
class SystemClock final : public Clock {
public:
    [[nodiscard]] double monotonicNow() const override;
    [[nodiscard]] Timestamp wallNow() const override;
    QCoro::Task<void> sleep(double seconds, CancelToken token) override;
};

} // namespace orvane
