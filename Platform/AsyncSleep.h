#pragma once

#include "Platform/CancelToken.h"
#include "Platform/Clock.h"

#include <qcoro/qcorotask.h>

namespace orvane {

// Waits `seconds` on `clock`. Wakes at once and throws CancellationError when `token` is
// cancelled during the wait, and throws without waiting when it already is.
QCoro::Task<void> sleepFor(double seconds, CancelToken token, Clock &clock = Clock::system());

// Lets the work already queued on the event loop run, then resumes from the event loop.
QCoro::Task<void> yieldOnce();

// Lets the work already queued run, then what it queued at low priority, a window's repaint
// request among it, then resumes from the event loop. Queued work comes before a repaint request
// however late it was queued, so work that would delay a frame waits here for it.
QCoro::Task<void> yieldBehindRepaint();

} // namespace orvane
