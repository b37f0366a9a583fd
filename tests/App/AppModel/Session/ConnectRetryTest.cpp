/*
 * Makes the first connection fail in different ways and checks what stays on screen and when the
 * next attempt comes. The tests plant an error in the fake back end or the keychain, run
 * bootstrap(), and read the issue, status line and retry state off the model. They move the clock
 * by hand or by auto-advance, so waits can be compared exactly.
 */
#include "../SessionTestSupport.h"

#include "Demo/DemoChatService.h"

using namespace orvane;
using namespace orvane::modeltest;

namespace {

class ConnectRetry : public SessionTest {
protected:
    // What start-up shows of a cached account before the bootstrap runs.
    void showCachedAccount(const QList<Conversation> &conversations) {
        seedCache(conversations);
        model->setAccount(account());
        model->repository = accountCache();
        model->mergeCachedConversations(runTask(model->repository->conversations()), {});
    }

    // The monotonic times of the account requests, one per bootstrap.
    QList<double> accountTimes;
    void recordAccountTimes() {
        backEnd->onAccount = [this] { accountTimes.append(clock.monotonicNow()); };
    }
};

const Conversation kA = conversation(QStringLiteral("spaces/A"));
const Conversation kB = conversation(QStringLiteral("spaces/B"));

} // namespace

TEST_F(ConnectRetry, ARefusedAccountKeepsTheCachedOneReselectsAndRetriesAfterFiveSeconds) {
    showCachedAccount({kA, kB});
    const QList<Conversation> shown = model->conversations();
    backEnd->accountError = std::make_exception_ptr(ChatError::authentication());
    recordAccountTimes();
    LogCapture log;
    StatusHistory statuses(*model);
    runTask(model->bootstrap());

    // The re-selection's refresh writes its own line afterwards.
    EXPECT_EQ(statuses.values.constFirst(), "Cached account · reconnect to refresh");
    EXPECT_EQ(model->issue(), ChatError::authentication().errorDescription());
    EXPECT_EQ(model->conversations(), shown);
    EXPECT_EQ(model->selectedID(), shown.constFirst().id) << "the first conversation shows its cached messages";
    EXPECT_TRUE(model->connectFailed);
    EXPECT_FALSE(model->busy());
    EXPECT_TRUE(relayLines(log).contains("startup failed before live sync: ChatError.authentication"));

    // 4.9 seconds is just short of the five-second wait. Pending events are run so that a retry
    // that came too early would be counted; the last 0.1 then completes the wait.
    clock.advance(4.9);
    runPendingEvents();
    EXPECT_EQ(accountTimes.size(), 1);
    clock.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return accountTimes.size() == 2; }));
}

TEST_F(ConnectRetry, TheStatusSaysWhetherAnAccountIsShownAndWhatFailedIsNamedOnlyByItsKind) {
    // Each failure's own lines; a re-selection's refresh may follow them.
    StatusHistory statuses(*model);
    // Nothing shown, and the account request fails: nothing to select either.
    backEnd->accountError = std::make_exception_ptr(ChatError::network());
    runTask(model->bootstrap());
    EXPECT_EQ(model->status(), "Connection needs attention");
    EXPECT_FALSE(model->selectedID());

    // The fetched account's cache cannot be opened: the earlier account and cache stay.
    showCachedAccount({kA});
    // Holding the pointer keeps the old repository alive, so a new one could not sit at the same
    // address and pass the comparison.
    const std::shared_ptr<EncryptedRepository> earlier = model->repository;
    backEnd->accountError = nullptr;
    backEnd->accountValue = account(QStringLiteral("users/2"), QStringLiteral("Bo"));
    // The account request now succeeds with users/2, so it is the refused keychain write that ends
    // the run, before the model takes over the new account.
    keychain->failNext(InMemoryKeychain::Operation::add, KeychainStatus::notAvailable,
                       QStringLiteral("Orvane.database"));
    statuses.values.clear();
    runTask(model->bootstrap());
    EXPECT_EQ(model->account()->id, "users/1");
    EXPECT_EQ(model->repository, earlier);
    EXPECT_EQ(model->issue(), "The operation could not be completed (StorageError).");
    EXPECT_EQ(statuses.values.value(0), "Cached account · reconnect to refresh");

    // A failure once the run's cache is open: its account is shown, whatever was shown before.
    model->setAccount(std::nullopt);
    backEnd->accountValue = account();
    // The account was cleared above, so the one found afterwards can only have been set by this
    // run, which gets past the account request and stops at the page request.
    backEnd->pageErrors.insert(QString(), std::make_exception_ptr(ChatError::server(503)));
    statuses.values.clear();
    runTask(model->bootstrap());
    EXPECT_EQ(model->account(), account());
    EXPECT_EQ(statuses.values.value(0), "Cached account · reconnect to refresh");
    EXPECT_EQ(model->issue(), ChatError::server(503).errorDescription());
}

