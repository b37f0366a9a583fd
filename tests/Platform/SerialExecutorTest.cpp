/*
 * These tests run jobs on a SerialExecutor and check where, when and in what order they ran. A job
 * goes from the test's main thread to the executor's worker, and its result or exception comes
 * back through the awaited task, which runTask() drives to its end. Jobs share plain variables
 * with the test without a lock, which works because one worker runs them in turn and the test
 * reads them only after an awaited result or the executor's destruction. Where order matters, a
 * first job blocks on a promise so that the rest pile up behind it.
 */
#include "Platform/SerialExecutor.h"

#include "support/AsyncTestHelpers.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using orvane::runTask;

using orvane::SerialExecutor;

namespace {

struct Record {
    std::vector<int> resumedOrder;
    bool allResumedOnMain = true;
    // Touched only from the executor's worker.
    std::set<std::thread::id> workerThreads;
    int inside = 0;
    int maxInside = 0;
};

// Runs up to its first co_await inside the call, so the job is queued by the time submit()
// returns. The executor and the record are held by reference and must outlive the task.
QCoro::Task<void> submit(SerialExecutor &executor, int index, Record &record) {
    auto job = [index, &record] {
        record.workerThreads.insert(std::this_thread::get_id());
        // Two overlapping jobs would both raise `inside` before either lowered it, giving a
        // maximum of 2; jobs run one at a time leave it at 1.
        record.maxInside = std::max(record.maxInside, ++record.inside);
        --record.inside;
        return index;
    };
    const int value = co_await executor.run(std::move(job));
    record.resumedOrder.push_back(value);
    record.allResumedOnMain = record.allResumedOnMain && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

TEST(SerialExecutor, ResultsComeBackInSubmissionOrderOnTheMainThread) {
    SerialExecutor executor;
    Record record;
    std::vector<QCoro::Task<void>> tasks;
    // All 50 jobs are queued before the first task is awaited, so the executor has a real backlog
    // to keep in order.
    for (int i = 0; i < 50; ++i)
        tasks.push_back(submit(executor, i, record));
    for (auto &task : tasks)
        runTask(std::move(task));

    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i)
        expected[i] = i;
    EXPECT_EQ(record.resumedOrder, expected);
    EXPECT_TRUE(record.allResumedOnMain);
    // Asserted, not just expected, because the next line dereferences begin() and an empty set has
    // nothing there.
    ASSERT_EQ(record.workerThreads.size(), 1u) << "one worker thread per executor";
    EXPECT_NE(*record.workerThreads.begin(), std::this_thread::get_id());
    EXPECT_EQ(record.maxInside, 1);
}

TEST(SerialExecutor, AnExceptionThrownOnTheWorkerReachesTheAwaiter) {
    SerialExecutor executor;
    try {
        // The lambda only throws, so without `-> int` its return type would be deduced as void.
        runTask(executor.run([]() -> int { throw std::runtime_error("database is locked"); }));
        FAIL() << "the exception should reach the awaiting coroutine";
    } catch (const std::runtime_error &error) {
        EXPECT_EQ(std::string(error.what()), "database is locked");
    }
    EXPECT_EQ(runTask(executor.run([] { return std::string("still serving"); })), "still serving");
}

TEST(SerialExecutor, DestroyingItFinishesTheQueuedWorkFirst) {
    auto executor = std::make_unique<SerialExecutor>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<int> ran; // written on the worker, read after the join
    auto blocked = executor->run([released, &ran] {
        released.wait();
        ran.push_back(0);
    });
    std::vector<QCoro::Task<int>> queued;
    // The unique_ptr capture makes each job move-only, so this also holds run() to accepting jobs
    // that can't be copied. Job 2 records 2 and returns 200.
    for (int i = 1; i <= 3; ++i)
        queued.push_back(executor->run([i, &ran, owned = std::make_unique<int>(i * 100)] {
            ran.push_back(i);
            return *owned;
        }));
    // Has to come before reset(): destruction waits for the queued jobs, and the first one would
    // otherwise block the worker forever.
    release.set_value();
    executor.reset();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));

    runTask(std::move(blocked));
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(runTask(std::move(queued[i - 1])), i * 100) << "awaiters still get their results";
}

// Work for idle time lets awaited work queued before it starts go first, runs in its own order,
// and is done before the executor goes.
TEST(SerialExecutor, IdleWorkRunsOnlyWhenNoAwaitedWorkWaits) {
    auto executor = std::make_unique<SerialExecutor>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<int> ran; // written on the worker, read after the join
    std::thread::id idleOn;
    auto blocked = executor->run([released, &ran] {
        released.wait();
        ran.push_back(0);
    });
    executor->runWhenIdle([&ran, &idleOn]() noexcept {
        idleOn = std::this_thread::get_id();
        ran.push_back(10);
    });
    executor->runWhenIdle([&ran]() noexcept { ran.push_back(11); });
    // Queued after both idle jobs but while the worker is still held, so it must run ahead of
    // them: 0, 1, 10, 11.
    auto awaited = executor->run([&ran] { ran.push_back(1); });
    release.set_value();
    runTask(std::move(blocked));
    runTask(std::move(awaited));
    // Once the idle work has run, an awaited job behind it returns everything seen so far.
    std::vector<int> seen;
    // An awaited probe may itself overtake the idle jobs and see just two entries, so it is
    // repeated until all four are there. The copy is made on the worker, which keeps the read from
    // racing with the writes.
    while (seen.size() < 4)
        seen = runTask(executor->run([&ran] { return ran; }));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 10, 11}));
    EXPECT_NE(idleOn, std::this_thread::get_id());

    executor->runWhenIdle([&ran]() noexcept { ran.push_back(12); });
    executor.reset();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 10, 11, 12}));
}
