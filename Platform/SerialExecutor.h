#pragma once

#include "Platform/AsyncResume.h"
#include "Platform/OneShot.h"

#include <qcoro/qcorotask.h>

#include <concepts>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace orvane {

// One worker thread that runs submitted functions one at a time, in submission order: the
// executor of a serialised object, which routes every operation through run() so that its
// state is only ever touched from that thread.
//
// run() is called and awaited on a thread with an event loop (the main thread); the awaiting
// coroutine resumes there, with fn's result or the exception fn threw, in submission order.
//
// The destructor runs every function already submitted, then joins the worker; their awaiters
// resume afterwards, when the owner of the executor may be gone. It must not run on the worker
// (from inside a submitted function), and a submitted function must not await the executor.
//
// g++ 12 destroys twice a lambda (or other aggregate) temporary that has non-trivial captures
// and is created inside a co_await expression. Name the function before awaiting it:
//     auto job = [rows = std::move(rows)] { ... };
//     co_await m_executor.run(std::move(job));
class SerialExecutor final {
public:
    SerialExecutor();
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor &) = delete;
    SerialExecutor &operator=(const SerialExecutor &) = delete;

    template<class F>
        requires std::invocable<F &>
    QCoro::Task<std::remove_cvref_t<std::invoke_result_t<F &>>> run(F fn) {
        using R = std::remove_cvref_t<std::invoke_result_t<F &>>;
        OneShot<R> done;
        enqueue(std::make_unique<Job<F, R>>(std::move(fn), done));
        if constexpr (std::is_void_v<R>)
            co_await done;
        else
            co_return co_await done;
    }

    // Runs fn, with nothing awaiting it, once no function given to run() is waiting: for work whose
    // only effect is to make later work faster, so that it does not hold up work submitted after
    // it that is already waiting. Such functions run in the order given, and before the executor
    // is gone. fn must not throw.
    template<class F>
        requires std::is_nothrow_invocable_v<F &>
    void runWhenIdle(F fn) {
        enqueue(std::make_unique<Posted<F>>(std::move(fn)), Priority::idle);
    }

private:
    struct AnyJob {
        virtual ~AnyJob() = default;
        virtual void run() = 0;
    };

    template<class F, class R>
    struct Job final : AnyJob {
        Job(F fn, OneShot<R> done) : fn(std::move(fn)), done(std::move(done)) {}

        void run() override {
            try {
                if constexpr (std::is_void_v<R>) {
                    fn();
                    done.resume();
                } else {
                    done.resume(fn());
                }
            } catch (...) {
                done.fail(std::current_exception());
            }
        }

        F fn;
        OneShot<R> done;
    };

    template<class F>
    struct Posted final : AnyJob {
        explicit Posted(F fn) : fn(std::move(fn)) {}
        void run() override { fn(); }
        F fn;
    };

    enum class Priority { awaited, idle };

    void enqueue(std::unique_ptr<AnyJob> job, Priority priority = Priority::awaited);
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::unique_ptr<AnyJob>> m_jobs;
    std::deque<std::unique_ptr<AnyJob>> m_idleJobs;
    bool m_stopping = false;
    std::thread m_thread; // last: starts once the queue exists
};

} // namespace orvane
