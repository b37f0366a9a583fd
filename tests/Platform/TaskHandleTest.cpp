/*
 * These tests check that a TaskHandle ties a coroutine's life to whoever holds the handle:
 * destroying or replacing it cancels the task's token, while moving or detaching does not.
 * Cancellation is cooperative, so a body stops only where it waits with the token or checks it,
 * and a body that waits without one needs a QPointer to notice that its owner is gone. Shared
 * flags and counters outlive both owner and coroutine, so the tests can still read them
 * afterwards. The last test pins down how QCoro itself treats a dropped task.
 */
#include "Platform/TaskHandle.h"

#include "support/AsyncTestHelpers.h"
#include "Platform/AsyncSleep.h"
#include "Platform/OneShot.h"
#include "Platform/VirtualClock.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using orvane::waitUntil;
using orvane::runPendingEvents;

using orvane::CancelToken;
using orvane::OneShot;
using orvane::TaskHandle;
using orvane::VirtualClock;

namespace {

// Counts what the task did to it from outside, so the count survives the owner.
class Owner : public QObject {
public:
    explicit Owner(std::shared_ptr<int> touches) : m_touches(std::move(touches)) {}
    void touch() { ++*m_touches; }

    // Destroyed together with the owner, which is what cancels the task.
    TaskHandle poll;

private:
    std::shared_ptr<int> m_touches;
};

// Sets a flag when the coroutine frame holding it is destroyed.
struct FrameProbe {
    std::shared_ptr<bool> destroyed;
    // Runs on each way out of the coroutine: return, exception or cancellation. A probe must be
    // built in place, since a temporary copy would set the flag as soon as it died.
    ~FrameProbe() { *destroyed = true; }
};

} // namespace

TEST(TaskHandle, ATaskDoesNotTouchItsOwnerOnceTheOwnerIsGone) {
    VirtualClock clock;
    auto touches = std::make_shared<int>(0);
    auto frameGone = std::make_shared<bool>(false);
    auto *owner = new Owner(touches);
    owner->poll = TaskHandle::start([guard = QPointer(owner), &clock, frameGone](CancelToken token) -> QCoro::Task<void> {
        FrameProbe probe{frameGone};
        while (true) {
            // A cancelled sleep throws, which leaves the loop and frees the frame. The guard below
            // covers a sleep that ended normally after the owner had gone.
            co_await orvane::sleepFor(30, token, clock);
            if (!guard)
                co_return;
            guard->touch();
        }
    });
    // Copied out now because the handle is deleted with its owner, and the token is checked after
    // that.
    const CancelToken token = owner->poll.token();

    clock.advance(30);
    ASSERT_TRUE(waitUntil([&] { return *touches == 1; }));

    delete owner;
    EXPECT_TRUE(token.isCancelled()) << "the handle cancels its task when the owner goes";
    ASSERT_TRUE(waitUntil([&] { return *frameGone; })) << "the cancelled sleep ends the task";
    // Ten more periods of 30 seconds: a loop that had survived would wake up and raise the count
    // above 1.
    clock.advance(300);
    runPendingEvents();
    EXPECT_EQ(*touches, 1);
}

TEST(TaskHandle, AQPointerStopsATaskThatWasWaitingOnSomethingUncancellable) {
    auto touches = std::make_shared<int>(0);
    auto sawOwnerGone = std::make_shared<bool>(false);
    OneShot<void> reply;
    auto *owner = new Owner(touches);
    owner->poll = TaskHandle::start([guard = QPointer(owner), reply, sawOwnerGone](CancelToken) -> QCoro::Task<void> {
        // Waits without a token, so deleting the owner can't end this wait. The body goes on when
        // the reply comes, and only the guard keeps it from calling touch() on a deleted object.
        co_await reply;
        if (!guard) {
            *sawOwnerGone = true;
            co_return;
        }
        guard->touch();
    });
    delete owner;
    reply.resume();
    ASSERT_TRUE(waitUntil([&] { return *sawOwnerGone; }));
    EXPECT_EQ(*touches, 0);
}

