/*
 * Checks a limiter that gives a fixed number of slots to coroutines. acquire() takes a free slot
 * or joins a line, and release() passes the slot to the oldest waiter, so active() drops only when
 * nobody waits. Started keeps an acquire() going while the test looks at it. A caller whose
 * acquire() succeeded must release; one that got CancellationError holds nothing.
 */
#include "Platform/ConcurrencyLimiter.h"

#include "support/AsyncTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

using Acquire = Started<void>;

// A slot handed back while others wait goes to the oldest of them without ever being free, so
// nobody who comes later can take it first.
TEST(ConcurrencyLimiterTest, HandsSlotsOverInOrderWithoutFreeingThem) {
    ConcurrencyLimiter limiter(1);
    runTask(limiter.acquire(CancelToken()));
    Acquire second(limiter.acquire(CancelToken()));
    Acquire third(limiter.acquire(CancelToken()));
    runPendingEvents();
    EXPECT_FALSE(second.done());
    EXPECT_EQ(limiter.waiting(), 2);

    limiter.release();
    // Still 1, since the slot already counts as held by the second caller before its coroutine has
    // resumed.
    EXPECT_EQ(limiter.active(), 1);
    second.result();
    EXPECT_FALSE(third.done());
    Acquire latecomer(limiter.acquire(CancelToken()));
    limiter.release();
    third.result();
    runPendingEvents();
    EXPECT_FALSE(latecomer.done()) << "a newcomer never overtakes the line";
    limiter.release();
    latecomer.result();
    limiter.release();
    EXPECT_EQ(limiter.active(), 0);
}

TEST(ConcurrencyLimiterTest, ACancelledWaiterLeavesTheLineAndTheOthersKeepTheirOrder) {
    ConcurrencyLimiter limiter(1);
    runTask(limiter.acquire(CancelToken()));
    const CancelToken tokenB;
    QStringList granted;
    // The coroutine reads its captures through the lambda object, so waiter must outlive all three
    // tasks; name and token are parameters by value and live in the coroutine's own frame.
    const auto waiter = [&limiter, &granted](QString name, CancelToken token) -> QCoro::Task<void> {
        co_await limiter.acquire(std::move(token));
        granted.append(name);
    };
    Acquire a(waiter(QStringLiteral("A"), CancelToken()));
    Acquire b(waiter(QStringLiteral("B"), tokenB));
    Acquire c(waiter(QStringLiteral("C"), CancelToken()));

    tokenB.cancel();
    EXPECT_TRUE(b.error<CancellationError>().has_value());
    EXPECT_EQ(limiter.waiting(), 2);
    limiter.release();
    a.result();
    limiter.release();
    c.result();
    EXPECT_EQ(granted, (QStringList{"A", "C"}));
    // Two releases moved the one slot from the first caller to A and then to C, which still holds
    // it.
    EXPECT_EQ(limiter.active(), 1);
}

TEST(ConcurrencyLimiterTest, ACancelledCallerGetsNoSlotUnlessTheSlotReachedItFirst) {
    ConcurrencyLimiter limiter(2);
    const CancelToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(runTask(limiter.acquire(cancelled)), CancellationError);
    EXPECT_EQ(limiter.active(), 0) << "even with free slots";

    runTask(limiter.acquire(CancelToken()));
    runTask(limiter.acquire(CancelToken()));
    const CancelToken late;
    Acquire granted(limiter.acquire(late));
    // The slot goes to the waiter here, before its coroutine has run on, so the cancel that
    // follows comes too late and acquire() returns normally.
    limiter.release();
    late.cancel();
    granted.result();
    EXPECT_EQ(limiter.active(), 2) << "the caller now holds the slot and must give it back";
}

TEST(ConcurrencyLimiterTest, WaitersOfALimiterThatGoesAwayFail) {
    auto limiter = std::make_unique<ConcurrencyLimiter>(1);
    runTask(limiter->acquire(CancelToken()));
    Acquire waiting(limiter->acquire(CancelToken()));
    limiter.reset();
    EXPECT_TRUE(waiting.error<CancellationError>().has_value());
}

} // namespace
} // namespace orvane
