/*
 * Checks that a release phase runs from start until stop or its time limit, here 30 ms, and that
 * one object can go through several phases.
 */
#include "Platform/FreedHeapMemory.h"

#include "support/AsyncTestHelpers.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using orvane::FreedHeapMemoryRelease;
using orvane::waitUntil;

TEST(FreedHeapMemoryRelease, APhaseEndsWhenStoppedOrAfterItsLongestAndCanBeginAgain) {
    FreedHeapMemoryRelease release(1ms, 30ms);
    EXPECT_FALSE(release.running());

    release.start();
    EXPECT_TRUE(release.running());
    release.stop();
    EXPECT_FALSE(release.running());

    release.start();
    ASSERT_TRUE(waitUntil([&] { return !release.running(); })) << "a phase nobody stops ends after its longest";

    release.start();
    EXPECT_TRUE(release.running()) << "beginning again counts from now";
    release.stop();
    // Work still in the global pool must finish before the test ends.
    QThreadPool::globalInstance()->waitForDone();
}