TEST(TaskHandle, ReplacingOrDroppingAHandleCancelsItsTask) {
    // Never resumed, so the first task can end only through its token.
    OneShot<void> never;
    auto firstGone = std::make_shared<bool>(false);
    TaskHandle handle = TaskHandle::start([never, firstGone](CancelToken token) -> QCoro::Task<void> {
        FrameProbe probe{firstGone};
        co_await never.wait(token);
    });
    const CancelToken first = handle.token();
    EXPECT_FALSE(handle.isFinished());

    // Assigning over the handle lets go of the first task, which cancels it; the new task has its
    // own token and is not affected.
    handle = TaskHandle::start([](CancelToken) -> QCoro::Task<void> { co_return; });
    EXPECT_TRUE(first.isCancelled());
    EXPECT_TRUE(waitUntil([&] { return *firstGone; })) << "the replaced task ends";
    EXPECT_FALSE(handle.token().isCancelled());
    EXPECT_TRUE(handle.isFinished()) << "a body that never suspends has finished when start() returns";

    TaskHandle moved = std::move(handle);
    EXPECT_TRUE(moved.isFinished());
    EXPECT_FALSE(moved.token().isCancelled()) << "moving a handle does not cancel its task";

    // A handle without a task counts as finished, and its token as cancelled, so code that asks
    // either one finds nothing left to wait for.
    const TaskHandle empty;
    EXPECT_TRUE(empty.isFinished());
    EXPECT_TRUE(empty.token().isCancelled());
}

TEST(TaskHandle, ADetachedTaskRunsToItsEndUncancelled) {
    OneShot<void> gate;
    auto finished = std::make_shared<bool>(false);
    TaskHandle handle = TaskHandle::start([gate, finished](CancelToken token) -> QCoro::Task<void> {
        co_await gate;
        // Throws if detaching or dropping the handle had cancelled the token, and then `finished`
        // would never be set.
        token.throwIfCancelled();
        *finished = true;
    });
    const CancelToken token = handle.token();
    handle.detach();
    EXPECT_TRUE(handle.isFinished()) << "the handle holds no task any more";
    handle = TaskHandle();
    EXPECT_FALSE(token.isCancelled()) << "neither detaching nor dropping the handle afterwards cancels";

    gate.resume();
    EXPECT_TRUE(waitUntil([&] { return *finished; }));
}

TEST(TaskHandle, AFailingBodyIsReportedNotLostUnseen) {
    // Static because a Qt message handler is a plain function pointer, so the lambda can't
    // capture, and a static local can be used without capturing. It is cleared first because it
    // keeps its text if the test is repeated in one process.
    static QString logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { logged += message; });
    OneShot<void> gate;
    const TaskHandle handle = TaskHandle::start([gate](CancelToken) -> QCoro::Task<void> {
        co_await gate;
        throw std::runtime_error("quota exceeded");
    });
    gate.resume();
    const bool finished = waitUntil([&] { return handle.isFinished(); });
    // Put back before the assertion, which returns from the test on failure and would leave the
    // handler installed for later tests.
    qInstallMessageHandler(previous);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(logged.contains("quota exceeded")) << logged.toStdString();
}

// What QCoro 0.8 itself does with a task whose Task object is dropped while it runs: the
// behaviour TaskHandle and the rest of the toolkit are built on.
namespace {

// Everything is taken by value, so the coroutine frame holds its own copies and can outlive the
// caller's Task object. The probe is a local in that frame and reports when it is freed.
QCoro::Task<int> gatedTask(OneShot<void> gate, std::shared_ptr<bool> started, std::shared_ptr<bool> frameGone,
                           bool fails) {
    FrameProbe probe{std::move(frameGone)};
    *started = true;
    co_await gate;
    if (fails)
        throw std::runtime_error("nobody hears this");
    co_return 1;
}

} // namespace

TEST(QCoroTask, ADroppedRunningTaskRunsOnAndFreesItsFrameAtTheEnd) {
    // Both endings are tried, since an exception that no one awaits must free the frame just as a
    // value does, without ending the program.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "ending with an exception" : "ending with a value");
        OneShot<void> gate;
        auto started = std::make_shared<bool>(false);
        auto frameGone = std::make_shared<bool>(false);
        {
            auto task = gatedTask(gate, started, frameGone, fails);
            EXPECT_TRUE(*started) << "tasks start eagerly, inside the call";
            EXPECT_FALSE(task.isReady());
        }
        EXPECT_FALSE(*frameGone) << "destroying the Task object detaches the coroutine, it does not stop it";
        gate.resume();
        EXPECT_TRUE(waitUntil([&] { return *frameGone; })) << "the frame frees itself at final suspend";
    }
}
