#pragma once

#include "Platform/AsyncSleep.h"
#include "Platform/CancelToken.h"
#include "Platform/OneShot.h"

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvane {

// Work items run side by side, at most `maxConcurrent` at once; the others wait for a free
// slot in the order they were spawned. next() hands out results in the order the items finish.
//
// Items start from the event loop, never inside spawn(). They all share the group's token,
// which cancelAll(), the parent token and the group's destruction cancel. A cancelled group
// starts nothing more: items still waiting for a slot are dropped, and so are later spawns;
// items already running finish as they will, and next() still hands out what they end with
// (often CancellationError).
//
// Main thread only.
template<class T>
class TaskGroup final {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    using Outcome = std::variant<Stored, std::exception_ptr>;

public:
    using Work = std::function<QCoro::Task<T>(CancelToken)>;
    // An optional result, or for a group of void items whether one finished.
    using NextResult = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

    static constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

    explicit TaskGroup(std::size_t maxConcurrent = kUnlimited, CancelToken parent = CancelToken::none())
        : m_state(std::make_shared<State>(std::max<std::size_t>(maxConcurrent, 1), parent.child())) {}

    ~TaskGroup() { cancelAll(); }

    TaskGroup(const TaskGroup &) = delete;
    TaskGroup &operator=(const TaskGroup &) = delete;

    void spawn(Work work) {
        if (m_state->token.isCancelled())
            return;
        m_state->waiting.push_back(std::move(work));
        startWaiting(m_state);
    }

    // The next finished item's result, rethrowing the exception it ended with; empty once no
    // item is running, waiting or unread. One coroutine at a time may wait here. Cancelling
    // `token` ends this wait with CancellationError and leaves the items running.
    [[nodiscard]] QCoro::Task<NextResult> next(CancelToken token = CancelToken::none()) {
        return nextOn(m_state, std::move(token));
    }

    void cancelAll() {
        m_state->token.cancel();
        startWaiting(m_state);
    }

    [[nodiscard]] bool isEmpty() const {
        return m_state->started == 0 && m_state->waiting.empty() && m_state->finished.empty();
    }

private:
    struct State {
        State(std::size_t maxConcurrent, CancelToken token) : maxConcurrent(maxConcurrent), token(std::move(token)) {}

        const std::size_t maxConcurrent;
        const CancelToken token;
        std::size_t started = 0;
        std::deque<Work> waiting;
        std::deque<Outcome> finished;
        std::optional<OneShot<void>> reader;
        std::uint64_t readerTurn = 0;

        void wakeReader() {
            if (reader)
                std::exchange(reader, std::nullopt)->resume();
        }
    };

    static void startWaiting(const std::shared_ptr<State> &state) {
        if (state->token.isCancelled()) {
            state->waiting.clear();
            state->wakeReader();
            return;
        }
        while (state->started < state->maxConcurrent && !state->waiting.empty()) {
            Work work = std::move(state->waiting.front());
            state->waiting.pop_front();
            ++state->started;
            runItem(state, std::move(work));
        }
    }

    static QCoro::Task<void> runItem(std::shared_ptr<State> state, Work work) {
        co_await yieldOnce();
        std::optional<Outcome> outcome;
        if (!state->token.isCancelled()) {
            try {
                if constexpr (std::is_void_v<T>) {
                    co_await work(state->token);
                    outcome.emplace(std::in_place_index<0>);
                } else {
                    outcome.emplace(std::in_place_index<0>, co_await work(state->token));
                }
            } catch (...) {
                outcome.emplace(std::in_place_index<1>, std::current_exception());
            }
        }
        --state->started;
        if (outcome)
            state->finished.push_back(std::move(*outcome));
        state->wakeReader();
        startWaiting(state);
    }

    static QCoro::Task<NextResult> nextOn(std::shared_ptr<State> state, CancelToken token) {
        while (true) {
            token.throwIfCancelled();
            if (!state->finished.empty()) {
                Outcome outcome = std::move(state->finished.front());
                state->finished.pop_front();
                if (outcome.index() == 1)
                    std::rethrow_exception(std::get<1>(outcome));
                if constexpr (std::is_void_v<T>)
                    co_return true;
                else
                    co_return std::move(std::get<0>(outcome));
            }
            if (state->started == 0 && state->waiting.empty())
                co_return NextResult{};
            if (state->reader)
                throw std::logic_error("Only one coroutine at a time can wait for a task group's next result.");
            OneShot<void> wake;
            state->reader = wake;
            const std::uint64_t turn = ++state->readerTurn;
            std::exception_ptr cancelled;
            try {
                co_await wake.wait(token);
            } catch (...) {
                cancelled = std::current_exception();
            }
            if (cancelled) {
                // Once woken, the slot may already belong to the next reader.
                if (state->readerTurn == turn)
                    state->reader.reset();
                std::rethrow_exception(cancelled);
            }
        }
    }

    const std::shared_ptr<State> m_state;
};

} // namespace orvane
