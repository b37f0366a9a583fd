#pragma once

#include "Platform/CancelToken.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace orvane {

// Owns a background task started with a fresh CancelToken. Destroying the handle or assigning
// another task to it cancels the task it held, so requests die with their issuer: an owner
// keeps its tasks as TaskHandle members.
//
// Cancelling only asks. The task runs on until its next await, which throws CancellationError,
// and by then the owner may be gone. The body must therefore not touch its owner once the
// token is cancelled: capture a QPointer to the owner, never a bare `this`, and re-check it
// after every co_await.
//
// What QCoro 0.8 does with the task underneath: a QCoro::Task starts at once and runs inside
// the call up to its first suspension. Destroying the Task object does not stop the coroutine;
// it detaches it, and the frame frees itself when the coroutine reaches its final suspend. An
// exception escaping a detached coroutine is stored in that frame and lost with it. So the
// handle keeps `body` alive for as long as its coroutine runs, and logs an escaping error
// other than CancellationError rather than losing it unseen. (Also of QCoro 0.8: `co_return x;`
// with an lvalue `x` moves from it; return a copy where `x` must stay.)
//
// Main thread only.
class TaskHandle final {
public:
    using Body = std::function<QCoro::Task<void>(CancelToken)>;

    // Holds no task: finished, and its token is already cancelled.
    TaskHandle() = default;
    [[nodiscard]] static TaskHandle start(Body body);

    ~TaskHandle();
    TaskHandle(TaskHandle &&other) noexcept = default;
    TaskHandle &operator=(TaskHandle &&other) noexcept;
    TaskHandle(const TaskHandle &) = delete;
    TaskHandle &operator=(const TaskHandle &) = delete;

    void cancel() const;
    // Lets go of the task without cancelling it: it runs to its end on its own, and the handle
    // holds no task from then on. For a task that may still be running the caller itself.
    void detach();
    [[nodiscard]] CancelToken token() const;
    // True once the body has returned or thrown, and for a handle that holds no task.
    [[nodiscard]] bool isFinished() const;

private:
    struct State;
    static QCoro::Task<void> run(Body body, std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

} // namespace orvane
