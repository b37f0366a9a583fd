#pragma once

#include "Platform/CancelToken.h"
#include "Platform/OneShot.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvane {

// One run of a piece of work that several callers await, such as a token refresh that
// concurrent requests share. Every awaiter gets the same result, or the same exception, as a
// copy. An awaiter may wait with its own token and leave early: that throws CancellationError
// for it alone and does not stop the run, which only cancel() does.
//
// Copies share the run. Nothing cancels it when the copies are gone, so its body follows the
// rules of TaskHandle's: a QPointer to its owner, re-checked after every await. Main thread only.
template<class T>
class SharedTask final {
    static_assert(std::is_void_v<T> || std::is_copy_constructible_v<T>,
                  "every awaiter receives its own copy of the result");
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    using Body = std::function<QCoro::Task<T>(CancelToken)>;

    // Holds no run; wait() on it throws std::logic_error.
    SharedTask() = default;

    [[nodiscard]] static SharedTask start(Body body) {
        SharedTask task;
        task.m_state = std::make_shared<State>();
        drive(std::move(body), task.m_state);
        return task;
    }

    // The run's result. Throws CancellationError when `token` is cancelled first.
    [[nodiscard]] QCoro::Task<T> wait(CancelToken token = CancelToken::none()) const {
        return waitOn(m_state, std::move(token));
    }

    // Cancels the run itself, for every awaiter.
    void cancel() const {
        if (m_state)
            m_state->token.cancel();
    }

    [[nodiscard]] bool isRunning() const { return m_state && !m_state->finished; }
    [[nodiscard]] bool isFinished() const { return m_state && m_state->finished; }

private:
    struct State {
        CancelToken token;
        bool finished = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::uint64_t nextWaiterId = 0;
        std::map<std::uint64_t, OneShot<void>> waiters;
    };

    static QCoro::Task<void> drive(Body body, std::shared_ptr<State> state) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await body(state->token);
                state->value.emplace();
            } else {
                state->value.emplace(co_await body(state->token));
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->finished = true;
        for (auto &[id, waiter] : std::exchange(state->waiters, {}))
            waiter.resume();
    }

    static QCoro::Task<T> waitOn(std::shared_ptr<State> state, CancelToken token) {
        if (!state)
            throw std::logic_error("This SharedTask holds no run.");
        token.throwIfCancelled();
        if (!state->finished) {
            const std::uint64_t id = state->nextWaiterId++;
            OneShot<void> done;
            state->waiters.emplace(id, done);
            std::exception_ptr cancelled;
            try {
                co_await done.wait(token);
            } catch (...) {
                cancelled = std::current_exception();
            }
            state->waiters.erase(id);
            if (cancelled)
                std::rethrow_exception(cancelled);
        }
        if (state->error)
            std::rethrow_exception(state->error);
        // An explicit copy: QCoro 0.8's co_return moves from an lvalue it is given.
        if constexpr (!std::is_void_v<T>)
            co_return T(*state->value);
    }

    std::shared_ptr<State> m_state;
};

} // namespace orvane
