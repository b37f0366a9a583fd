#include "Platform/AsyncSleep.h"

#include "support/AsyncTestHelpers.h"
#include "Platform/BootClock.h"
#include "Platform/SystemClock.h"

#include <QMetaObject>

#include <gtest/gtest.h>

#include <cmath>

using orvane::runTask;

using orvane::CancellationError;
using orvane::CancelToken;
using orvane::Clock;

TEST(AsyncSleep, CancellingADayLongSleepWakesItAtOnce) {
    CancelToken token;
    auto sleep = orvane::sleepFor(24 * 3600, token);
    EXPECT_FALSE(sleep.isReady());
    QMetaObject::invokeMethod(QCoreApplication::instance(), [token] { token.cancel(); }, Qt::QueuedConnection);
    EXPECT_THROW(runTask(std::move(sleep)), CancellationError);
}

TEST(AsyncSleep, ASleepWithACancelledTokenThrowsWithoutWaiting) {
    CancelToken token;
    token.cancel();
    auto sleep = orvane::sleepFor(3600, token);
    EXPECT_TRUE(sleep.isReady()) << "it ended inside the call, before any event loop ran";
    EXPECT_THROW(runTask(std::move(sleep)), CancellationError);
}

TEST(AsyncSleep, TheSystemClockNeverWakesEarly) {
    Clock &clock = Clock::system();
    const double before = clock.monotonicNow();
    runTask(orvane::sleepFor(0.02, CancelToken::none()));
    EXPECT_GE(clock.monotonicNow() - before, 0.02);

    for (const double nothing : {0.0, -5.0, std::nan("")})
        EXPECT_NO_THROW(runTask(orvane::sleepFor(nothing, CancelToken::none()))) << nothing;

    const double wall = clock.wallNow().secondsSince1970();
    EXPECT_GT(wall, 1.7e9) << "calendar time since 1970";
}

TEST(AsyncSleep, YieldOnceLetsQueuedWorkRunFirst) {
    bool queuedWorkRan = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { queuedWorkRan = true; }, Qt::QueuedConnection);
    auto yield = orvane::yieldOnce();
    EXPECT_FALSE(yield.isReady());
    EXPECT_FALSE(queuedWorkRan);
    runTask(std::move(yield));
    EXPECT_TRUE(queuedWorkRan);
}

TEST(AsyncSleep, TheSystemClocksBootTimeSleepNeverWakesEarlyAndEndsOnCancel) {
    orvane::BootClock &clock = orvane::BootClock::system();
    const double before = clock.bootNow();
    runTask(clock.sleepCountingSuspend(0.02, CancelToken::none()));
    EXPECT_GE(clock.bootNow() - before, 0.02);

    for (const double nothing : {0.0, -5.0, std::nan("")})
        EXPECT_NO_THROW(runTask(clock.sleepCountingSuspend(nothing, CancelToken::none()))) << nothing;

    CancelToken token;
    auto sleep = clock.sleepCountingSuspend(24 * 3600, token);
    EXPECT_FALSE(sleep.isReady());
    QMetaObject::invokeMethod(QCoreApplication::instance(), [token] { token.cancel(); }, Qt::QueuedConnection);
    EXPECT_THROW(runTask(std::move(sleep)), CancellationError);
}