TEST_F(ConnectRetry, TheDemoShowsItsFailureButNeverRetries) {
    model->service = std::make_shared<DemoChatService>(clock);
    model->setIsDemo(true);
    // The demo service does not read the fake back end's accountError, so the failure comes from
    // the keychain instead.
    keychain->failNext(InMemoryKeychain::Operation::add, KeychainStatus::notAvailable,
                       QStringLiteral("Orvane.database"));
    runTask(model->bootstrap());
    EXPECT_TRUE(model->connectFailed);
    EXPECT_EQ(model->status(), "Connection needs attention");
    EXPECT_FALSE(model->connectRetryTask);
    EXPECT_EQ(model->connectRetryDelay, 5.0);
}

TEST_F(ConnectRetry, RetriesBackOffToTenMinutesAndRefreshStartsAgainAtFive) {
    backEnd->accountError = std::make_exception_ptr(ChatError::network());
    recordAccountTimes();
    // Each wait now elapses by itself. Auto-advance is switched off after ten requests so that the
    // next wait stays pending for the refresh to cancel.
    clock.setAutoAdvance(true);
    runTask(model->bootstrap());
    ASSERT_TRUE(waitUntil([&] { return accountTimes.size() == 10; }));
    clock.setAutoAdvance(false);
    QList<double> waits;
    // Ten requests give nine gaps. The wait doubles from 5 to 320; the next doubling would be 640,
    // which is held at 600, and the one after stays there.
    for (qsizetype i = 1; i < accountTimes.size(); ++i)
        waits.append(accountTimes.at(i) - accountTimes.at(i - 1));
    EXPECT_EQ(waits, (QList<double>{5, 10, 20, 40, 80, 160, 320, 600, 600}));

    // Refresh reconnects at once, and the retry after its failure waits 5 seconds again.
    const CancelToken pending = model->connectRetryTask->token();
    const double refreshedAt = clock.monotonicNow();
    runTask(model->refresh());
    EXPECT_TRUE(pending.isCancelled());
    ASSERT_EQ(accountTimes.size(), 11);
    EXPECT_EQ(accountTimes.constLast(), refreshedAt);
    clock.advance(5);
    ASSERT_TRUE(waitUntil([&] { return accountTimes.size() == 12; }));
    EXPECT_EQ(accountTimes.constLast() - refreshedAt, 5);

    // A success clears the failure and the back-off.
    backEnd->accountError = nullptr;
    // The retry five seconds after the refresh failed too, so the wait has doubled to 10.
    clock.advance(10);
    ASSERT_TRUE(waitUntil([&] { return !model->connectFailed; }));
    EXPECT_EQ(model->connectRetryDelay, 5.0);
    EXPECT_FALSE(model->connectRetryTask);
}

TEST_F(ConnectRetry, ARetryThatComesWhileOfflineLeavesTheReconnectToTheNetwork) {
    backEnd->accountError = std::make_exception_ptr(ChatError::network());
    recordAccountTimes();
    runTask(model->bootstrap());
    runTask(model->pathDidUpdate(Reachability::Status::unsatisfied));
    EXPECT_EQ(model->status(), "Offline · drafts stay on this computer");
    // The wait runs out while the model is offline: the retry ends without a request and without
    // starting another wait, which leaves the reconnect to the path update below.
    clock.advance(5);
    runPendingEvents();
    EXPECT_EQ(accountTimes.size(), 1);
    EXPECT_TRUE(model->connectRetryTask->isFinished()) << "nothing is scheduled";

    backEnd->accountError = nullptr;
    runTask(model->pathDidUpdate(Reachability::Status::satisfied));
    EXPECT_EQ(accountTimes.size(), 2);
    EXPECT_FALSE(model->connectFailed);
}
