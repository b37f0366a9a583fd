/*
 * Starts six coroutines on a gate with four slots and follows how released slots reach the two
 * that have to wait.
 */
#include "Google/GoogleProfileGate.h"

#include "support/AsyncTestHelpers.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// The coroutine keeps references to the gate and the list, so both must outlive the task. It
// returns still holding its slot, which leaves each release to the test.
QCoro::Task<> holdSlot(GoogleProfileGate &gate, int id, QList<int> &entered) {
    co_await gate.acquire();
    entered.append(id);
}

} // namespace

TEST(GoogleProfileGate, FifthCallerWaitsAndSlotsPassInArrivalOrder) {
    GoogleProfileGate gate(4);
    QList<int> entered;
    std::vector<QCoro::Task<>> callers;
    for (int id = 1; id <= 6; ++id)
        callers.push_back(holdSlot(gate, id, entered));
    EXPECT_EQ(entered, (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(gate.active(), 4);
    EXPECT_EQ(gate.waitingCount(), 2);

    gate.release();
    ASSERT_TRUE(waitUntil([&] { return entered.size() == 5; }));
    EXPECT_EQ(entered.last(), 5);
    EXPECT_EQ(gate.active(), 4) << "the slot passed straight to the waiter";
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return entered.size() == 6; }));
    EXPECT_EQ(entered.last(), 6);

    // With nobody left waiting, each release now lowers the active count, from 4 to 0.
    for (int i = 0; i < 4; ++i)
        gate.release();
    EXPECT_EQ(gate.active(), 0);
    for (auto &caller : callers)
        runTask(std::move(caller));
}
