/*
 * Checks how an index range is split into chunks and spread over threads. Coverage passes a
 * callback to the splitter that counts visits per index and notes chunk lengths; the tests then
 * look at both after the call has returned. One test varies count and minimum length, the other
 * blocks the whole global pool to show that the caller makes progress alone.
 */
#include "Platform/BackgroundWork.h"

#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

using namespace orvane;

namespace {

// How many times each index of [0, count) was handed to the work, and the chunks' lengths.
struct Coverage {
    // Counters are atomic because a faulty split could hand one index to two threads at once, and
    // that must show as a count of 2 rather than as a data race.
    std::vector<std::atomic<int>> visits;
    std::mutex mutex;
    std::vector<qsizetype> chunks;

    explicit Coverage(qsizetype count) : visits(std::size_t(count)) {}

    void run(qsizetype count, qsizetype minimumChunk) {
        inParallelChunks(count, minimumChunk, [this](qsizetype begin, qsizetype end) {
            {
                // The lock covers only the shared list of lengths; the visits are counted outside
                // it so that chunks can still overlap in time.
                const std::lock_guard lock(mutex);
                chunks.push_back(end - begin);
            }
            for (qsizetype i = begin; i < end; ++i)
                ++visits[std::size_t(i)];
        });
    }
    [[nodiscard]] bool eachOnce() const {
        for (const std::atomic<int> &visit : visits) {
            if (visit != 1)
                return false;
        }
        return true;
    }
};

} // namespace

TEST(ParallelChunks, EveryIndexIsWorkedOnceInChunksNoShorterThanAsked) {
    struct Case {
        const char *name;
        qsizetype count;
        qsizetype minimumChunk;
        int maximumChunks;
    };
    const int threads = QThread::idealThreadCount();
    // The upper bound is the number of whole minimum chunks that fit, capped by the thread count:
    // 19 / 10 gives 1, 20 / 10 gives 2, 1003 / 100 gives 10. A minimum of zero is bounded as if it
    // were one, so 5 indices give at most 5 chunks.
    const QList<Case> cases{
        {"nothing", 0, 10, 1},
        {"shorter than two chunks", 19, 10, 1},
        {"two chunks", 20, 10, 2},
        {"an uneven split", 1'003, 100, std::min(10, threads)},
        {"more chunks than threads", 100'000, 10, threads},
        {"a minimum of zero", 5, 0, std::min(5, threads)},
    };
    for (const Case &c : cases) {
        Coverage coverage(c.count);
        coverage.run(c.count, c.minimumChunk);
        EXPECT_TRUE(coverage.eachOnce()) << c.name;
        // Even a count of zero must call the work once, with an empty range; min_element below
        // also relies on the list not being empty.
        EXPECT_GE(coverage.chunks.size(), 1U) << c.name;
        EXPECT_LE(coverage.chunks.size(), std::size_t(c.maximumChunks)) << c.name;
        // A range shorter than the minimum cannot fill a chunk, hence the smaller of the two: 0
        // for the empty case, 10 for a count of 19.
        EXPECT_GE(*std::min_element(coverage.chunks.cbegin(), coverage.chunks.cend()), std::min(c.count, c.minimumChunk))
            << c.name;
    }
}

// The calling thread takes chunks too: with every pool thread held up, the work still finishes.
TEST(ParallelChunks, AllTheWorkIsDoneWhenThePoolIsBusy) {
    QThreadPool &pool = *QThreadPool::globalInstance();
    QSemaphore release;
    QSemaphore started;
    const int busy = pool.maxThreadCount();
    for (int i = 0; i < busy; ++i) {
        pool.start([&] {
            started.release();
            release.acquire();
        });
    }
    // Waits until each blocker is really running; otherwise a pool thread might still be free to
    // take chunks.
    started.acquire(busy);

    Coverage coverage(50'000);
    coverage.run(50'000, 1'000);
    EXPECT_TRUE(coverage.eachOnce());

    // Released only after the check, and then waited for, because the blockers hold references to
    // the semaphores on this stack.
    release.release(busy);
    pool.waitForDone();
}
