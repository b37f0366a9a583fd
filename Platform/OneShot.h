#pragma once

#include "Platform/AsyncResume.h"
#include "Platform/CancelToken.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvane {

// A continuation resumed exactly once: the bridge from a callback, a timer or another thread
// to one awaiting coroutine. The first resume() or fail() settles it; later calls do nothing
// and return false, so racing sources (a reply and a cancellation) need no coordination.
// Copies share one state, so every source can hold its own copy; all members are thread-safe.
//
// The awaiting coroutine always resumes from the event loop of the thread that awaited, even
// when the value was already there: a resume() made inside a destructor, a cancel() or on a
// worker thread never runs the awaiting code on its own stack, and resumptions keep the order
// in which they became possible.
//
// One coroutine may await it, once; a second await throws std::logic_error. A OneShot that is
// never settled leaves its awaiter suspended for good, so wait with a token where one exists.
template<class T>
class OneShot final {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    OneShot() : m_state(std::make_shared<State>()) {}

    bool resume(Stored value) const
        requires(!std::is_void_v<T>)
    {
        return settle(std::move(value));
    }
    bool resume() const
        requires(std::is_void_v<T>)
    {
        return settle(std::monostate{});
    }
    bool fail(std::exception_ptr error) const {
        if (!error)
            error = std::make_exception_ptr(std::logic_error("A OneShot was failed without an error."));
        return settle(std::move(error));
    }

    [[nodiscard]] bool isSettled() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->settled;
    }

    // Awaits the value; when `token` is cancelled first, fails this OneShot and throws
    // CancellationError at once. Also throws it when the token is cancelled after the value
    // came but before the awaiting coroutine ran again.
    [[nodiscard]] QCoro::Task<T> wait(CancelToken token) const { return waitOn(*this, std::move(token)); }

    auto operator co_await() const noexcept { return Awaiter{m_state}; }

private:
    struct State {
        std::mutex mutex;
        bool settled = false;
        bool awaited = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
        std::shared_ptr<detail::ResumeContext> context;
    };

    struct Awaiter {
        std::shared_ptr<State> state;

        bool await_ready() const noexcept { return false; }

        void await_suspend(std::coroutine_handle<> coroutine) const {
            std::shared_ptr<detail::ResumeContext> context = detail::resumeContextForCurrentThread();
            bool settled = false;
            {
                std::lock_guard lock(state->mutex);
                if (state->awaited)
                    throw std::logic_error("A OneShot can be awaited only once.");
                state->awaited = true;
                settled = state->settled;
                if (!settled) {
                    state->waiter = coroutine;
                    state->context = context;
                }
            }
            if (settled)
                detail::resumeLater(context, coroutine);
        }

        T await_resume() const {
            std::lock_guard lock(state->mutex);
            if (state->error)
                std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<T>)
                return std::move(*state->value);
        }
    };

    template<class Outcome>
    bool settle(Outcome outcome) const {
        std::coroutine_handle<> waiter;
        std::shared_ptr<detail::ResumeContext> context;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->settled)
                return false;
            m_state->settled = true;
            if constexpr (std::is_same_v<Outcome, std::exception_ptr>)
                m_state->error = std::move(outcome);
            else
                m_state->value.emplace(std::move(outcome));
            waiter = std::exchange(m_state->waiter, {});
            context = std::move(m_state->context);
        }
        if (waiter)
            detail::resumeLater(context, waiter);
        return true;
    }

    static QCoro::Task<T> waitOn(OneShot shot, CancelToken token) {
        CancelRegistration registration(token,
                                        [shot] { shot.fail(std::make_exception_ptr(CancellationError())); });
        if constexpr (std::is_void_v<T>) {
            co_await shot;
            token.throwIfCancelled();
        } else {
            T value = co_await shot;
            token.throwIfCancelled();
            co_return value;
        }
    }

    std::shared_ptr<State> m_state;
};

} // namespace orvane
