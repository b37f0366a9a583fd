/*
 * Checks Gate, which holds coroutines and callbacks until a test opens it, so the test sets the
 * order of events without relying on time.
 */
#include "support/AsyncTestHelpers.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace orvane;

namespace {

QCoro::Task<int> passAfter(Gate gate, int value) {
    co_await gate.wait();
    if (value < 0)
        throw std::domain_error("negative");
    co_return value;
}

TEST(Gate, HoldsCallsUntilTheTestOpensIt) {
    // passAfter() takes the gate by value, so copies must share one state for open() to reach
    // them.
    const Gate gate;
    auto first = passAfter(gate, 1);
    auto failing = passAfter(gate, -1);
    bool released = false;
    gate.whenOpen([&] { released = true; });
    // Two suspended coroutines and one whenOpen() callback: both kinds are counted.
    EXPECT_EQ(gate.waitingCount(), 3);
    EXPECT_FALSE(first.isReady());

    gate.open();

    EXPECT_FALSE(released) << "held calls resume from the event loop, never inside open()";
    EXPECT_EQ(gate.waitingCount(), 0);
    EXPECT_EQ(runTask(std::move(first)), 1);
    runTaskExpecting<std::domain_error>(std::move(failing));
    EXPECT_TRUE(waitUntil([&] { return released; }));
    EXPECT_TRUE(passAfter(gate, 3).isReady()) << "an open gate lets calls through at once";
}

} // namespace
