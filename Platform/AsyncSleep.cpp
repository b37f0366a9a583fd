#include "Platform/AsyncSleep.h"

#include "Platform/OneShot.h"

namespace orvane {

QCoro::Task<void> sleepFor(double seconds, CancelToken token, Clock &clock) {
    return clock.sleep(seconds, std::move(token));
}

QCoro::Task<void> yieldOnce() {
    OneShot<void> now;
    now.resume();
    co_await now;
}

} // namespace orvane
