#pragma once

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace orvane {

// Thrown by runTask() when the task is stuck, so the test stops at the step that hung.
class TestWaitTimeout : public std::runtime_error {
public:
    TestWaitTimeout() : std::runtime_error("The awaited task did not finish.") {}
};

namespace detail {

// Runs the event loop until `condition` holds, checking it each time the loop is about to wait.
// Gives up after a generous bound that only a stuck test reaches; returns whether it held.
bool spinEventLoopUntil(const std::function<bool()> &condition);

template<class T>
struct TaskOutcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

template<>
struct TaskOutcome<void> {
    bool done = false;
    std::exception_ptr error;
};

// Shared ownership of the outcome: a stuck task may still finish after the test gave up.
template<class T>
QCoro::Task<> settle(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome) {
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            outcome->value.emplace(co_await task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

} // namespace detail

// Runs the event loop until `task` finishes; returns its value or rethrows its exception. A task
// that does not finish within 60 s fails the test and throws TestWaitTimeout: a safety net for
// hangs, never a timing assertion.
template<class T>
T runTask(QCoro::Task<T> task) {
    auto outcome = std::make_shared<detail::TaskOutcome<T>>();
    detail::settle(std::move(task), outcome);
    if (!detail::spinEventLoopUntil([&outcome] { return outcome->done; })) {
        ADD_FAILURE() << "The awaited task did not finish.";
        throw TestWaitTimeout();
    }
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

// Runs `task` expecting it to fail with `Error` and returns that error. Success fails the test;
// an error of another type propagates.
template<class Error, class T>
Error runTaskExpecting(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const Error &error) {
        return error;
    }
    ADD_FAILURE() << "The task succeeded where it should have failed.";
    throw std::runtime_error("The task succeeded where it should have failed.");
}

// Runs the event loop until `condition` holds and returns true; after 60 s fails the test and
// returns false, so `ASSERT_TRUE(waitUntil(...))` stops a stuck test.
bool waitUntil(std::function<bool()> condition);

// Lets the event loop run a few rounds, for checking that something does NOT happen by itself.
void runPendingEvents(int rounds = 5);

// A task started now and looked at later: whether it has finished, and its outcome.
template<class T>
class Started {
public:
    explicit Started(QCoro::Task<T> task) : m_outcome(std::make_shared<detail::TaskOutcome<T>>()) {
        detail::settle(std::move(task), m_outcome);
    }

    [[nodiscard]] bool done() const { return m_outcome->done; }
    // Waits for the end; returns the value or rethrows the error.
    T result() {
        if (!waitUntil([outcome = m_outcome] { return outcome->done; }))
            throw TestWaitTimeout();
        if (m_outcome->error)
            std::rethrow_exception(m_outcome->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_outcome->value);
    }
    // Waits for the end and returns the error of type `Error`; fails the test otherwise.
    template<class Error>
    std::optional<Error> error() {
        try {
            result();
        } catch (const Error &error) {
            return error;
        }
        ADD_FAILURE() << "The task did not fail as expected.";
        return std::nullopt;
    }

private:
    std::shared_ptr<detail::TaskOutcome<T>> m_outcome;
};

// A barrier the test controls: fakes hold a call at `co_await gate.wait()` (or `whenOpen`) and
// the test releases every held call with open(). Once open, the gate lets everything through.
// Copies share one gate. Held calls resume from the event loop, never inside open().
class Gate final {
    struct State {
        bool open = false;
        std::vector<std::function<void()>> waiters;
    };

public:
    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        [[nodiscard]] bool await_ready() const noexcept { return m_state->open; }
        void await_suspend(std::coroutine_handle<> handle) const {
            m_state->waiters.push_back([handle] { handle.resume(); });
        }
        void await_resume() const noexcept {}

    private:
        std::shared_ptr<State> m_state;
    };

    Gate() : m_state(std::make_shared<State>()) {}

    [[nodiscard]] Awaiter wait() const { return Awaiter(m_state); }
    // Runs `callback` from the event loop once the gate is open; for fakes that are no coroutines.
    void whenOpen(std::function<void()> callback) const;
    void open() const;

    [[nodiscard]] bool isOpen() const { return m_state->open; }
    // Calls held at this gate right now.
    [[nodiscard]] int waitingCount() const { return static_cast<int>(m_state->waiters.size()); }

private:
    std::shared_ptr<State> m_state;
};

} // namespace orvane
