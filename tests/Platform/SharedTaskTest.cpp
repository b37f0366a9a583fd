/*
 * These tests check that a SharedTask runs its body once and hands the outcome, value or
 * exception, to each awaiter, early or late. Two kinds of cancellation are kept apart: a token
 * given to wait() ends that one wait, while cancel() on the shared task ends the run itself. The
 * tests take their waits first, then settle or cancel the run, then collect each wait with
 * runTask().
 */
#include "Platform/SharedTask.h"

#include "support/AsyncTestHelpers.h"
#include "Platform/AsyncSleep.h"
#include "Platform/OneShot.h"
#include "Platform/VirtualClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

using orvane::runTask;

using orvane::CancellationError;
using orvane::CancelToken;
using orvane::OneShot;
using orvane::SharedTask;

namespace {

// A refresh that counts its runs, waits for `reply` and notes whether it was cancelled.
struct Refresh {
    OneShot<std::string> reply;
    std::shared_ptr<int> runs = std::make_shared<int>(0);
    std::shared_ptr<bool> sawCancel = std::make_shared<bool>(false);

    // Capturing `*this` by value gives the run its own Refresh whose pointers lead to the same
    // counters. The copied `reply` still answers to resume() on the original, so the test can
    // steer the run from outside.
    SharedTask<std::string> start() const {
        return SharedTask<std::string>::start([*this](CancelToken token) -> QCoro::Task<std::string> {
            ++*runs;
            // Waits without the token, so a cancelled run would not be woken here; the flag below
            // is read once the reply has arrived.
            std::string value = co_await reply;
            *sawCancel = token.isCancelled();
            co_return value;
        });
    }
};

} // namespace

TEST(SharedTask, RunsOnceAndEveryAwaiterGetsTheResult) {
    const Refresh refresh;
    const SharedTask<std::string> shared = refresh.start();
    auto first = shared.wait();
    auto second = shared.wait();
    auto third = shared.wait(CancelToken());
    EXPECT_TRUE(shared.isRunning());

    refresh.reply.resume("token-2");
    EXPECT_EQ(runTask(std::move(first)), "token-2");
    EXPECT_EQ(runTask(std::move(second)), "token-2");
    EXPECT_EQ(runTask(std::move(third)), "token-2");
    EXPECT_EQ(runTask(shared.wait()), "token-2") << "a late awaiter gets the same result";
    EXPECT_EQ(*refresh.runs, 1);
    EXPECT_TRUE(shared.isFinished());
}

TEST(SharedTask, AnAwaiterLeavingEarlyDoesNotCancelTheRunForTheOthers) {
    const Refresh refresh;
    const SharedTask<std::string> shared = refresh.start();
    CancelToken impatient;
    auto leaving = shared.wait(impatient);
    auto staying = shared.wait();

    // Cancels one awaiter's token. The run has a token of its own, which is why sawCancel stays
    // false at the end.
    impatient.cancel();
    EXPECT_THROW(runTask(std::move(leaving)), CancellationError);
    EXPECT_TRUE(shared.isRunning());

    refresh.reply.resume("token-3");
    EXPECT_EQ(runTask(std::move(staying)), "token-3");
    EXPECT_FALSE(*refresh.sawCancel);
}

TEST(SharedTask, AnExceptionReachesEveryAwaiter) {
    const Refresh refresh;
    const SharedTask<std::string> shared = refresh.start();
    auto first = shared.wait();
    auto second = shared.wait();
    refresh.reply.fail(std::make_exception_ptr(std::runtime_error("invalid_grant")));
    // Goes through pointers because a QCoro task can be moved but not copied, and an initializer
    // list would copy its elements.
    for (auto *awaiter : {&first, &second}) {
        try {
            runTask(std::move(*awaiter));
            ADD_FAILURE() << "the run's exception should reach every awaiter";
        } catch (const std::runtime_error &error) {
            EXPECT_EQ(std::string(error.what()), "invalid_grant");
        }
    }
}

TEST(SharedTask, CancelStopsTheRunForEveryone) {
    // Nothing advances this clock, so the 3600-second sleep can end only through cancellation. The
    // body holds the clock by reference, so it is declared first and destroyed last.
    orvane::VirtualClock clock;
    const auto shared = SharedTask<void>::start(
        [&clock](CancelToken token) -> QCoro::Task<void> { co_await orvane::sleepFor(3600, token, clock); });
    auto first = shared.wait();
    auto second = shared.wait();
    shared.cancel();
    EXPECT_THROW(runTask(std::move(first)), CancellationError);
    EXPECT_THROW(runTask(std::move(second)), CancellationError);
    EXPECT_THROW(runTask(SharedTask<int>().wait()), std::logic_error) << "an empty SharedTask has nothing to wait for";
}
