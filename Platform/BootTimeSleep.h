#pragma once

#include "Platform/CancelToken.h"

#include <qcoro/qcorotask.h>

namespace orvane::boottime {

// Seconds on CLOCK_BOOTTIME: since boot, the time spent suspended included.
[[nodiscard]] double now();

// Waits until CLOCK_BOOTTIME reaches `deadline`, on a timer file the event loop watches. The
// kernel fires such a timer as the machine resumes when its time came during a suspend, so a
// wait never outlasts its deadline by the length of a suspend. A deadline already past still
// resumes through the event loop. Throws CancellationError as Clock::sleep() does, and
// std::system_error when no timer file can be made.
QCoro::Task<void> sleepUntil(double deadline, CancelToken token);

} // namespace orvane::boottime
