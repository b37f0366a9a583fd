/*
 * Follows batches of incoming messages through the model's decision to alert, up to the desktop
 * notification. The notify helper pairs each message with a conversation and hands the batch to
 * the model, which asks a local fake of Google for the space's settings and read state, looks in
 * the encrypted cache for the user's part in a thread, and posts through ChatNotifications.
 * Results show in the server's request counts, the logged alert checks and the centre's list. A
 * second fixture swaps the recording centre for a desktop server on the bus that can stop
 * answering. Ages and desktop waits follow the virtual clock.
 */
#include "../ModelTestSupport.h"

#include "App/AppModel/Notifications/ChatNotifications.h"
#include "Google/GoogleChatService.h"
#include "Platform/CancelToken.h"
#include "Platform/FreedesktopNotificationCenter.h"
#include "Platform/RecordingNotificationCenter.h"
#include "support/AsyncTestHelpers.h"
#include "support/FakeGoogleServer.h"
#include "support/FakeNotificationServer.h"

#include <cmath>
#include <memory>

using namespace orvane;
using namespace orvane::modeltest;

namespace {

const QString kA = QStringLiteral("spaces/A");
const QString kB = QStringLiteral("spaces/B");

// The space name already carries its "spaces/" part, so spaces/A gives
// /v1/users/me/spaces/A/spaceNotificationSetting.
QString settingsPath(const QString &space) {
    return QStringLiteral("/v1/users/me/") + space + QStringLiteral("/spaceNotificationSetting");
}
QString readStatePath(const QString &space) {
    return QStringLiteral("/v1/users/me/") + space + QStringLiteral("/spaceReadState");
}

// The Google client against the local fake of Google, the notification centre over a recording
// desktop, and a model signed in as users/1 with its cache open and notifications on.
class IncomingMessageAlerts : public ModelTest {
protected:
    void SetUp() override {
        // Stored before build, because ChatNotifications takes its switch from the settings when
        // it is made.
        defaults->setBool("notificationsEnabled", true);
        defaults->setBool("notificationPreviews", true);
        build(center);
        // Replaces the pause between retries with one that returns at once, so a repeated request
        // costs the test no time.
        google->setRetrySleep([](double, CancelToken) -> QCoro::Task<> { co_return; });
        for (const QString &space : {kA, kB}) {
            server.addSpace({{QStringLiteral("name"), space}});
            // Read up to a minute ago, so a message from the incoming helper, one second old by
            // default, counts as unread.
            server.setLastReadTime(space, rfc3339::format(now.addingSeconds(-60), 6));
        }
    }

    // The notification centre over `desktop`, and the model that posts through it.
    void build(NotificationCenter &desktop) {
        // The old model goes first, since its environment holds a plain pointer to the
        // notifications object replaced on the next line.
        model.reset();
        notifications = std::make_unique<ChatNotifications>(*defaults, desktop, clock);
        AppModelEnvironment environment = this->environment();
        environment.notifications = notifications.get();
        model = makeModel(environment);
        // The cache and the account are put in place directly, which gives a signed-in model
        // without going through a sign-in.
        model->repository = repository;
        model->setAccount(account());
        // Reads the flag at the time of the call, so a test can bring the application to the front
        // after the model is built.
        model->isApplicationActive = [this] { return active; };
    }

    // A top-level message of another person in `space`, written `age` seconds ago.
    ChatMessage incoming(const QString &space, const QString &id, double age = 1) const {
        ChatMessage made = message(space + QStringLiteral("/messages/") + id, space);
        // Replaces the fixed date of the shared helper, which lies before the last read time and
        // would make the message count as read.
        made.createdAt = now.addingSeconds(-age);
        return made;
    }
    ChatMessage reply(const QString &id, const QString &thread = QStringLiteral("spaces/A/threads/T")) const {
        ChatMessage made = incoming(kA, id);
        made.isThreadReply = true;
        made.threadID = thread;
        return made;
    }

    QCoro::Task<void> notify(const QList<ChatMessage> &messages, Conversation::Kind kind = Conversation::Kind::space) {
        QList<AppModel::IncomingMessage> batch;
        for (const ChatMessage &message : messages) {
            Conversation in = conversation(message.spaceID);
            // One kind holds for the whole batch; it shows up as the kind in the alert check line.
            in.kind = kind;
            batch.append({message, in});
        }
        // The session version is taken now, so a test that raises it while the batch is under way
        // makes the batch stale.
        return model->notifyIncomingMessages(batch, google, repository, model->sessionVersion);
    }

