/*
 * Checks a clock for tests whose time moves when told to, or jumps by itself to the next deadline
 * once automatic advance is on. Coroutines sleep on it and log the time at which they wake, so the
 * logs show both the order and the moment of each wake-up. The clock keeps monotonic, boot and
 * wall time apart, and the tests move one without the others. Tasks start running when they are
 * created; runTask then drives the event loop until the given one ends.
 */
#include "Platform/VirtualClock.h"

#include "support/AsyncTestHelpers.h"
#include "Platform/AsyncSleep.h"
#include "Platform/SerialExecutor.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

using orvane::runTask;
using orvane::waitUntil;
using orvane::runPendingEvents;

using orvane::CancellationError;
using orvane::CancelToken;
using orvane::Timestamp;
using orvane::VirtualClock;

namespace {

const Timestamp kStart = Timestamp::fromSecondsSince1970(1'700'000'000);

// Sleeps for each of `waits` in turn and notes the monotonic time at every wake-up.
QCoro::Task<void> sleeper(VirtualClock &clock, std::string name, std::vector<double> waits,
                          std::shared_ptr<std::vector<std::string>> log) {
    // The name, waits and log are taken by value because the coroutine goes on after its caller's
    // statement has ended. The clock is a reference and has to outlive the sleep.
    for (const double wait : waits) {
        co_await clock.sleep(wait, CancelToken::none());
        log->push_back(name + "@" + std::to_string(static_cast<int>(clock.monotonicNow())));
    }
}

} // namespace

TEST(VirtualClock, AutoAdvanceEndsADayLongSleepAtOnce) {
    VirtualClock clock(kStart);
    clock.setAutoAdvance(true);
    runTask(orvane::sleepFor(24 * 3600, CancelToken::none(), clock));
    EXPECT_EQ(clock.monotonicNow(), 24 * 3600);
    EXPECT_EQ(clock.wallNow(), kStart.addingSeconds(24 * 3600));
    EXPECT_EQ(clock.pendingSleepCount(), 0);
}

TEST(VirtualClock, AutoAdvanceWakesSleepersInDeadlineOrder) {
    VirtualClock clock;
    clock.setAutoAdvance(true);
    auto log = std::make_shared<std::vector<std::string>>();
    auto slow = sleeper(clock, "lease", {86400}, log);
    auto backoff = sleeper(clock, "backoff", {600}, log);
    auto poll = sleeper(clock, "poll", {30}, log);
    // Wakes at 10, then sleeps again: the clock must not jump past 20 before it has.
    auto twice = sleeper(clock, "twice", {10, 10}, log);
    // All four sleepers are already waiting, so the order of these calls doesn't shape the log.
    // Running the longest first lets the others finish along the way.
    runTask(std::move(slow));
    runTask(std::move(backoff));
    runTask(std::move(poll));
    runTask(std::move(twice));
    EXPECT_EQ(*log, (std::vector<std::string>{"twice@10", "twice@20", "poll@30", "backoff@600", "lease@86400"}));
}

TEST(VirtualClock, AutoAdvanceWaitsForSerialExecutorWorkInFlight) {
    VirtualClock clock;
    clock.setAutoAdvance(true);
    orvane::SerialExecutor executor;
    std::promise<void> release;
    // A shared future can be copied into the query that blocks on it, while the test keeps the
    // promise and decides when the query ends.
    std::shared_future<void> released = release.get_future().share();
    auto log = std::make_shared<std::vector<std::string>>();
    auto other = sleeper(clock, "other", {30}, log);
    // Like a polling loop: wake, query the cache on its executor, sleep again.
    auto polling = [](VirtualClock &clock, orvane::SerialExecutor &executor, std::shared_future<void> released,
                      std::shared_ptr<std::vector<std::string>> log) -> QCoro::Task<void> {
        // Everything comes in as a parameter. Captures would live in the lambda object, a
        // temporary that is destroyed before this sleep ends.
        co_await clock.sleep(10, CancelToken::none());
        auto query = [released] { released.wait(); };
        co_await executor.run(std::move(query));
        co_await clock.sleep(5, CancelToken::none());
        log->push_back("polling@" + std::to_string(static_cast<int>(clock.monotonicNow())));
    }(clock, executor, released, log);

    // At 10 the polling task has woken and its query holds the executor, while the other sleeper
    // still waits for 30. A clock that looked at sleepers alone would now jump to 30.
    ASSERT_TRUE(waitUntil([&] { return clock.monotonicNow() == 10; }));
    runPendingEvents(50);
    EXPECT_EQ(clock.monotonicNow(), 10) << "no jump while the executor still works for a woken sleeper";
    release.set_value();
    runTask(std::move(polling));
    runTask(std::move(other));
    // The second sleep starts at 10, where the clock was held, and so ends at 15, ahead of the
    // other sleeper.
    EXPECT_EQ(*log, (std::vector<std::string>{"polling@15", "other@30"}));
}

TEST(VirtualClock, WithoutAutoAdvanceTimeMovesOnlyWhenTold) {
    VirtualClock clock;
    auto log = std::make_shared<std::vector<std::string>>();
    auto late = sleeper(clock, "late", {30}, log);
    auto early = sleeper(clock, "early", {10}, log);
    auto middle = sleeper(clock, "middle", {20}, log);
    auto now = sleeper(clock, "now", {0}, log);
    runPendingEvents();
    EXPECT_EQ(*log, std::vector<std::string>{"now@0"}) << "a zero wait ends without the clock moving";
    EXPECT_EQ(clock.pendingSleepCount(), 3);

    // The clock goes straight to 15, past the deadline at 10. The sleeper therefore logs 15, the
    // time it wakes, not the time it was due.
    clock.advance(15);
    // Waits for the expected wake-up first; the extra round of events after it would bring out a
    // sleeper that woke too early.
    ASSERT_TRUE(waitUntil([&] { return log->size() == 2; }));
    runPendingEvents();
    EXPECT_EQ(log->back(), "early@15");
    EXPECT_EQ(clock.pendingSleepCount(), 2);

    // Both remaining deadlines, 20 and 30, are passed in one step to 30. They still wake by
    // deadline, although the later one began its sleep first.
    clock.advance(15);
    runTask(std::move(late));
    runTask(std::move(middle));
    EXPECT_EQ(*log, (std::vector<std::string>{"now@0", "early@15", "middle@30", "late@30"}));
}

TEST(VirtualClock, SettingTheWallClockBackLeavesMonotonicTimeAndSleepsAlone) {
    VirtualClock clock(kStart);
    auto log = std::make_shared<std::vector<std::string>>();
    auto pending = sleeper(clock, "poll", {30}, log);
    clock.advance(10);
    clock.setWallNow(kStart.addingSeconds(-3600));
    runPendingEvents();
    EXPECT_EQ(clock.monotonicNow(), 10);
    EXPECT_EQ(clock.wallNow(), kStart.addingSeconds(-3600));
    EXPECT_TRUE(log->empty());

    // The sleep has used 10 of its 30 seconds, so 20 more end it, whatever happened to the wall
    // clock. Wall time moves on from the value it was set to.
    clock.advance(20);
    runTask(std::move(pending));
    EXPECT_EQ(*log, std::vector<std::string>{"poll@30"});
    EXPECT_EQ(clock.wallNow(), kStart.addingSeconds(-3600 + 20));
}

TEST(VirtualClock, ACancelledSleepWakesAtOnceWithoutTheClockMoving) {
    VirtualClock clock;
    CancelToken token;
    auto sleep = orvane::sleepFor(600, token, clock);
    // The sleep is registered as soon as the task is created, before anything runs the event loop,
    // so the cancellation below meets a sleep in progress.
    EXPECT_EQ(clock.pendingSleepCount(), 1);
    token.cancel();
    EXPECT_THROW(runTask(std::move(sleep)), CancellationError);
    EXPECT_EQ(clock.pendingSleepCount(), 0);
    EXPECT_EQ(clock.monotonicNow(), 0);
}

TEST(VirtualClock, DestroyingTheClockWakesItsSleepersWithCancellation) {
    auto clock = std::make_unique<VirtualClock>();
    auto sleep = orvane::sleepFor(30, CancelToken::none(), *clock);
    // With the clock gone no deadline can ever be reached, so the destructor has to end the sleep,
    // or the task would wait forever.
    clock.reset();
    EXPECT_THROW(runTask(std::move(sleep)), CancellationError);
}

TEST(VirtualClock, ASuspendEndsTheBootTimeSleepsItOutlastedAndLeavesMonotonicOnesAlone) {
    VirtualClock clock(kStart);
    std::vector<std::string> woken;
    // This lambda captures by reference and its coroutines use those captures after suspending, so
    // it has to be a named object that outlives the tasks made from it.
    const auto wake = [&](bool countingSuspend, double seconds, std::string name) -> QCoro::Task<void> {
        if (countingSuspend)
            co_await clock.sleepCountingSuspend(seconds, CancelToken::none());
        else
            co_await clock.sleep(seconds, CancelToken::none());
        woken.push_back(name);
    };
    auto pause = wake(true, 120, "pause");
    auto longPause = wake(true, 1800, "invite wait");
    auto steady = wake(false, 120, "steady");

    clock.advance(20);
    // Boot and wall time gain the 600 seconds, monotonic time doesn't. The pause was due at boot
    // 120 and is over at 620; the steady sleep is due at monotonic 120 and still has 100 seconds
    // to go.
    clock.suspend(600);
    runPendingEvents();
    EXPECT_EQ(woken, std::vector<std::string>{"pause"}) << "at resume, 620 boot seconds later";
    EXPECT_EQ(clock.monotonicNow(), 20);
    EXPECT_EQ(clock.bootNow(), 620);
    EXPECT_EQ(clock.wallNow(), kStart.addingSeconds(620));

    clock.setAutoAdvance(true);
    runTask(std::move(steady));
    runTask(std::move(longPause));
    runTask(std::move(pause));
    EXPECT_EQ(woken, (std::vector<std::string>{"pause", "steady", "invite wait"}));
    // Boot time now runs 600 seconds ahead of monotonic time, so boot 1800 is monotonic 1200. The
    // steady sleep ended before it, at monotonic 120, which is boot 720.
    EXPECT_EQ(clock.monotonicNow(), 1200) << "the invite wait ends at boot time 1800";
}
