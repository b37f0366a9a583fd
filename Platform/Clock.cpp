/*
 * Builds the shared clock on the first call and returns that same object afterwards.
 */
#include "Platform/Clock.h"

#include "Platform/SystemClock.h"

namespace orvane {

Clock &Clock::system() {
    static SystemClock clock;
    return clock;
}

} // namespace orvane