    // Cached as a conversation the user may still read.
    void storeThread(const QList<ChatMessage> &thread) {
        // The generation is read first because the lease and the stored messages must both name
        // it.
        const qint64 generation = runTask(repository->accessGeneration(kA));
        runTask(repository->validateLease(kA, generation, clock.wallNow()));
        runTask(repository->storeMessages(thread, {{kA, generation}}));
    }

    // Counts since the test began, so a test that runs several batches compares totals or
    // subtracts an earlier count.
    [[nodiscard]] int requests(const QString &path) const { return int(server.requests("GET", path).size()); }
    // Keeps the order in which the centre received the requests, so comparing the list also checks
    // the order of posting.
    [[nodiscard]] QStringList posted() const {
        QStringList identifiers;
        for (const NotificationRequest &request : center.added)
            identifiers.append(request.identifier);
        return identifiers;
    }
    // The alert check lines, without the category's name.
    [[nodiscard]] static QStringList checks(const LogCapture &log) {
        const QString prefix = QStringLiteral("com.tamsel.orvane.notifications: alert check: ");
        QStringList lines;
        for (const QString &line : log.lines()) {
            // The log also takes lines from other parts of the program, which is why the failing
            // tests print it in full and compare only these.
            if (line.startsWith(prefix))
                lines.append(line.mid(prefix.size()));
        }
        return lines;
    }

    // Whole seconds, so that ages like 300 s come out exact.
    Timestamp wholeSecondNow() {
        clock.setWallNow(Timestamp{std::floor(clock.wallNow().secondsSince2001)});
        return clock.wallNow();
    }

