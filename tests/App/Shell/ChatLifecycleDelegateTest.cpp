/*
 * Checks how a quit is held while a draft is saved, and how the hold ends: by a finished save, a
 * failed one or a timeout. beginTermination() starts the flush, which waits at a gate the test
 * opens, while a virtual clock stands in for real waiting. The delegate reports through two
 * callbacks, one counted as a termination and the other recorded as an alert. Events must be run
 * after opening the gate or moving the clock, so that the waiting coroutines continue.
 */
#include "App/Shell/ChatLifecycleDelegate.h"
#include "Chat/ChatError.h"
#include "Platform/VirtualClock.h"
#include "support/AsyncTestHelpers.h"

#include <gtest/gtest.h>

#include <optional>

namespace orvane {
namespace {

// A quit hold whose ending and alerts are recorded, over a virtual clock that moves only when told.
class HeldQuit : public ::testing::Test {
protected:
    struct Alert {
        QString message;
        QString informative;
        QString button;
    };

    VirtualClock clock;
    int terminations = 0;
    QList<Alert> alerts;
    ChatLifecycleDelegate delegate{clock, [this] { ++terminations; },
                                   [this](QString message, QString informative, QString button) {
                                       alerts.append({message, informative, button});
                                   }};
    int flushes = 0;
    Gate gate;
    std::exception_ptr failure;

    // A flush that waits at the gate, then fails with `failure` when one is set.
    void installFlush() {
        delegate.flushDraft = [this]() -> QCoro::Task<void> {
            ++flushes;
            co_await gate.wait();
            if (failure)
                std::rethrow_exception(failure);
        };
    }
    // Advances by the whole timeout, so a hold begun earlier is past its limit whatever time it
    // had already used.
    void pastTimeout() {
        clock.advance(ChatLifecycleDelegate::kFlushTimeoutSeconds);
        runPendingEvents();
    }
};

TEST_F(HeldQuit, WithoutAFlushTheQuitIsAllowedAtOnceAndNoAlertFollows) {
    delegate.beginTermination();
    runPendingEvents();
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(delegate.terminating());
    pastTimeout();
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(terminations, 1);
}

TEST_F(HeldQuit, ASaveThatEndsInTimeAllowsTheQuitAndTheTimeoutStaysSilent) {
    installFlush();
    delegate.beginTermination();
    runPendingEvents();
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(delegate.terminating());
    gate.open();
    runPendingEvents();
    EXPECT_EQ(terminations, 1);
    pastTimeout();
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(terminations, 1);
}

TEST_F(HeldQuit, AFailedSaveKeepsTheApplicationOpenAndSaysWhy) {
    installFlush();
    failure = std::make_exception_ptr(ChatError::invalidInput(QStringLiteral("The disk is full.")));
    // The gate is open beforehand, so the flush fails without waiting and the clock plays no part.
    gate.open();
    delegate.beginTermination();
    runPendingEvents();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, QStringLiteral("Your draft could not be saved"));
    EXPECT_EQ(alerts[0].informative,
              QStringLiteral("Velquor will stay open so you can keep or copy your draft. The disk is full."));
    EXPECT_EQ(alerts[0].button, QStringLiteral("Keep Open"));
    // The failure has ended the hold, so the timeout must not add a second alert.
    pastTimeout();
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(terminations, 0);
    EXPECT_FALSE(delegate.terminating());
}

TEST_F(HeldQuit, ASaveThatHangsIsGivenUpAfterFiveSecondsAndItsLateEndChangesNothing) {
    installFlush();
    delegate.beginTermination();
    // Stops 0.01 seconds short of the limit, where the quit must still be waiting without an
    // alert.
    clock.advance(ChatLifecycleDelegate::kFlushTimeoutSeconds - 0.01);
    runPendingEvents();
    EXPECT_TRUE(alerts.isEmpty());
    pastTimeout();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].informative.endsWith(QStringLiteral(" Saving took too long.")));

    gate.open();
    runPendingEvents();
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(HeldQuit, ARepeatedQuitJoinsTheHeldOne) {
    installFlush();
    delegate.beginTermination();
    delegate.beginTermination();
    runPendingEvents();
    // Two requests share one flush and one termination number, and so lead to one alert.
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(delegate.termination(), 1);
    pastTimeout();
    EXPECT_EQ(alerts.size(), 1);
    // Lets the suspended flush run to its end while the fixture it uses still exists.
    gate.open();
    runPendingEvents();
}

TEST_F(HeldQuit, AfterAnAbandonedQuitTheNextOneStartsAfreshAndCanSucceed) {
    installFlush();
    delegate.beginTermination();
    pastTimeout();
    ASSERT_EQ(alerts.size(), 1);

    // Releases the abandoned flush together with the new one. Two flushes run but only one
    // termination is counted, so the late end of the first does not quit again.
    gate.open();
    delegate.beginTermination();
    runPendingEvents();
    EXPECT_EQ(flushes, 2);
    EXPECT_EQ(terminations, 1);
    pastTimeout();
    EXPECT_EQ(alerts.size(), 1);
}

} // namespace
} // namespace orvane
