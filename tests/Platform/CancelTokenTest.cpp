/*
 * Checks a token whose copies share one cancelled flag and one set of callbacks. cancel() sets the
 * flag and then runs each callback once, however many copies or threads call it. Children are
 * cancelled with their parent but never cancel it, and a callback can be taken back by its id or
 * by a scoped registration.
 */
#include "Platform/CancelToken.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using orvane::CancellationError;
using orvane::CancelRegistration;
using orvane::CancelToken;

TEST(CancelToken, CallbacksRunOnceAfterTheFlagIsSet) {
    CancelToken token;
    int runs = 0;
    bool sawCancelled = false;
    token.onCancel([&] {
        ++runs;
        // Calls back into the token: would deadlock if callbacks ran under its lock.
        sawCancelled = token.isCancelled();
    });
    EXPECT_FALSE(token.isCancelled());
    EXPECT_NO_THROW(token.throwIfCancelled());

    // cancel() works through a const copy because the state is shared; the second call finds the
    // flag set and runs nothing again.
    const CancelToken copy = token;
    copy.cancel();
    token.cancel();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(sawCancelled);
    EXPECT_THROW(token.throwIfCancelled(), CancellationError);

    int late = 0;
    token.onCancel([&] { ++late; });
    EXPECT_EQ(late, 1) << "a callback added to a cancelled token runs at once";
}

TEST(CancelToken, ConcurrentCancelsRunEachCallbackOnce) {
    CancelToken token;
    std::atomic<int> runs = 0;
    for (int i = 0; i < 10; ++i)
        token.onCancel([&runs] { ++runs; });
    // Each thread has its own copy of the token on the same state: 10 callbacks and 8 cancels must
    // give 10 runs, not 80.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([token] { token.cancel(); });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(runs, 10);
}

TEST(CancelToken, RemovedCallbacksDoNotRun) {
    CancelToken token;
    int removed = 0;
    int kept = 0;
    int scoped = 0;
    const auto id = token.onCancel([&] { ++removed; });
    token.onCancel([&] { ++kept; });
    {
        CancelRegistration registration(token, [&] { ++scoped; });
    }
    token.removeOnCancel(id);
    // Removing an id a second time, or one that was not given out, has no effect and leaves the
    // other callback in place.
    token.removeOnCancel(id);
    token.removeOnCancel(987654);
    token.cancel();
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(scoped, 0) << "a registration takes its callback away when it goes out of scope";
    EXPECT_EQ(kept, 1);
}

TEST(CancelToken, ChildrenFollowTheirParentButNotTheOtherWay) {
    CancelToken parent;
    const CancelToken child = parent.child();
    const CancelToken grandchild = child.child();
    const CancelToken sibling = parent.child();

    // Cancelling the middle token reaches down to the grandchild, not up to the parent or across
    // to the sibling.
    child.cancel();
    EXPECT_TRUE(grandchild.isCancelled());
    EXPECT_FALSE(parent.isCancelled());
    EXPECT_FALSE(sibling.isCancelled());

    parent.cancel();
    EXPECT_TRUE(sibling.isCancelled());
    EXPECT_TRUE(parent.child().isCancelled()) << "a child of a cancelled token starts cancelled";
}

TEST(CancelToken, ChildrenThatDieFirstLeaveTheParentWorking) {
    CancelToken parent;
    // Each child dies at the end of its statement, so the later cancel must pass over a thousand
    // dead children and still reach the survivor.
    for (int i = 0; i < 1000; ++i)
        (void)parent.child();
    const CancelToken survivor = parent.child();
    parent.cancel();
    EXPECT_TRUE(survivor.isCancelled());
}

TEST(CancelToken, NoneIsNeverCancelledButItsChildrenCanBe) {
    const CancelToken none = CancelToken::none();
    int runs = 0;
    none.onCancel([&] { ++runs; });
    none.cancel();
    EXPECT_FALSE(none.isCancelled());
    EXPECT_EQ(runs, 0);

    const CancelToken child = none.child();
    child.cancel();
    EXPECT_TRUE(child.isCancelled());
    EXPECT_FALSE(none.isCancelled());
    EXPECT_FALSE(CancelToken::none() == none) << "each none() is a token of its own";
    EXPECT_TRUE(CancelToken(none) == none);
}
