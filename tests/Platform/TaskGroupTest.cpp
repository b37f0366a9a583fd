/*
 * These tests check how a TaskGroup starts its items, limits how many run at once, and reports
 * them through next(). Work given to spawn() starts later from the event loop; each finished item
 * then yields one result or exception from next(), and nullopt means the group is drained. Most
 * tests hold items at OneShot gates so that they decide who finishes when, and let the event loop
 * run before checking that something did not start. Cancelling the group is tested apart from
 * cancelling a single wait on it.
 */
#include "Platform/TaskGroup.h"

#include "support/AsyncTestHelpers.h"
#include "Platform/AsyncSleep.h"
#include "Platform/OneShot.h"
#include "Platform/VirtualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using orvane::runTask;
using orvane::waitUntil;
using orvane::runPendingEvents;

using orvane::CancellationError;
using orvane::CancelToken;
using orvane::OneShot;
using orvane::TaskGroup;

namespace {

// Items that each wait at their own gate, counting how many are inside at once.
struct Gates {
    explicit Gates(int count) : gates(count) {}

    // The work keeps a pointer to this Gates, so the Gates must outlive every item spawned from
    // it, even one whose group is already gone.
    TaskGroup<int>::Work item(int index) {
        return [this, index](CancelToken token) -> QCoro::Task<int> {
            started.insert(index);
            maxInFlight = std::max(maxInFlight, ++inFlight);
            // The exception is kept and rethrown after the decrement, so inFlight also drops when
            // a cancelled wait throws. The cancellation test waits for it to reach 0.
            std::exception_ptr error;
            int value = 0;
            try {
                value = co_await gates[index].wait(token);
            } catch (...) {
                error = std::current_exception();
            }
            --inFlight;
            if (error)
                std::rethrow_exception(error);
            co_return value;
        };
    }

    // Sized by count alone, so each element is constructed on its own; copies of one OneShot would
    // share a single gate.
    std::vector<OneShot<int>> gates;
    std::set<int> started;
    int inFlight = 0;
    int maxInFlight = 0;
};

} // namespace

TEST(TaskGroup, TheCapBoundsItemsInFlightAndResultsComeInFinishingOrder) {
    Gates gates(5);
    TaskGroup<int> group(2);
    for (int i = 0; i < 5; ++i)
        group.spawn(gates.item(i));
    EXPECT_TRUE(gates.started.empty()) << "items start from the event loop, not inside spawn()";
    ASSERT_TRUE(waitUntil([&] { return gates.inFlight == 2; }));
    // Gives a third item the chance to start, which would show that the cap of 2 is not kept.
    runPendingEvents();
    EXPECT_EQ(gates.started, (std::set<int>{0, 1}));

    // Each release frees a slot for the next waiting item.
    const std::vector<std::pair<int, std::set<int>>> steps = {
        {1, {0, 1, 2}}, {2, {0, 1, 2, 3}}, {0, {0, 1, 2, 3, 4}}, {4, {0, 1, 2, 3, 4}}, {3, {0, 1, 2, 3, 4}}};
    // Starting from items 0 and 1, releasing 1 yields 10 and lets item 2 in, and releasing 2
    // yields 20 and lets item 3 in. Item 0 finishes third although it was spawned first, and item
    // 4 takes its slot. The last two releases find nothing waiting, so the started set stays the
    // same.
    for (const auto &[release, startedAfter] : steps) {
        gates.gates[release].resume(release * 10);
        EXPECT_EQ(runTask(group.next()), std::optional<int>(release * 10));
        ASSERT_TRUE(waitUntil([&] { return gates.started == startedAfter; })) << "after releasing " << release;
    }
    EXPECT_EQ(runTask(group.next()), std::nullopt);
    EXPECT_TRUE(group.isEmpty());
    EXPECT_EQ(gates.maxInFlight, 2);
}

