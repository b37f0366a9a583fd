#pragma once

#include <coroutine>

class QObject;

// The one way the async toolkit resumes a suspended coroutine: from the event loop of the
// thread that awaited, never on the stack of whoever delivered the result.
namespace orvane::detail {

// The object through which coroutines awaiting on the calling thread are resumed: the
// application object on the main thread, an object of the thread's own elsewhere. Only a
// thread running a Qt event loop for as long as its awaits last can await.
[[nodiscard]] QObject *resumeContextForCurrentThread();

// Resumes `coroutine` from `context`'s event loop. Safe from any thread.
void resumeLater(QObject *context, std::coroutine_handle<> coroutine);

// Work the event loop is still owed: resumptions posted but not yet run, and serial-executor
// jobs queued or running. The virtual clock only jumps ahead when there is none.
void beginActivity();
void endActivity();
[[nodiscard]] bool hasActivity();

} // namespace orvane::detail