    // Comes before the members below so that the clock is already cut to whole seconds when they
    // are built. The value stays fixed: ages are measured from here even after the clock moves.
    const Timestamp now = wholeSecondNow();
    FakeGoogleServer server;
    // Takes its client and endpoints from the server, which therefore has to be declared above it.
    // The token is a fixed one.
    std::shared_ptr<GoogleChatService> google = std::make_shared<GoogleChatService>(
        []() -> QCoro::Task<QString> { co_return QStringLiteral("token"); }, server.client(),
        GoogleChatService::RefreshCallback(), server.endpoints(), clock);
    std::shared_ptr<EncryptedRepository> repository = openRepository();
    RecordingNotificationCenter center;
    std::unique_ptr<ChatNotifications> notifications;
    // Declared after the notifications object, so it is destroyed first and its plain pointer
    // never outlives the target.
    std::unique_ptr<AppModel> model;
    bool active = false;
};

TEST_F(IncomingMessageAlerts, AsksGoogleOncePerSpaceAndPostsOldestFirst) {
    // Given out of order: c is two seconds old and goes first, while a and b are equally old and
    // go by name.
    runTask(notify({incoming(kA, QStringLiteral("b"), 1), incoming(kB, QStringLiteral("c"), 2),
                    incoming(kA, QStringLiteral("a"), 1)}));
    // Three messages in two spaces make two requests of each sort, so the two messages of spaces/A
    // share theirs.
    EXPECT_EQ(requests(settingsPath(kA)) + requests(settingsPath(kB)), 2);
    EXPECT_EQ(requests(readStatePath(kA)) + requests(readStatePath(kB)), 2);
    EXPECT_EQ(posted(), (QStringList{QStringLiteral("spaces/B/messages/c"), QStringLiteral("spaces/A/messages/a"),
                                     QStringLiteral("spaces/A/messages/b")}));
    EXPECT_EQ(model->notificationSettingsCache.value(kA).fetched, clock.wallNow());
    EXPECT_EQ(model->notificationSettingsCache.value(kB).value,
              (GoogleNotificationSettings{QStringLiteral("ALL"), QStringLiteral("UNMUTED")}));

    // The settings are remembered; the read state is asked at every call.
    runTask(notify({incoming(kA, QStringLiteral("d"))}));
    // Running totals: the settings count stays at one, while the read state count goes from one to
    // two.
    EXPECT_EQ(requests(settingsPath(kA)), 1);
    EXPECT_EQ(requests(readStatePath(kA)), 2);
}

TEST_F(IncomingMessageAlerts, UsesCachedSettingsForLessThanFiveMinutes) {
    // The cached answer mutes the space; Google's own does not.
    for (const auto &[age, asked] : {std::pair{299.0, false}, std::pair{300.0, true}}) {
        model->notificationSettingsCache.insert(
            kA, {clock.wallNow().addingSeconds(-age), {QStringLiteral("ALL"), QStringLiteral("MUTED")}});
        const int before = requests(settingsPath(kA));
        const QString id = QString::number(age);
        runTask(notify({incoming(kA, id)}));
        EXPECT_EQ(requests(settingsPath(kA)) - before, asked ? 1 : 0) << age;
        EXPECT_EQ(posted().contains(kA + QStringLiteral("/messages/") + id), asked) << age;
    }
    // The last round fetched the settings again, so the entry carries the present time instead of
    // one 300 seconds back.
    EXPECT_EQ(model->notificationSettingsCache.value(kA).fetched, clock.wallNow());
}

TEST_F(IncomingMessageAlerts, AFailedSettingsRequestLeavesTheSpaceSilentAndTheCacheAsItWas) {
    // Old enough to be asked for again. The stale entry is unmuted, so falling back on it would
    // let the message alert and fail the test.
    const Timestamp fetched = clock.wallNow().addingSeconds(-400);
    model->notificationSettingsCache.insert(kA, {fetched, {QStringLiteral("ALL"), QStringLiteral("UNMUTED")}});
    server.setHandler("GET", settingsPath(kA), [](const HttpsTestServer::RecordedRequest &) {
        return HttpsTestServer::Response::json(
            403, QByteArray(R"({"error": {"code": 403, "status": "PERMISSION_DENIED"}})"));
    });
    LogCapture log;
    runTask(notify({incoming(kA, QStringLiteral("1"))}));
    EXPECT_EQ(checks(log), QStringList{QStringLiteral(
                               "kind=space level=unavailable mute=unavailable read=false reply=false mention=false "
                               "follows=unknown")}) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(center.added.isEmpty());
    // The old time is kept, so the failed request does not pass for a fresh answer.
    EXPECT_EQ(model->notificationSettingsCache.value(kA).fetched, fetched);
}

TEST_F(IncomingMessageAlerts, AMessageWrittenAtTheLastReadInstantIsRead) {
    const QString readText = rfc3339::format(now.addingSeconds(-1), 6);
    server.setLastReadTime(kA, readText);
    ChatMessage atTheInstant = incoming(kA, QStringLiteral("at"));
    // Parsed from the very text the server sends, so both sides have the same rounding to six
    // digits and the times are truly equal.
    atTheInstant.createdAt = *rfc3339::parse(readText);
    ChatMessage after = incoming(kA, QStringLiteral("after"));
    // A thousandth of a second later is enough to be unread, which fixes the boundary: at the read
    // time or before it is read, after it is not.
    after.createdAt = atTheInstant.createdAt.addingSeconds(0.001);
    runTask(notify({atTheInstant}));
    EXPECT_TRUE(center.added.isEmpty());
    runTask(notify({after}));
    EXPECT_EQ(posted(), QStringList{QStringLiteral("spaces/A/messages/after")});

    // Without a read state only a reply that mentions the user can alert.
    server.setHandler("GET", readStatePath(kA), [](const HttpsTestServer::RecordedRequest &) {
        // An empty object has no last read time, which the check line reports as read=unknown.
        return HttpsTestServer::Response::json(200, QJsonObject{});
    });
    ChatMessage mentioning = reply(QStringLiteral("mention"));
    mentioning.mentionsCaller = true;
    LogCapture log;
    runTask(notify({incoming(kA, QStringLiteral("unknown")), mentioning}));
    // Both were written at the same moment, so "mention" comes before "unknown" by name, although
    // it was given second.
    EXPECT_EQ(checks(log),
              (QStringList{
                  QStringLiteral("kind=space level=all mute=unmuted read=unknown reply=true mention=true follows=unknown"),
                  QStringLiteral("kind=space level=all mute=unmuted read=unknown reply=false mention=false "
                                 "follows=unknown"),
              })) << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(posted().constLast(), mentioning.id);
    // One from the earlier batch and the mention; the plain message with an unknown read state
    // added nothing.
    EXPECT_EQ(center.added.size(), 2);
}

TEST_F(IncomingMessageAlerts, SkipsSilentlyOnlyWhatTheUserIsLookingAt) {
    struct Case {
        bool active;
        QString selected;
        bool searchVisible;
        bool considered;
    };
    // The first row alone meets every condition for skipping: the application is active, the space
    // is selected and the search does not cover it. Each other row changes one of the three.
    const QList<Case> cases{{true, kA, false, false},
                            {true, kA, true, true},
                            {false, kA, false, true},
                            {true, kB, false, true}};
    int number = 0;
    for (const Case &c : cases) {
        active = c.active;
        model->setSelectedID(c.selected);
        model->setSearchVisible(c.searchVisible);
        // A new id for each row, so that a row is not silenced as a repeat of an earlier one.
        const ChatMessage message = incoming(kA, QString::number(++number));
        LogCapture log;
        runTask(notify({message}));
        // A skipped message leaves no check line at all, which tells it apart from one that was
        // weighed and turned down.
        EXPECT_EQ(checks(log).size(), c.considered ? 1 : 0) << number;
        EXPECT_EQ(posted().contains(message.id), c.considered) << number;
    }
}

TEST_F(IncomingMessageAlerts, AReplyAlertsWhenTheUserTakesPartInItsThread) {
    ChatMessage own = incoming(kA, QStringLiteral("own"), 30);
    // The user's own by its sender, which matches the account's id; the own mark is left unset.
    own.senderID = QStringLiteral("users/1");
    own.threadID = QStringLiteral("spaces/A/threads/T");
    ChatMessage marked = incoming(kA, QStringLiteral("marked"), 30);
    // The user's own by its mark alone: the sender is still users/2. Either sign has to count as
    // taking part.
    marked.isOwn = true;
    marked.threadID = QStringLiteral("spaces/A/threads/U");
    // Its thread holds nothing but this reply from someone else, so the user takes no part in it.
    ChatMessage alone = reply(QStringLiteral("alone"), QStringLiteral("spaces/A/threads/V"));
    storeThread({own, marked, alone});

    LogCapture log;
    runTask(notify({reply(QStringLiteral("r1"), QStringLiteral("spaces/A/threads/T")),
                    reply(QStringLiteral("r2"), QStringLiteral("spaces/A/threads/U")), alone}));
    const QString prefix = QStringLiteral("kind=space level=all mute=unmuted read=false reply=true mention=false ");
    // Written at the same time, they come in the order of their names.
    EXPECT_EQ(checks(log), (QStringList{prefix + QStringLiteral("follows=false"),
                                        prefix + QStringLiteral("follows=true"),
                                        prefix + QStringLiteral("follows=true")}))
        << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(posted(), (QStringList{QStringLiteral("spaces/A/messages/r1"), QStringLiteral("spaces/A/messages/r2")}));

    // A reply that mentions the user needs no lookup, and without an account none can be made.
    ChatMessage mentioning = reply(QStringLiteral("r3"), QStringLiteral("spaces/A/threads/T"));
    mentioning.mentionsCaller = true;
    // A new capture empties the line list that all captures share, so the checks on the earlier
    // one have to be finished by now.
    LogCapture mentioned;
    runTask(notify({mentioning}));
    EXPECT_EQ(checks(mentioned), QStringList{QStringLiteral("kind=space level=all mute=unmuted read=false reply=true "
                                                            "mention=true follows=unknown")})
        << mentioned.lines().join(u'\n').toStdString();
    // Without an account there is no user id to look for in the thread. The cache still holds the
    // user's message, yet the answer is unknown and not true.
    model->setAccount(std::nullopt);
    LogCapture unknown;
    runTask(notify({reply(QStringLiteral("r4"), QStringLiteral("spaces/A/threads/T"))}));
    EXPECT_EQ(checks(unknown), QStringList{prefix + QStringLiteral("follows=unknown")})
        << unknown.lines().join(u'\n').toStdString();
}

TEST_F(IncomingMessageAlerts, ALostThreadLookupLeavesItUnknown) {
    ChatMessage own = incoming(kA, QStringLiteral("own"), 30);
    own.isOwn = true;
    own.threadID = QStringLiteral("spaces/A/threads/T");
    storeThread({own});
    // The thread holds a message of the user's, so an open cache would answer true. Closing it
    // makes the lookup fail, and a reply with an unknown answer stays silent.
    repository->close();
    LogCapture log;
    runTask(notify({reply(QStringLiteral("r1"))}));
    EXPECT_EQ(checks(log), QStringList{QStringLiteral("kind=space level=all mute=unmuted read=false reply=true "
                                                      "mention=false follows=unknown")})
        << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(center.added.isEmpty());
}

TEST_F(IncomingMessageAlerts, LogsTheSettingsByTheirCaseNames) {
    struct Case {
        Conversation::Kind kind;
        const char *level;
        const char *mute;
        const char *logged;
    };
    // Names are matched exactly, case included: "FOR_YOU" is logged as forYou, while "all",
    // "unmuted" and the empty text match nothing and become nil. The unspecified values are cases
    // of their own and not nil.
    for (const Case &c : {Case{Conversation::Kind::direct, "FOR_YOU", "MUTED", "kind=direct level=forYou mute=muted"},
                          Case{Conversation::Kind::group, "MAIN_CONVERSATIONS", "MUTE_SETTING_UNSPECIFIED",
                               "kind=group level=mainConversations mute=unspecified"},
                          Case{Conversation::Kind::space, "NOTIFICATION_SETTING_UNSPECIFIED", "unmuted",
                               "kind=space level=unspecified mute=nil"},
                          Case{Conversation::Kind::space, "all", "", "kind=space level=nil mute=nil"},
                          Case{Conversation::Kind::space, "OFF", "UNMUTED", "kind=space level=off mute=unmuted"}}) {
        // The clock stands still here, so a remembered answer would never grow old and the next
        // row's settings would not be asked for.
        model->notificationSettingsCache.clear();
        server.setNotificationSetting(kA, {{QStringLiteral("notificationSetting"), QString::fromLatin1(c.level)},
                                           {QStringLiteral("muteSetting"), QString::fromLatin1(c.mute)}});
        LogCapture log;
        runTask(notify({incoming(kA, QString::fromLatin1(c.level))}, c.kind));
        EXPECT_EQ(checks(log), QStringList{QString::fromLatin1(c.logged) +
                                           QStringLiteral(" read=false reply=false mention=false follows=unknown")})
        << log.lines().join(u'\n').toStdString();
    }
    // None of the five rows lets a plain message through, not even the last, which is unmuted but
    // has its level off.
    EXPECT_TRUE(center.added.isEmpty());
}

TEST_F(IncomingMessageAlerts, SigningOutWhileGoogleIsAskedEndsBeforeAnyPost) {
    Gate answer;
    // The answer waits at the gate, so the model is still waiting for the read state when the test
    // signs out.
    server.enqueue("GET", readStatePath(kA), HttpsTestServer::Response::json(200, QJsonObject{}).heldAt(answer));
    LogCapture log;
    Started<void> notifying(notify({incoming(kA, QStringLiteral("1"))}));
    // Signing out before the request arrives would test an earlier point, so the server must have
    // seen it first.
    ASSERT_TRUE(waitUntil([&] { return requests(readStatePath(kA)) == 1; }));
    model->setSigningOut(true);
    answer.open();
    EXPECT_TRUE(notifying.error<CancellationError>());
    // No check line means the batch ended before any message was weighed, not merely before the
    // post.
    EXPECT_TRUE(checks(log).isEmpty());
    EXPECT_TRUE(center.added.isEmpty());
}

TEST_F(IncomingMessageAlerts, ANewSessionDuringAPostDropsTheRestOfTheBatch) {
    // This notifications object has not read the permission yet, so the first post stops there and
    // leaves the batch half done.
    center.holdsStatusReads = true;
    LogCapture log;
    // The ages fix the order: message 1 is older and is the one being posted when the session
    // changes.
    Started<void> notifying(notify({incoming(kA, QStringLiteral("1"), 2), incoming(kA, QStringLiteral("2"), 1)}));
    ASSERT_TRUE(waitUntil([&] { return center.statusReads == 1; }));
    ++model->sessionVersion;
    center.releaseStatusReads();
    EXPECT_TRUE(notifying.error<CancellationError>());
    // The post under way still goes through, because the notifications object itself was not
    // reset; the batch stops before message 2.
    EXPECT_EQ(center.added.size(), 1);
    // One line for message 1. The session is looked at again before message 2 is weighed, so it
    // leaves none.
    EXPECT_EQ(checks(log).size(), 1);
}

// The same over a desktop notification server on the test's bus, whose waits run on the test's clock.
class IncomingMessageAlertsOnTheDesktop : public IncomingMessageAlerts {
protected:
    void SetUp() override {
        IncomingMessageAlerts::SetUp();
        // Replaces the model and notifications that the base set up over the recording centre. The
        // click handler has to follow, since this makes a new object.
        build(desktop);
        notifications->onOpen = [this](QString spaceID, QString messageID, QString) {
            opened.append(spaceID + u' ' + messageID);
        };
    }
    // Both go before the desktop they post to.
    void TearDown() override {
        // Both are members of the base, which is destroyed after this class's own members, so
        // without this step they would outlive the desktop centre.
        model.reset();
        notifications.reset();
    }

