/*
 * Raises real signals in the test process and checks how they reach Qt: queued first, then emitted
 * from the event loop in the order raised. The second test checks that destroying the object gives
 * SIGTERM back to the handler that held it before. Each raise needs some handler in place, because
 * the default action of these signals ends the process.
 */
#include "Platform/TerminationSignals.h"
#include "support/AsyncTestHelpers.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

namespace orvane {
namespace {

TEST(TerminationSignals, InterruptAndTerminateArriveOnTheEventLoopInOrder) {
    TerminationSignals termination;
    ASSERT_TRUE(termination.isInstalled());
    QSignalSpy requested(&termination, &TerminationSignals::terminationRequested);

    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGINT), 0);
    // The handler only queues: nothing is emitted inside raise().
    EXPECT_EQ(requested.count(), 0);

    ASSERT_TRUE(waitUntil([&] { return requested.count() == 2; }));
    EXPECT_EQ(requested.at(0).at(0).toInt(), SIGTERM);
    EXPECT_EQ(requested.at(1).at(0).toInt(), SIGINT);
}

TEST(TerminationSignals, PutsThePreviousHandlerBack) {
    static volatile sig_atomic_t seen = 0;
    struct sigaction counting {};
    counting.sa_handler = [](int) { seen = seen + 1; };
    sigemptyset(&counting.sa_mask);
    struct sigaction original {};
    ::sigaction(SIGTERM, &counting, &original);
    {
        TerminationSignals termination;
        ASSERT_EQ(::raise(SIGTERM), 0);
        runPendingEvents();
        // Zero shows that the counting handler was replaced while the object lived, not called
        // along with it.
        EXPECT_EQ(seen, 0);
    }
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_EQ(seen, 1);
    ::sigaction(SIGTERM, &original, nullptr);
}

} // namespace
} // namespace orvane
