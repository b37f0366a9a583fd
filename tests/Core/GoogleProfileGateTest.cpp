/*
 * Checks that the gate admits four callers at once, queues the rest and hands each freed slot to
 * the longest waiter.
 */
#include "Core/GoogleProfileGate.h"

#include "support/AsyncTestHelpers.h"

#include <gtest/gtest.h>

#include <QList>

#include <vector>

using namespace orvane;

namespace {

QCoro::Task<void> enter(GoogleProfileGate &gate, QList<int> &entered, int caller) {
    co_await gate.acquire();
    entered.append(caller);
}

} // namespace

TEST(GoogleProfileGate, FifthCallerWaitsAndSlotsPassInArrivalOrder) {
    GoogleProfileGate gate;
    QList<int> entered;
    // The coroutines hold gate and entered by reference, so both are declared first and outlive
    // the tasks.
    std::vector<QCoro::Task<void>> callers;
    for (int caller = 1; caller <= 6; ++caller)
        callers.push_back(enter(gate, entered, caller));
    ASSERT_TRUE(waitUntil([&] { return entered.size() == 4; }));
    EXPECT_EQ(gate.active(), 4);
    EXPECT_EQ(gate.waitingCount(), 2);

    gate.release();
    ASSERT_TRUE(waitUntil([&] { return entered.size() == 5; }));
    EXPECT_EQ(entered.last(), 5);
    // The freed slot passes straight to caller 5, so the count stays at four.
    EXPECT_EQ(gate.active(), 4);

    gate.release();
    ASSERT_TRUE(waitUntil([&] { return entered.size() == 6; }));
    EXPECT_EQ(entered, (QList<int>{1, 2, 3, 4, 5, 6}));

    // Six entries less two releases leave four.
    for (int i = 0; i < 4; ++i)
        gate.release();
    EXPECT_EQ(gate.active(), 0);
    runTask(gate.acquire());
    EXPECT_EQ(gate.active(), 1);
}
