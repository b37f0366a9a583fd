#pragma once

#include <coroutine>
#include <memory>

// The one way the async toolkit resumes a suspended coroutine: from the event loop of the
// thread that awaited, never on the stack of whoever delivered the result.
namespace orvane::detail {

// Where coroutines awaiting on one thread are resumed: the application object on the main
// thread, an object of the thread's own elsewhere. It closes when that object goes (the
// application quitting, the thread ending); a result arriving after that resumes nothing, as
// nothing is left to run the awaiting code.
class ResumeContext;

// The context of the calling thread. Only a thread running a Qt event loop for as long as its
// awaits last can await.
[[nodiscard]] std::shared_ptr<ResumeContext> resumeContextForCurrentThread();

// Resumes `coroutine` from `context`'s event loop, or not at all once it has closed. Safe from
// any thread.
void resumeLater(const std::shared_ptr<ResumeContext> &context, std::coroutine_handle<> coroutine);

// Work the event loop is still owed: resumptions posted but not yet run, and serial-executor
// jobs queued or running. The virtual clock only jumps ahead when there is none.
void beginActivity();
void endActivity();
[[nodiscard]] bool hasActivity();

} // namespace orvane::detail
