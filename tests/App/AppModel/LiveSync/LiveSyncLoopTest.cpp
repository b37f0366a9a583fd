/*
 * Runs the live sync loop against fakes and judges it by the times and cursors of its polls, its
 * log lines and the status texts it leaves on the model. A test scripts the relay by queueing
 * answers, or by a hook that runs at each poll and may change the clock, the session or the queue.
 * It then starts the loop, directly or through the helper that waits for a number of polls, and
 * compares what was noted. The pauses are virtual, so waits of ten seconds or half an hour are
 * checked as exact numbers.
 */
#include "LiveSyncTestSupport.h"

#include "Platform/Json.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

using namespace orvane;
using namespace orvane::modeltest;

namespace {

using Response = HttpsTestServer::Response;

// The error body as the relay sends it. The code matters beside the status: the tests below use
// 403 with "not_invited" and 409 with "invalid_cursor" for cases the loop treats unlike an
// ordinary failure.
Response relayFailure(int status, const char *code) {
    return Response::json(status, QJsonObject{{"error", QString::fromLatin1(code)}});
}

// The loop of a model over the real relay client, the relay and Workspace Events fakes, a real
// cache and the virtual clock running ahead on its own. Every event poll is noted with its boot
// time and cursor, and answered from `answers` while any are left, then by the relay itself.
class LiveSyncLoop : public LiveSyncTest {
protected:
    void SetUp() override {
        LiveSyncTest::SetUp();
        clock.setAutoAdvance(true);
        relay.relay.setHandler("GET", "/events", [this](const HttpsTestServer::RecordedRequest &request) {
            pollTimes.append(clock.bootNow());
            cursors.append(request.queryValue("cursor").value_or(QString()));
            // The hook gets the number of this poll, counted from 1, and runs before the queue is
            // looked at, so an answer it queues already serves the poll that called it.
            if (onPoll)
                onPoll(pollTimes.size());
            return answers.isEmpty() ? std::optional<Response>() : std::optional<Response>(answers.takeFirst());
        });
    }
    void TearDown() override { stopLoop(); }
    // A new model, back end and cache, with nothing polled yet.
    void restartLoop() {
        // The loop must have ended before its model and cache are replaced. Forgetting the client
        // makes the next runUntilPolls enroll a new device. The queued answers and the hook stay
        // as they are, so a test has to replace them itself.
        stopLoop();
        restart();
        pollTimes.clear();
        cursors.clear();
        relayClient.reset();
    }

    void startLoop(std::shared_ptr<RelayClient> client) {
        relayClient = client;
        // The session number is taken now, at the start. Raising the model's number later
        // therefore makes this loop one of a past session, which several tests rely on.
        loop = TaskHandle::start([model = QPointer<AppModel>(model.get()), session = model->sessionVersion,
                                  repository = cache, client](CancelToken token) {
            return AppModel::runLiveSync(model, session, repository, client, std::move(token));
        });
    }
    void stopLoop() {
        if (!loop)
            return;
        // Cancelling only asks the loop to end. Waiting for it keeps its coroutine from running on
        // while the test changes or destroys what it uses.
        loop->cancel();
        waitUntil([this] { return loop->isFinished(); });
        loop.reset();
    }
    // Runs the loop until it polled `count` times, then stops it.
    void runUntilPolls(qsizetype count) {
        // A client that is already set means the test started the loop itself, and a second loop
        // must not run beside it.
        if (!relayClient)
            startLoop(relay.enrolledClient());
        // A poll is counted when its request arrives, before its answer is handled. A test that
        // checks the effect of poll n therefore waits for poll n + 1. More polls than asked for
        // may have come in, which is why the tests compare only the first entries.
        ASSERT_TRUE(waitUntil([&] { return pollTimes.size() >= count; }));
        stopLoop();
    }
    [[nodiscard]] QList<double> gaps() const {
        QList<double> list;
        for (qsizetype index = 1; index < pollTimes.size(); ++index)
            list.append(std::round((pollTimes.at(index) - pollTimes.at(index - 1)) * 10) / 10);
        // Rounded to a tenth of a second, so that the small steps of the virtual clock around a
        // request do not show: 10.04 becomes 10. From n polls come n - 1 gaps.
        return list;
    }

