/*
 * Submits 200 jobs to a SerialQueue and checks that they all ran in order on one thread other than
 * the caller's. The queue's destructor at the end of the inner block is the only wait, so the
 * vectors can be read afterwards without the mutex.
 */
#include "Platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace orvane {
namespace {

TEST(SerialQueueTest, RunsEverySubmissionInOrderOffTheCallingThreadBeforeItEnds) {
    std::mutex mutex;
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    {
        SerialQueue queue("test.queue");
        for (int index = 0; index < 200; ++index) {
            queue.submit([&, index] {
                std::lock_guard lock(mutex);
                ran.push_back(index);
                threads.push_back(std::this_thread::get_id());
            });
        }
    }
    ASSERT_EQ(ran.size(), 200u);
    for (int index = 0; index < 200; ++index)
        EXPECT_EQ(ran.at(std::size_t(index)), index);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    for (const std::thread::id &thread : threads)
        EXPECT_EQ(thread, threads.front());
}

} // namespace
} // namespace orvane