    FakeNotificationServer desktopServer;
    // Needs the service name from the fake server above, and waits on the virtual clock, so a test
    // ends a wait by advancing it.
    FreedesktopNotificationCenter desktop{QDBusConnection::sessionBus(), desktopServer.service(), clock};
    QStringList opened;
};

TEST_F(IncomingMessageAlertsOnTheDesktop, AHungServerHoldsUpNoBatchAndWhatItShowsLateIsStillOurs) {
    // The permission was read while the server still answered; then it stops answering.
    runTask(notifications->refreshAuthorization());
    desktopServer.holdsReplies = true;

    // Runs to its end although the server is silent: with the permission known, a batch does not
    // wait for its adds.
    runTask(notify({incoming(kA, QStringLiteral("a"), 3), incoming(kB, QStringLiteral("b"), 2),
                    incoming(kA, QStringLiteral("c"), 1)}));
    ASSERT_TRUE(waitUntil([&] { return desktopServer.capabilityReads == 1; }));
    EXPECT_FALSE(notifications->failure()) << "nothing has failed: the server has not answered yet";

    // It answers at last, and late again for each notification.
    desktopServer.releaseReplies();
    // Held again straight after the release, so the three notifications reach the server while
    // their replies are still outstanding.
    desktopServer.holdsReplies = true;
    ASSERT_TRUE(waitUntil([&] { return desktopServer.notifications.size() == 3; }));
    desktopServer.releaseReplies();
    EXPECT_EQ(desktopServer.capabilityReads, 1) << "the three adds share one read";
    // The ages 3, 2 and 1 give the order a, b, c, so index 1 is the message in spaces/B.
    desktopServer.click(desktopServer.notifications[1].id);
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{QStringLiteral("spaces/B spaces/B/messages/b")}) << "oldest first, its click routed";
    notifications->reset();
    ASSERT_TRUE(waitUntil([&] { return desktopServer.closed.size() == 3; })) << "signing out closes what came late";
}

