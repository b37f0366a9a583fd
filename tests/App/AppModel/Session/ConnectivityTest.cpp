/*
 * Reports network changes, wakes, a quit and refreshes to the model and checks what each sets off,
 * mostly by counting the requests that reach the fake back end. The model keeps the last reported
 * path as its online state, and pollingTask marks a session that came up. When the network
 * returns, the model bootstraps if there is no polling and otherwise refreshes the selected
 * conversation. connect() brings up such a session for the tests.
 */
#include "../SessionTestSupport.h"

#include "Demo/DemoChatService.h"
#include "Platform/SystemEvents.h"
#include "support/Thrown.h"

using namespace orvane;
using namespace orvane::modeltest;

namespace {

class Connectivity : public SessionTest {
protected:
    // A session that came up: the cached list, the selected conversation and polling.
    void connect() {
        backEnd->pages.insert(QString(), page({kA, kB}));
        backEnd->history.insert(kA.id, {message(QStringLiteral("spaces/A/messages/1"), kA.id)});
        runTask(model->bootstrap());
        ASSERT_EQ(model->selectedID(), kA.id);
        ASSERT_TRUE(model->pollingTask);
    }

    const Conversation kA = conversation(QStringLiteral("spaces/A"));
    const Conversation kB = conversation(QStringLiteral("spaces/B"));
};

using Status = Reachability::Status;

} // namespace

TEST_F(Connectivity, WhatEachReportedPathMakesOfTheOnlineStateAndTheStatusLine) {
    struct Row {
        const char *name;
        bool demo;
        bool onlineBefore;
        Status status;
        bool onlineAfter;
        bool offlineStatus;
    };
    const QList<Row> rows{
        {"online, unsatisfied", false, true, Status::unsatisfied, false, true},
        {"offline, unsatisfied again: the line is written again", false, false, Status::unsatisfied, false, true},
        {"online, satisfied", false, true, Status::satisfied, true, false},
        {"demo, unsatisfied", true, true, Status::unsatisfied, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        model = makeModel();
        model->setIsDemo(row.demo);
        model->setOnline(row.onlineBefore);
        // A marker text shows whether the line was written at all. The second row depends on it,
        // since its online state is false before and after.
        model->setStatus(QStringLiteral("before"));
        runTask(model->pathDidUpdate(row.status));
        EXPECT_EQ(model->online(), row.onlineAfter);
        EXPECT_EQ(model->status(), row.offlineStatus ? "Offline · drafts stay on this computer" : "before");
        EXPECT_EQ(backEnd->accountCalls, 0) << "no service: nothing connects";
    }
}

TEST_F(Connectivity, TheNetworkComingBackConnectsOnceAndAConnectedSessionRefreshesInstead) {
    // A sign-in whose bootstrap never completed: no polling yet, so the return connects.
    runTask(model->pathDidUpdate(Status::unsatisfied));
    runTask(model->pathDidUpdate(Status::satisfied));
    // The model is already online here, and a satisfied path acts only on a change from offline.
    runTask(model->pathDidUpdate(Status::satisfied));
    EXPECT_EQ(backEnd->accountCalls, 1) << "the second satisfied path changes nothing";
    EXPECT_TRUE(model->pollingTask) << "the session came up";

    // Connected: the return flushes the read state and refreshes the selection, no new bootstrap.
    model = makeModel();
    // A new back end starts its counters at zero, so the single account request expected below is
    // the one made by connect().
    backEnd = std::make_shared<FakeChatService>();
    model->service = backEnd;
    connect();
    const Timestamp read{700'000'050};
    // kB is not the selected conversation, so a read mark for it can only come from the flush and
    // not from refreshing kA.
    model->locallyReadThrough.insert(kB.id, read);
    backEnd->messageRequests.clear();
    runTask(model->pathDidUpdate(Status::unsatisfied));
    model->setIssue(QStringLiteral("an old problem"));
    runTask(model->pathDidUpdate(Status::satisfied));
    EXPECT_EQ(backEnd->accountCalls, 1);
    EXPECT_EQ(backEnd->messageRequests, QStringList{kA.id}) << "the selected conversation is refreshed";
    EXPECT_FALSE(model->issue());
    ASSERT_TRUE(waitUntil([&] { return !backEnd->markedRead.isEmpty(); }));
    EXPECT_EQ(backEnd->markedRead.constFirst(), std::make_pair(kB.id, read));
    EXPECT_EQ(runTask(model->repository->localReadMarkers()).value(kB.id), read);
}

TEST_F(Connectivity, AWakeActsOnTheLastReportedStateOnly) {
    model->setOnline(false);
    model->systemDidWake();
    runPendingEvents();
    EXPECT_EQ(backEnd->accountCalls, 0) << "asleep offline, awake offline";

    model->setOnline(true);
    model->systemDidWake();
    ASSERT_TRUE(waitUntil([&] { return !model->busy() && backEnd->accountCalls == 1; }));

    // A wake during sign-out does nothing.
    model->pollingTask.reset();
    model->setSigningOut(true);
    model->systemDidWake();
    runPendingEvents();
    EXPECT_EQ(backEnd->accountCalls, 1);
}

TEST_F(Connectivity, QuittingClosesTheCache) {
    connect();
    // The test keeps its own reference so that the cache can still be asked after the quit; a
    // closed one throws on reading.
    const std::shared_ptr<EncryptedRepository> cache = model->repository;
    model->applicationWillTerminate();
    EXPECT_TRUE(thrownBy<std::exception>([&] { runTask(cache->conversations()); }));

    // No expectation follows: with no repository left, the call only has to return.
    model->repository.reset();
    model->applicationWillTerminate();
}

TEST_F(Connectivity, RefreshNeedsASelectionAndTheNetworkAndMarksWhatIsInView) {
    connect();
    backEnd->messageRequests.clear();
    // Each condition is broken alone: first offline with a selection, then online without one. The
    // empty request list below covers both refreshes.
    model->setOnline(false);
    runTask(model->refresh());
    model->setOnline(true);
    const std::optional<QString> selected = model->selectedID();
    model->setSelectedID(std::nullopt);
    runTask(model->refresh());
    EXPECT_TRUE(backEnd->messageRequests.isEmpty());

    model->setSelectedID(selected);
    model->setIsViewingLatestMessages(true);
    // The second message is new to the model, so the refresh has a row to add and a newer one to
    // mark as read.
    backEnd->history.insert(kA.id, {message(QStringLiteral("spaces/A/messages/1"), kA.id),
                                    message(QStringLiteral("spaces/A/messages/2"), kA.id)});
    runTask(model->refresh());
    EXPECT_EQ(backEnd->messageRequests, QStringList{kA.id});
    EXPECT_EQ(model->messages().size(), 2);
    EXPECT_EQ(model->status(), "Live sync unavailable · selected conversation still refreshes")
        << "the test has no relay configuration";
    ASSERT_TRUE(waitUntil([&] { return !backEnd->markedRead.isEmpty(); })) << "the newest row in view is read";
    EXPECT_EQ(backEnd->markedRead.constFirst().first, kA.id);
}

TEST_F(Connectivity, TheDemoStaysOnlineWhateverTheNetworkSays) {
    model->service = std::make_shared<DemoChatService>(clock);
    model->setIsDemo(true);
    runTask(model->bootstrap());
    // Read after the bootstrap, so that the offline report is compared with the line of a demo
    // session that has come up.
    const QString status = model->status();
    runTask(model->pathDidUpdate(Status::unsatisfied));
    EXPECT_TRUE(model->online());
    EXPECT_EQ(model->status(), status);
}
