/*
 * Exercises a value or failure that is delivered once to a single awaiting coroutine. Copies of a
 * shot share one state: a test keeps one copy to settle while the coroutine or a worker thread
 * holds another. Settling only schedules the awaiter, so the tests drive the event loop through
 * runTask before they look at the result. The last test ends its process and therefore runs in a
 * child.
 */
#include "Platform/OneShot.h"

#include "support/AsyncTestHelpers.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

using orvane::runTask;

using orvane::CancellationError;
using orvane::CancelToken;
using orvane::OneShot;

namespace {

// Takes the shot by value so that the coroutine frame holds its own copy while suspended. The
// optional pointers are written after the await, so they show whether and on which thread the
// coroutine went on; they must outlive the task.
QCoro::Task<int> awaitValue(OneShot<int> shot, bool *resumed = nullptr, QThread **resumedOn = nullptr) {
    const int value = co_await shot;
    if (resumed)
        *resumed = true;
    if (resumedOn)
        *resumedOn = QThread::currentThread();
    co_return value;
}

} // namespace

TEST(OneShot, TheFirstOutcomeWinsAndLaterOnesAreIgnored) {
    OneShot<int> shot;
    EXPECT_FALSE(shot.isSettled());
    EXPECT_TRUE(shot.resume(1));
    EXPECT_FALSE(shot.resume(2));
    EXPECT_FALSE(shot.fail(std::make_exception_ptr(std::runtime_error("late"))));
    EXPECT_TRUE(shot.isSettled());
    EXPECT_EQ(runTask(awaitValue(shot)), 1) << "a value that came before the await is kept";

    OneShot<void> failed;
    EXPECT_TRUE(failed.fail(std::make_exception_ptr(std::runtime_error("no route"))));
    EXPECT_FALSE(failed.resume());
    try {
        // The lambda captures nothing and gets the shot as a parameter, because parameters are
        // copied into the coroutine frame while captures would die with the temporary lambda.
        runTask([](OneShot<void> shot) -> QCoro::Task<void> { co_await shot; }(failed));
        FAIL() << "the failure should reach the awaiter";
    } catch (const std::runtime_error &error) {
        EXPECT_EQ(std::string(error.what()), "no route");
    }
}

TEST(OneShot, ResumesItsAwaiterFromTheEventLoopNotInsideResume) {
    OneShot<int> shot;
    bool resumed = false;
    // A QCoro task runs at once up to its first suspension, so the coroutine is already waiting
    // when resume() is called below.
    auto task = awaitValue(shot, &resumed);
    shot.resume(7);
    EXPECT_FALSE(resumed) << "resume() must not run the awaiting coroutine on its own stack";
    EXPECT_EQ(runTask(std::move(task)), 7);
    EXPECT_TRUE(resumed);
}

TEST(OneShot, AResumeFromAnotherThreadLandsOnTheAwaitingThread) {
    OneShot<int> shot;
    QThread *resumedOn = nullptr;
    auto task = awaitValue(shot, nullptr, &resumedOn);
    std::thread worker([shot] { shot.resume(42); });
    // Joining before the event loop runs means the value was set on the worker, yet the coroutine
    // can only go on once runTask spins this thread.
    worker.join();
    EXPECT_EQ(runTask(std::move(task)), 42);
    EXPECT_EQ(resumedOn, QCoreApplication::instance()->thread());
}

TEST(OneShot, ASecondAwaitIsRefused) {
    OneShot<int> shot;
    auto first = awaitValue(shot);
    // The refusal surfaces as an exception from the second task and leaves the first awaiter in
    // place, which still receives 3 below.
    EXPECT_THROW(runTask(awaitValue(shot)), std::logic_error);
    shot.resume(3);
    EXPECT_EQ(runTask(std::move(first)), 3);
}

TEST(OneShot, WaitingWithACancelledTokenFailsTheShot) {
    OneShot<int> shot;
    CancelToken token;
    auto task = shot.wait(token);
    token.cancel();
    EXPECT_THROW(runTask(std::move(task)), CancellationError);
    EXPECT_TRUE(shot.isSettled());
    // Cancelling counts as the first outcome, so a late value is turned away like any other second
    // one.
    EXPECT_FALSE(shot.resume(1));

    OneShot<int> answered;
    CancelToken untouched;
    auto answer = answered.wait(untouched);
    answered.resume(5);
    EXPECT_EQ(runTask(std::move(answer)), 5);
}

// The awaiting code would run against what was destroyed: a result that arrives once the
// application object is gone resumes nothing, not even in an application made after it.
void settleAfterTheApplicationQuit() {
    OneShot<int> shot;
    bool resumed = false;
    auto task = awaitValue(shot, &resumed);
    delete QCoreApplication::instance();
    std::thread([shot] { shot.resume(1); }).join();
    int count = 1;
    char name[] = "next";
    char *arguments[] = {name, nullptr};
    const QCoreApplication next(count, arguments);
    orvane::runPendingEvents();
    // Leaves without running static destructors or unwinding the stack, and hands the verdict to
    // the parent as the exit code: 0 if the coroutine stayed suspended.
    std::_Exit(resumed ? 1 : 0);
}

TEST(OneShotDeathTest, AResultAfterTheApplicationQuitResumesNothing) {
    // This style runs the test binary afresh for the child instead of just forking, which matters
    // as the child starts a thread and deletes the application object.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(settleAfterTheApplicationQuit(), testing::ExitedWithCode(0), "");
}