TEST_F(IncomingMessageAlertsOnTheDesktop, AServerThatNeverAnswersCostsOneBoundedWaitInAll) {
    // Set before anything was asked, so here it is the permission read that hangs, unlike in the
    // test above.
    desktopServer.holdsReplies = true;
    Started<void> first(notify({incoming(kA, QStringLiteral("a"), 3), incoming(kB, QStringLiteral("b"), 2),
                                incoming(kA, QStringLiteral("c"), 1)}));
    ASSERT_TRUE(waitUntil([&] { return desktopServer.serverInformationReads == 1; }));
    // Gives the task a chance to go on, so that finding it unfinished shows a real wait.
    runPendingEvents();
    EXPECT_FALSE(first.done()) << "the permission was never read: the first post asks";
    // Moves the clock by the full limit, which ends the wait without any real time passing.
    clock.advance(FreedesktopNotificationCenter::kPermissionWaitSeconds);
    first.result();
    // The clock is not moved again, so this batch could not finish if it waited anew. The count of
    // one shows that the server was not asked a second time.
    runTask(notify({incoming(kA, QStringLiteral("d"))}));
    EXPECT_EQ(desktopServer.serverInformationReads, 1);
    EXPECT_TRUE(desktopServer.notifications.isEmpty());
}

} // namespace
