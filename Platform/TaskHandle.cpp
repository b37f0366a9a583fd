/*
 * Runs a coroutine detached and keeps a way to cancel it. start() shares one State between the
 * handle and run(). cancel(), also called on destruction and move assignment, only signals the
 * token; the body ends when it reacts to that.
 */
#include "Platform/TaskHandle.h"

#include "Platform/RunningTasks.h"

#include <QDebug>

#include <exception>
#include <utility>

namespace orvane {

namespace {
// Not atomic, so tasks must start and end on one thread.
qsizetype running = 0;
} // namespace

struct TaskHandle::State {
    CancelToken token;
    bool finished = false;
};

TaskHandle TaskHandle::start(Body body) {
    TaskHandle handle;
    handle.m_state = std::make_shared<State>();
    // The returned Task is dropped on purpose: the coroutine runs detached, and `run` holds
    // the body and the state for as long as it does.
    run(std::move(body), handle.m_state);
    return handle;
}

QCoro::Task<void> TaskHandle::run(Body body, std::shared_ptr<State> state) {
    ++running;
    try {
        co_await body(state->token);
    } catch (const CancellationError &) {
    } catch (const std::exception &error) {
        qWarning() << "A background task ended with an error:" << error.what();
    } catch (...) {
        qWarning() << "A background task ended with an unknown error.";
    }
    state->finished = true;
    --running;
}

qsizetype runningBackgroundTasks() {
    return running;
}

TaskHandle::~TaskHandle() {
    cancel();
}

TaskHandle &TaskHandle::operator=(TaskHandle &&other) noexcept {
    // Without this check, self-assignment would cancel the handle's own run.
    if (this != &other) {
        cancel();
        m_state = std::move(other.m_state);
    }
    return *this;
}

void TaskHandle::cancel() const {
    if (m_state)
        m_state->token.cancel();
}

void TaskHandle::detach() {
    // run() holds its own reference, so the task goes on, while this handle reports finished and
    // can no longer cancel it.
    m_state.reset();
}

CancelToken TaskHandle::token() const {
    if (m_state)
        return m_state->token;
    // Agrees with isFinished(): a handle without a run counts as ended.
    CancelToken cancelled;
    cancelled.cancel();
    return cancelled;
}

bool TaskHandle::isFinished() const {
    return !m_state || m_state->finished;
}

} // namespace orvane