TEST(TaskGroup, AnItemsExceptionComesOutOfNextAndTheOthersGoOn) {
    TaskGroup<std::string> group;
    OneShot<void> second;
    group.spawn([](CancelToken) -> QCoro::Task<std::string> {
        co_await orvane::yieldOnce();
        throw std::runtime_error("member lookup failed");
    });
    // The capture copies `second`, yet resume() on the test's own object still reaches the waiting
    // item.
    group.spawn([second](CancelToken) -> QCoro::Task<std::string> {
        co_await second;
        co_return "Design team";
    });
    try {
        runTask(group.next());
        ADD_FAILURE() << "the first item's exception should come out of next()";
    } catch (const std::runtime_error &error) {
        EXPECT_EQ(std::string(error.what()), "member lookup failed");
    }
    second.resume();
    EXPECT_EQ(runTask(group.next()), std::optional<std::string>("Design team"));
    EXPECT_EQ(runTask(group.next()), std::nullopt);
}

TEST(TaskGroup, CancellingTheGroupCancelsRunningItemsAndDropsWaitingOnes) {
    enum class Way { CancelAll, CancelParent, DestroyGroup };
    for (const Way way : {Way::CancelAll, Way::CancelParent, Way::DestroyGroup}) {
        SCOPED_TRACE(static_cast<int>(way));
        // Declared before the group and so destroyed after it. In the DestroyGroup case the items
        // still use it after the group has gone, until inFlight is 0.
        Gates gates(4);
        CancelToken parent;
        auto group = std::make_unique<TaskGroup<int>>(2, parent);
        for (int i = 0; i < 4; ++i)
            group->spawn(gates.item(i));
        // With a cap of 2, items 0 and 1 are now at their gates and 2 and 3 are waiting, so the
        // cancellation meets both kinds.
        ASSERT_TRUE(waitUntil([&] { return gates.inFlight == 2; }));

        switch (way) {
        case Way::CancelAll:
            group->cancelAll();
            break;
        case Way::CancelParent:
            parent.cancel();
            break;
        case Way::DestroyGroup:
            group.reset();
            break;
        }
        ASSERT_TRUE(waitUntil([&] { return gates.inFlight == 0; })) << "running items see the cancellation";
        runPendingEvents();
        EXPECT_EQ(gates.started, (std::set<int>{0, 1})) << "waiting items never start";
        if (group) {
            // One CancellationError for each of the two items that were running. The two that
            // never started report nothing, so the third call already gives nullopt.
            EXPECT_THROW(runTask(group->next()), CancellationError);
            EXPECT_THROW(runTask(group->next()), CancellationError);
            EXPECT_EQ(runTask(group->next()), std::nullopt);
            group->spawn(gates.item(2));
            runPendingEvents();
            EXPECT_EQ(gates.started, (std::set<int>{0, 1})) << "a cancelled group starts nothing more";
            EXPECT_TRUE(group->isEmpty());
        }
    }
}

TEST(TaskGroup, CancellingAWaitForTheNextResultLeavesTheItemsRunning) {
    Gates gates(1);
    TaskGroup<int> group;
    group.spawn(gates.item(0));
    CancelToken reader;
    // The reader's token belongs to this one wait and is not the group's, so the item stays at its
    // gate and its result goes to the later next().
    auto waiting = group.next(reader);
    reader.cancel();
    EXPECT_THROW(runTask(std::move(waiting)), CancellationError);

    gates.gates[0].resume(5);
    EXPECT_EQ(runTask(group.next()), std::optional<int>(5));
}

TEST(TaskGroup, VoidItemsReportEachFinish) {
    orvane::VirtualClock clock;
    // The clock moves on by itself, so waits of up to a day (86400 seconds) finish without real
    // time passing.
    clock.setAutoAdvance(true);
    TaskGroup<void> group(4);
    int done = 0;
    for (const double wait : {600.0, 30.0, 86400.0})
        group.spawn([&clock, &done, wait](CancelToken token) -> QCoro::Task<void> {
            co_await orvane::sleepFor(wait, token, clock);
            ++done;
        });
    int reported = 0;
    // With no value to return, next() gives something that tests true for each finished item and
    // false once the group is drained.
    while (runTask(group.next()))
        ++reported;
    EXPECT_EQ(reported, 3);
    EXPECT_EQ(done, 3);
}