    // A client whose device record says the subscription ends in a minute, so that it renews
    // before it polls; every renewal fails and its boot time goes to `renewals`.
    std::shared_ptr<RelayClient> clientWhoseRenewalFails() {
        // An enrolled client supplies a valid record, whose expiry is changed and saved to the
        // keychain. The client returned is a new one over the same keychain and origin, so it
        // starts from the changed record.
        RelayDevice device = relay.enrolledClient()->device();
        device.accounts[relay.user.subject].subscriptionExpiresAt = clock.wallNow().addingSeconds(60);
        KeychainRelayStore(relay.relay.origin(), keychain).save(canonicalJson(device.toJson()));
        const QString subscription = device.accounts.value(relay.user.subject).subscription.value_or(QString());
        // Renewing is a PATCH of the subscription named in the record. The failure is permanent,
        // so the length of `renewals` is the number of attempts.
        relay.workspaceEvents.setHandler("PATCH", "/v1/" + subscription, [this](const HttpsTestServer::RecordedRequest &) {
            renewals.append(clock.bootNow());
            return std::optional<Response>(relayFailure(500, "internal"));
        });
        return RelayClient::create(
            relay.relay.origin(), std::nullopt, RelayClient::allSpacesTarget(),
            [this](CancelToken) -> QCoro::Task<RelayTokens> {
                co_return RelayTokens{relay.user.idToken, relay.user.accessToken};
            },
            std::make_shared<KeychainRelayStore>(relay.relay.origin(), keychain), &relay.relay.client(),
            relay.workspaceEvents.endpoint(), clock);
    }

    RelayFixture relay{keychain, clock};
    QList<double> renewals;
    // Kept after the loop stops, since the cached cursor is looked up by this client's device ID.
    std::shared_ptr<RelayClient> relayClient;
    QList<Response> answers;
    std::function<void(qsizetype)> onPoll;
    QList<double> pollTimes;
    QStringList cursors;
    std::optional<TaskHandle> loop;
};

} // namespace

TEST_F(LiveSyncLoop, ANewDevicePollsFromZeroAndKeepsTheCursorOfEachAppliedBatch) {
    relay.relay.appendEvent(relay.user.subject, kCreated, {"spaces/Z/messages/1"});
    StatusHistory statuses(*model);
    LogCapture log;
    runUntilPolls(3);
    // The first poll asks from 0 and receives event 1. The second asks from 1, which shows the
    // cursor was kept, and an empty answer leaves it there for the third.
    EXPECT_EQ(cursors.mid(0, 3), (QStringList{"0", "1", "1"}));
    EXPECT_EQ(runTask(cache->relayCursor(relayClient->deviceID())), 1);
    EXPECT_TRUE(model->relayHealthy);
    // Three successful polls leave a single entry: success that goes on does not set the status
    // anew.
    EXPECT_EQ(statuses.values, QStringList{"Up to date · live sync"});
    const QStringList lines = relayLines(log);
    EXPECT_EQ(lines.first(), "live sync started");
    EXPECT_TRUE(lines.contains("batch: 1 events more=false gap=false poll 0.0s apply 0.0s"));
    EXPECT_EQ(lines.last(), "live sync loop ended");
}

TEST_F(LiveSyncLoop, FailuresBackOffAndSuccessPacesByTheApplicationsActivity) {
    struct Case {
        const char *what;
        QList<Response> answers;
        int events;
        bool active;
        QList<double> gaps;
    };
    // Failures in a row double the pause: 10, 20, 40. After a success the loop waits 2 seconds
    // while the application is active and 10 while it is not. An answer with more to come is
    // followed up after 0.1 seconds.
    const QList<Case> cases{
        {"three failures, then success while active",
         {relayFailure(500, "internal"), relayFailure(503, "busy"), relayFailure(429, "slow_down")}, 0, true,
         {10, 20, 40, 2}},
        {"more to come, a failure, then success while inactive", {}, 2, false, {0.1, 10, 10}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        restartLoop();
        answers = test.answers;
        model->isApplicationActive = [active = test.active] { return active; };
        if (test.events == 2) {
            // One event per batch makes the first answer say that more is waiting. Poll 2 then
            // fails, and poll 3 fetches the second event, which gives the gaps 0.1, 10 and 10.
            relay.relay.setBatchLimit(1);
            relay.relay.appendEvent(relay.user.subject, kCreated, {"spaces/Z/messages/1"});
            relay.relay.appendEvent(relay.user.subject, kCreated, {"spaces/Z/messages/2"});
            // Queued from the hook because the first poll has to reach the relay itself; an answer
            // queued beforehand would be used up by it.
            onPoll = [this](qsizetype poll) {
                if (poll == 2)
                    answers = {relayFailure(500, "internal")};
            };
        }
        StatusHistory statuses(*model);
        runUntilPolls(test.gaps.size() + 1);
        EXPECT_EQ(gaps().mid(0, test.gaps.size()), test.gaps);
        EXPECT_TRUE(statuses.values.contains("Live sync reconnecting · selected conversation still refreshes"));
        EXPECT_EQ(statuses.values.last(), "Up to date · live sync");
        onPoll = nullptr;
    }
}

TEST_F(LiveSyncLoop, AFailureRightAfterAnOfflineWaitPausesAMinute) {
    answers = {relayFailure(500, "internal")};
    model->setOnline(false);
    LogCapture log;
    startLoop(relay.enrolledClient());
    // Going online before the loop has noticed being offline would skip the wait this test is
    // about.
    ASSERT_TRUE(waitUntil([&] { return relayLines(log).contains("offline; live sync waiting"); }));
    model->setOnline(true);
    runUntilPolls(2);
    // The first failure after coming back pauses 60 seconds, not the 10 of an ordinary first
    // failure.
    EXPECT_EQ(gaps(), QList<double>{60});
}

TEST_F(LiveSyncLoop, ActivatingTheApplicationShortensThePostBatchWait) {
    double activeFrom = std::numeric_limits<double>::infinity();
    // The application becomes active five seconds after the first poll. By then the 2 seconds of
    // an active wait have passed, so the next poll follows at once, at 5 seconds and not at the 10
    // of an inactive wait.
    onPoll = [&](qsizetype poll) {
        if (poll == 1)
            activeFrom = clock.bootNow() + 5;
    };
    model->isApplicationActive = [&] { return clock.bootNow() >= activeFrom; };
    runUntilPolls(2);
    EXPECT_EQ(gaps(), QList<double>{5});
}

TEST_F(LiveSyncLoop, AnInviteOnlyRefusalWaitsHalfAnHourWithItsNotice) {
    answers = {relayFailure(403, "not_invited"), relayFailure(403, "not_invited")};
    StatusHistory statuses(*model);
    // Without an account the notice has no address to name and speaks of "your account".
    model->setAccount(std::nullopt);
    // Two refusals, then a success at poll 3. The fourth poll shows that this success was handled,
    // so the notice must be gone by then.
    runUntilPolls(4);
    EXPECT_EQ(gaps().mid(0, 2), (QList<double>{1800, 1800}));
    EXPECT_EQ(statuses.values.first(), "Live updates are invite-only. Ask Ostrel to add your account.");
    EXPECT_FALSE(model->relayInviteNotice) << "cleared by the success that followed";

    restartLoop();
    answers = {relayFailure(403, "not_invited"), relayFailure(500, "internal")};
    runUntilPolls(4);
    // The failure at poll 2 pauses 120 seconds, as it comes straight after the wait of half an
    // hour.
    EXPECT_EQ(gaps().mid(0, 2), (QList<double>{1800, 120})) << "a failure after the invitation wait";
    EXPECT_EQ(model->status(), "Up to date · live sync");
}

TEST_F(LiveSyncLoop, ARejectedCursorLogsOutWithoutDeletingTheSubscriptionAndStartsAfresh) {
    answers = {relayFailure(409, "invalid_cursor")};
    LogCapture log;
    startLoop(relay.enrolledClient());
    // Read before the loop gets to log out, while the client's record still names the
    // subscription.
    const QString subscription = RelayFixture::subscriptionOf(*relayClient);
    ASSERT_TRUE(waitUntil([&] { return relayLines(log).contains("live sync loop ended"); }));
    EXPECT_EQ(relay.relay.requests("POST", "/logout").size(), 1);
    EXPECT_TRUE(relay.workspaceEvents.requests("DELETE", "/v1/" + subscription).isEmpty());
    EXPECT_TRUE(model->missedEventsPending);
    // This rejection waits 5 seconds, as the log line below says, and the delay kept on the model
    // has already doubled to 10 for another one.
    EXPECT_EQ(model->cursorRejectedDelay, 10);
    EXPECT_TRUE(relayLines(log).contains("cursor rejected; re-enrolling in 5s"));
    EXPECT_EQ(model->status(), "Live sync unavailable · selected conversation still refreshes")
        << "the restart found no relay configuration in this test";
}

TEST_F(LiveSyncLoop, ANewSessionOrOfflineNeverTouchesTheStatus) {
    // The session changes while the request is under way, so the failed answer reaches a loop
    // whose session is over. It must end without logging the failure or showing it.
    onPoll = [this](qsizetype) { ++model->sessionVersion; };
    answers = {relayFailure(500, "internal")};
    StatusHistory statuses(*model);
    LogCapture log;
    startLoop(relay.enrolledClient());
    ASSERT_TRUE(waitUntil([&] { return relayLines(log).contains("live sync loop ended"); }))
        << "the loop ends by itself at its session check";
    EXPECT_TRUE(statuses.values.isEmpty());
    EXPECT_FALSE(relayLines(log).filter("poll failed").size());

    restartLoop();
    onPoll = nullptr;
    model->setOnline(false);
    LogCapture offline;
    startLoop(relay.enrolledClient());
    // Several such lines show that the loop keeps coming back to its offline check, and still no
    // poll goes out.
    ASSERT_TRUE(waitUntil([&] { return relayLines(offline).count("offline; live sync waiting") >= 3; }));
    stopLoop();
    EXPECT_TRUE(pollTimes.isEmpty());
    EXPECT_EQ(model->status(), "Connecting…");
}

// A failed renewal alone does not disturb the status while the subscription still has time left:
// poll 1 succeeds and shows live sync as up to date. Only when the expiry has passed does the
// status turn to reconnecting, although the polls themselves go on succeeding.
TEST_F(LiveSyncLoop, ARenewalFailingForGoodIsLoggedAndShowsOnceTheSubscriptionMayHaveLapsed) {
    const auto client = clientWhoseRenewalFails();
    StatusHistory statuses(*model);
    LogCapture log;
    onPoll = [&](qsizetype poll) {
        // The expiry is a wall-clock date 60 seconds ahead, so moving the wall clock by 120 puts
        // it in the past.
        if (poll == 2)
            clock.setWallNow(clock.wallNow().addingSeconds(120));
        // An event about the subscription makes the loop prepare again without waiting out the ten
        // minutes, which accounts for the second renewal.
        if (poll == 3)
            relay.relay.appendEvent(relay.user.subject, kSubscriptionReminder, {});
    };
    startLoop(client);
    runUntilPolls(5);

    EXPECT_EQ(statuses.values.mid(0, 2), (QStringList{"Up to date · live sync",
                                                      "Live sync reconnecting · selected conversation still refreshes"}));
    EXPECT_FALSE(model->relayHealthy);
    EXPECT_TRUE(relayLines(log).filter("prepare failed: ").size() >= 2);
    EXPECT_EQ(renewals.size(), 2) << "once at the start, once more after the subscription event, well within 600 seconds";
}

TEST_F(LiveSyncLoop, AFailedPreparationIsTriedAgainAtTheFirstCycleTenMinutesLater) {
    model->isApplicationActive = [] { return false; };
    startLoop(clientWhoseRenewalFails());
    ASSERT_TRUE(waitUntil([&] { return renewals.size() >= 2; }));
    stopLoop();
    const double between = renewals.at(1) - renewals.at(0);
    EXPECT_GE(between, 600);
    // Inactive polls come every 10 seconds and the retry happens at one of them, so it may be up
    // to one gap late: 600 + 10, with half a second to spare. The same pace gives at least 60
    // polls in between.
    EXPECT_LE(between, 610.5) << "polls go on every ten seconds meanwhile";
    EXPECT_GE(pollTimes.size(), 60);
}

TEST_F(LiveSyncLoop, EachStateKeepsOneStatusLineWhileTheSelectionRefreshesEveryHalfMinute) {
    const QString unavailable = QStringLiteral("Live sync unavailable · selected conversation still refreshes");
    const QString reconnecting = QStringLiteral("Live sync reconnecting · selected conversation still refreshes");
    struct Case {
        const char *what;
        std::function<void()> start;
        QString status;
        // The fewest polls to see before judging; 0 where no relay is configured and so no loop
        // polls.
        qsizetype polls;
    };
    const QList<Case> cases{
        {"no relay configuration", [this] { model->startLiveSync(); }, unavailable, 0},
        {"a relay that keeps failing",
         [this] {
             // Refills the queue at every poll, so the relay's own answer is not reached and the
             // failures do not end.
             onPoll = [this](qsizetype) { answers = {relayFailure(500, "internal")}; };
             startLoop(relay.enrolledClient());
         },
         reconnecting, 3},
        {"a subscription that may have lapsed",
         [this] {
             // Its renewal failed at the start, and its expiry passes before the second poll.
             onPoll = [this](qsizetype poll) {
                 if (poll == 2)
                     clock.setWallNow(clock.wallNow().addingSeconds(120));
             };
             startLoop(clientWhoseRenewalFails());
         },
         reconnecting, 3},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        restartLoop();
        model->setSelectedID(QStringLiteral("spaces/A"));
        cacheMessages(QStringLiteral("spaces/A"), {});
        backEnd->history.insert(QStringLiteral("spaces/A"), {});
        test.start();
        ASSERT_TRUE(waitUntil([&] { return model->status() == test.status; }));

        // From live sync's first word in that state on, a few minutes of refreshes change nothing.
        StatusHistory statuses(*model);
        model->startPolling();
        const double until = clock.monotonicNow() + 300;
        ASSERT_TRUE(waitUntil([&] {
            // In 300 seconds a refresh every half minute comes about ten times; asking for five
            // leaves room while still proving that refreshes took place.
            return clock.monotonicNow() >= until && pollTimes.size() >= test.polls
                   && backEnd->messageRequests.count(QStringLiteral("spaces/A")) >= 5;
        }));
        stopLoop();
        // The hook would otherwise carry over into the next case, as restarting does not clear it.
        onPoll = nullptr;

        EXPECT_EQ(statuses.values, QStringList()) << statuses.values.join(u'|').toStdString();
        EXPECT_EQ(model->status(), test.status);
    }
}

// Three runs over the same three events: one undisturbed as the measure, one whose second message
// fails at first, and one whose session is replaced part-way. The relay keeps the events, and each
// restart polls as a new device from 0, so every run receives the whole batch again.
TEST_F(LiveSyncLoop, OnlyABatchAppliedInFullKeepsItsCursorAndApplyingItAgainEqualsApplyingItOnce) {
    const QStringList names{"spaces/A/messages/1", "spaces/A/messages/2", "spaces/B/messages/3"};
    for (const QString &name : names)
        relay.relay.appendEvent(relay.user.subject, kCreated, {name});
    // Repeated after each restart, since the model, the back end and the cache are new and know
    // nothing of the messages.
    const auto arrange = [&] {
        model->setSelectedID(QStringLiteral("spaces/A"));
        cacheMessages(QStringLiteral("spaces/A"), {});
        for (const QString &name : names)
            serverMessage(name);
    };
    const auto cachedNow = [&] { return cachedIDs("spaces/A") + cachedIDs("spaces/B"); };

    // Applied once, as it should go.
    arrange();
    runUntilPolls(2);
    ASSERT_EQ(cursors.mid(0, 2), (QStringList{"0", "3"}));
    const QList<Conversation> listedOnce = model->conversations();
    const QStringList shownOnce = messageIDs(model->messages());
    const QStringList cachedOnce = cachedNow();
    ASSERT_EQ(cachedOnce, names);

    // The same batch failing part-way on a new device, then again.
    restartLoop();
    arrange();
    backEnd->messageErrors.insert(names.at(1), std::make_exception_ptr(ChatError::network()));
    // The error is lifted when the second poll arrives, so the batch is cut short once and then
    // goes through.
    onPoll = [&](qsizetype poll) {
        if (poll == 2)
            backEnd->messageErrors.remove(names.at(1));
    };
    runUntilPolls(3);
    EXPECT_EQ(cursors.mid(0, 3), (QStringList{"0", "0", "3"})) << "the cursor of the failed batch was not kept";
    // The first attempt stops at the message that failed and does not go on to the third. The
    // second attempt begins again from the first message, so what was already applied is applied
    // twice.
    EXPECT_EQ(backEnd->fetchedMessages, (QStringList{names[0], names[1], names[0], names[1], names[2]}));
    EXPECT_EQ(runTask(cache->relayCursor(relayClient->deviceID())), 3);
    EXPECT_EQ(model->conversations(), listedOnce);
    EXPECT_EQ(messageIDs(model->messages()), shownOnce);
    EXPECT_EQ(cachedNow(), cachedOnce);

    // A session replaced while the batch is applied keeps no cursor either.
    restartLoop();
    arrange();
    Gate fetch;
    // Holds the first fetch open, so the session can be replaced at a known point in the middle of
    // applying the batch.
    backEnd->messageGates.insert(names.at(0), fetch);
    startLoop(relay.enrolledClient());
    ASSERT_TRUE(waitUntil([&] { return !backEnd->fetchedMessages.isEmpty(); }));
    ++model->sessionVersion;
    fetch.open();
    ASSERT_TRUE(waitUntil([&] { return loop->isFinished(); }));
    // A cursor of 0 means none was kept, so a later start would ask for these events again.
    EXPECT_EQ(runTask(cache->relayCursor(relayClient->deviceID())), 0);
}

TEST_F(LiveSyncLoop, AnAnswerBeyondTheRelaysBoundsIsAPollFailureThatAppliesNothing) {
    QStringList many;
    // One name more than the 100 an event may carry.
    for (int index = 1; index <= 101; ++index)
        many.append(QStringLiteral("spaces/A/messages/%1").arg(index));
    const auto batchNaming = [&](const QStringList &names) {
        const RelayEvent named{1, kCreated, names, "subscriptions/s1", "e1", "2024-05-01T10:00:00Z", 0, 0};
        return Response::json(200, QJsonObject{{"cursor", 1}, {"gap", false}, {"more", false},
                                               {"events", QJsonArray{named.toJson()}}});
    };
    struct Case {
        const char *what;
        Response answer;
        QString cause;
    };
    const QList<Case> cases{
        {"an event naming 101 resources", batchNaming(many), "batch refused: an event names more than 100 resources"},
        {"an answer over four MiB", batchNaming({"spaces/A/messages/" + QString(5 * 1024 * 1024, u'x')}),
         "answer refused: longer than 4194304 bytes"},
    };
    // Appended once for both cases, because each case polls as a new device from 0.
    relay.relay.appendEvent(relay.user.subject, kCreated, {"spaces/A/messages/1"});
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        restartLoop();
        serverMessage(QStringLiteral("spaces/A/messages/1"));
        answers = {test.answer};
        LogCapture log;
        runUntilPolls(3);

        // The refused answer carried cursor 1, yet the second poll asks from 0 again. Only the
        // relay's own batch, received at that poll, moves the cursor to 1.
        EXPECT_EQ(cursors.mid(0, 3), (QStringList{"0", "0", "1"}));
        EXPECT_EQ(gaps().first(), 10) << "backed off as after any failed poll";
        EXPECT_EQ(backEnd->fetchedMessages, QStringList{"spaces/A/messages/1"}) << "only what the relay then sent";
        const QStringList lines = relayLines(log);
        EXPECT_TRUE(lines.contains(test.cause)) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.contains(R"(poll failed: RelayClientError("The relay returned an invalid metadata response."))"));
    }
}
