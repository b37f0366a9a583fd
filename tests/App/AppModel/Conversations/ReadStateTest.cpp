/*
 * Follows a local read mark on its way to the cache and then to the server. A test notes the mark
 * in locallyReadThrough and calls markRead, which puts a task for that conversation into
 * readTasks. The task stores the mark, sends it, records both steps in persistedReadThrough and
 * confirmedReadThrough, and takes itself out of the table. Gates hold the server's answer so that
 * the mark, the session or the sign-out state can change in between. The last tests cover Google,
 * where the server's own read time is asked for first and the number of simultaneous requests is
 * limited.
 */
#include "../ModelTestSupport.h"

#include "../FakeGoogleSession.h"
#include "../GatedChatService.h"

#include "support/AsyncTestHelpers.h"

#include <algorithm>
#include <deque>

using namespace orvane;
using namespace orvane::modeltest;

namespace {

const QString kSpace = QStringLiteral("spaces/A");
const Timestamp kTen{700'000'000};
const Timestamp kTenOhFive = kTen.addingSeconds(300);
const QString kWaiting = QStringLiteral("Read locally · waiting to sync read state");

// A signed-in session over a real cache and a scripted back end, with one listed, unread-cleared
// conversation.
class ReadState : public GatedSessionTest {
protected:
    // Hides the base version and builds on it: the base call has to come first, as the lines after
    // it use the model it leaves behind.
    void startSession(bool google) {
        GatedSessionTest::startSession(google);
        model->sessionVersion = 1;
        model->setConversations({conversation(kSpace)});
    }

    // Notes the mark in the model's memory only. Nothing is stored or sent until markRead or
    // flushReadState is called.
    void readLocally(Timestamp through, const QString &id = kSpace) { model->locallyReadThrough.insert(id, through); }

    // A task removes its own entry at the end, so an empty table means all work is done. This does
    // not hold after a sign-out, where the entry stays.
    bool settled() { return waitUntil([&] { return model->readTasks.empty(); }); }

    // Reads the marks from the repository and not from the model's tables, so it shows what a
    // later session would find.
    QHash<QString, Timestamp> cachedMarks() { return runTask(model->repository->localReadMarkers()); }
};

QList<QPair<QString, Timestamp>> sent(std::initializer_list<Timestamp> times) {
    QList<QPair<QString, Timestamp>> calls;
    for (Timestamp time : times)
        calls.append({kSpace, time});
    return calls;
}

} // namespace

TEST_F(ReadState, AMarkReachesTheCacheAndTheServerThenTheTaskLeaves) {
    startSession(false);
    readLocally(kTen);

    model->markRead(kSpace);
    // The entry is there as soon as markRead returns, before the task has finished, so waiting for
    // an empty table cannot succeed too early.
    EXPECT_EQ(model->readTasks.size(), 1u);
    ASSERT_TRUE(settled());

    EXPECT_EQ(cachedMarks().value(kSpace), kTen);
    EXPECT_EQ(runTask(model->repository->conversations()), QList<Conversation>{conversation(kSpace)})
        << "the conversation is saved as the list holds it";
    EXPECT_EQ(chat->markReadCalls, sent({kTen}));
    EXPECT_EQ(model->persistedReadThrough.value(kSpace), kTen);
    EXPECT_EQ(model->confirmedReadThrough.value(kSpace), kTen);
    EXPECT_TRUE(chat->lastReadTimeCalls.isEmpty()) << "only Google is asked for its read time";
    EXPECT_EQ(model->status(), "Connecting…");

    // The local mark equals the confirmed one, and equal is enough to start nothing.
    model->markRead(kSpace);
    EXPECT_TRUE(model->readTasks.empty()) << "nothing newer than the confirmed time";
}

TEST_F(ReadState, AMarkThatMovesOnWhileTheServerIsAskedIsSentByTheSameTask) {
    startSession(false);
    chat->markReadGate = Gate();
    readLocally(kTen);
    model->markRead(kSpace);
    // Waits until the first mark is on its way. A newer mark set before that could be picked up by
    // the first request, and one call would be enough.
    ASSERT_TRUE(waitUntil([&] { return chat->markReadCalls.size() == 1; }));

    readLocally(kTenOhFive);
    // This call comes while the conversation's task is still in the table. Once the first answer
    // is in, the task finds the newer local mark and goes round again, storing and sending it as
    // well.
    model->markRead(kSpace);
    chat->markReadGate->open();
    ASSERT_TRUE(settled());

    EXPECT_EQ(chat->markReadCalls, sent({kTen, kTenOhFive}));
    EXPECT_EQ(cachedMarks().value(kSpace), kTenOhFive);
    EXPECT_EQ(model->confirmedReadThrough.value(kSpace), kTenOhFive);
}

TEST_F(ReadState, OfflineTheMarkWaitsInTheCacheForTheNetwork) {
    startSession(false);
    model->setOnline(false);
    readLocally(kTen);

    model->markRead(kSpace);
    ASSERT_TRUE(settled());
    EXPECT_EQ(cachedMarks().value(kSpace), kTen);
    EXPECT_TRUE(chat->markReadCalls.isEmpty());

    // The mark is already stored, and without a network there is no second step, so no task is
    // started. Back online, the same mark still counts as unconfirmed and is sent.
    model->markRead(kSpace);
    EXPECT_TRUE(model->readTasks.empty()) << "nothing more can be done offline";

    model->setOnline(true);
    model->markRead(kSpace);
    ASSERT_TRUE(settled());
    EXPECT_EQ(chat->markReadCalls, sent({kTen}));
}

TEST_F(ReadState, AFailureLeavesTheMarkLocalAndTheNextCallTriesAgain) {
    startSession(false);
    chat->markReadFailure = ChatError::server(500);
    readLocally(kTen);

    model->markRead(kSpace);
    ASSERT_TRUE(settled());
    EXPECT_EQ(model->status(), kWaiting);
    EXPECT_FALSE(model->confirmedReadThrough.contains(kSpace));
    // The failure leaves the local mark in place, and that is what allows the next markRead to
    // send it without being told the time again.
    EXPECT_EQ(model->locallyReadThrough.value(kSpace), kTen);

    chat->markReadFailure.reset();
    model->markRead(kSpace);
    ASSERT_TRUE(settled());
    EXPECT_EQ(model->confirmedReadThrough.value(kSpace), kTen);

    // A cache that fails stops the task before the server hears anything.
    readLocally(kTenOhFive);
    // Overwrites the status left by earlier steps, so that the waiting text checked below must
    // come from this attempt.
    model->setStatus("Up to date");
    runTask(model->repository->destroy());
    model->markRead(kSpace);
    ASSERT_TRUE(settled());
    EXPECT_EQ(model->status(), kWaiting);
    // The two calls are the failed one and the successful retry from before. The newer mark added
    // none, because it could not be stored first.
    EXPECT_EQ(chat->markReadCalls.size(), 2);
}

TEST_F(ReadState, AConversationThatLeftTheListIsStillMarked) {
    startSession(false);
    readLocally(kTen, "spaces/gone");

    model->markRead("spaces/gone");
    ASSERT_TRUE(settled());

    EXPECT_EQ(cachedMarks().value("spaces/gone"), kTen);
    EXPECT_EQ(model->confirmedReadThrough.value("spaces/gone"), kTen);
    // The mark is stored by id alone, but no conversation record is written, as the list has none
    // to save.
    EXPECT_TRUE(runTask(model->repository->conversations()).isEmpty());
}

TEST_F(ReadState, NothingStartsWithoutAMarkACacheOrAService) {
    startSession(false);
    model->markRead(kSpace);
    EXPECT_TRUE(model->readTasks.empty()) << "no local mark";

    readLocally(kTen);
    // Confirmed up to the very same time as the local mark: there has to be something later before
    // a task starts.
    model->confirmedReadThrough.insert(kSpace, kTen);
    model->markRead(kSpace);
    EXPECT_TRUE(model->readTasks.empty()) << "already confirmed";

    model->confirmedReadThrough.clear();
    // Holding on to the cache allows it to be put back, so the second attempt lacks the service
    // and nothing else.
    const auto repository = model->repository;
    model->repository.reset();
    model->markRead(kSpace);
    model->repository = repository;
    model->service.reset();
    model->markRead(kSpace);
    EXPECT_TRUE(model->readTasks.empty());
}

TEST_F(ReadState, ASignOutWhileTheServerIsAskedEndsTheTaskSilently) {
    startSession(false);
    chat->markReadGate = Gate();
    // The held request will end in a failure. In a live session that would set the waiting status,
    // so an unchanged status shows that the task stopped without reporting.
    chat->markReadFailure = ChatError::network();
    readLocally(kTen);
    model->markRead(kSpace);
    ASSERT_TRUE(waitUntil([&] { return chat->markReadCalls.size() == 1; }));

    model->setSigningOut(true);
    chat->markReadGate->open();
    // settled() is no use here, since the entry stays in the table. A fixed number of event rounds
    // gives the task time to end instead.
    runPendingEvents(20);

    EXPECT_EQ(model->status(), "Connecting…");
    EXPECT_FALSE(model->confirmedReadThrough.contains(kSpace));
    EXPECT_EQ(model->readTasks.size(), 1u) << "the new session's reset owns the table";
}

TEST_F(ReadState, ANewSessionsTableIsLeftAlone) {
    startSession(false);
    chat->markReadGate = Gate();
    readLocally(kTen);
    model->markRead(kSpace);
    ASSERT_TRUE(waitUntil([&] { return chat->markReadCalls.size() == 1; }));

    // Clears the old session's tables and then raises the version, while the old task is still
    // held at the server. The same conversation can therefore get a second task at once.
    model->resetSessionCaches();
    ++model->sessionVersion;
    readLocally(kTenOhFive);
    model->markRead(kSpace);
    // Lets the old request finish as well. Its task belongs to an earlier session version, so it
    // must neither record kTen as confirmed nor remove the new task's entry.
    chat->markReadGate->open();
    ASSERT_TRUE(settled());

    EXPECT_EQ(chat->markReadCalls, sent({kTen, kTenOhFive}));
    EXPECT_EQ(model->confirmedReadThrough.value(kSpace), kTenOhFive) << "the old task wrote nothing";
}

// Google sets the read time rather than raising it: the first mark of a session goes out only
// when the server's time is behind it, so a mark sent again after a restart never undoes a read
// made elsewhere since.
TEST_F(ReadState, WithGoogleTheFirstMarkOfASessionNeverMovesTheServerBackwards) {
    struct Case {
        const char *name;
        std::optional<Timestamp> server;
        bool sent;
    };
    const QList<Case> cases{
        {"the server has no read time", std::nullopt, true},
        {"the server is behind", kTen.addingSeconds(-1), true},
        {"the server is at the mark", kTen, false},
        {"the server is ahead", kTenOhFive, false},
    };
    for (const Case &c : cases) {
        // Each case opens a session of its own, because the server's read time is asked for only
        // with a session's first mark.
        startSession(true);
        if (c.server)
            chat->serverReadTimes.insert(kSpace, *c.server);
        readLocally(kTen);

        model->markRead(kSpace);
        ASSERT_TRUE(settled()) << c.name;

        EXPECT_EQ(chat->lastReadTimeCalls, QStringList{kSpace}) << c.name;
        // A mark at or behind the server's time is not sent, yet the lines below expect it to be
        // stored and confirmed all the same: the server already covers it, so no later call needs
        // to try again.
        EXPECT_EQ(chat->markReadCalls, c.sent ? sent({kTen}) : sent({})) << c.name;
        EXPECT_EQ(model->confirmedReadThrough.value(kSpace), kTen) << c.name;
        EXPECT_EQ(cachedMarks().value(kSpace), kTen) << c.name;
    }
}

TEST_F(ReadState, WithGoogleOnlyTheFirstMarkOfASessionAsksAndAFailedAskIsRetried) {
    startSession(true);
    chat->lastReadTimeFailure = ChatError::network();
    readLocally(kTen);

    model->markRead(kSpace);
    ASSERT_TRUE(settled());
    EXPECT_EQ(model->status(), kWaiting);
    EXPECT_TRUE(chat->markReadCalls.isEmpty()) << "an unknown server time sends nothing";

    chat->lastReadTimeFailure.reset();
    model->markRead(kSpace);
    ASSERT_TRUE(settled());
    readLocally(kTenOhFive);
    model->markRead(kSpace);
    ASSERT_TRUE(settled());

    // The two questions are the failed one and its retry. The later mark, kTenOhFive, went out
    // without a third, since the server's time had been settled by then.
    EXPECT_EQ(chat->lastReadTimeCalls, (QStringList{kSpace, kSpace}));
    EXPECT_EQ(chat->markReadCalls, sent({kTen, kTenOhFive}));
}

// After a restart the first flush finds a mark for every cached conversation: only a few of them
// talk to Google at a time, and every one still reaches it.
TEST_F(ReadState, AFlushOfManyMarksKeepsFewAtGoogleAndSendsEveryOne) {
    FakeGoogleSession session;
    FakeGoogleServer &google = session.google;
    session.signIn();
    model = makeModel();
    model->service = session.service;
    model->repository = openRepository();
    model->sessionVersion = 1;

    // Three full rounds and one more, so places have to be freed and filled again several times
    // before the last mark gets its turn.
    constexpr int kMarks = 3 * AppModel::kConcurrentReadSyncs + 1;
    // Every read-state answer waits for the test; the line holds those not yet let through.
    std::deque<Gate> unanswered;
    qsizetype mostAtOnce = 0;
    QStringList spaces;
    for (int i = 0; i < kMarks; ++i) {
        const QString space = google.addSpace(QJsonObject{}).value("name").toString();
        spaces.append(space);
        // The marks lie a second apart, so a time that ended up at the wrong conversation would
        // fail the checks at the end.
        readLocally(kTen.addingSeconds(i), space);
        // Both kinds of request are held and counted together, the question for the read time and
        // the update that may follow it, so the limit is measured over the two.
        for (const QByteArray &method : {QByteArray("GET"), QByteArray("PATCH")}) {
            google.setHandler(method, "/v1/users/me/" + space + "/spaceReadState",
                              [&](const FakeGoogleServer::RecordedRequest &request) {
                                  unanswered.emplace_back();
                                  // The line's length is the number of requests at the server
                                  // without an answer, and its highest value is what the limit is
                                  // checked against.
                                  mostAtOnce = std::max(mostAtOnce, qsizetype(unanswered.size()));
                                  return google.modelAnswer(request).heldAt(unanswered.back());
                              });
        }
    }

    model->flushReadState();
    EXPECT_EQ(model->readTasks.size(), std::size_t(kMarks)) << "every mark has its task, waiting or not";
    // Waits until the limit is actually reached. The check at the end only shows that it was not
    // passed, which a flush sending one at a time would satisfy too.
    ASSERT_TRUE(waitUntil([&] { return unanswered.size() == std::size_t(AppModel::kConcurrentReadSyncs); }));
    while (!model->readTasks.empty()) {
        // Either outcome may follow an answer: another request arrives, or the last task leaves
        // the table and no further request will come.
        ASSERT_TRUE(waitUntil([&] { return !unanswered.empty() || model->readTasks.empty(); }));
        // Lets every request that could start now reach the server before one is answered.
        runPendingEvents(50);
        if (!unanswered.empty()) {
            // One answer is let through per round, the oldest first. Its gate leaves the line
            // together with it, so the length keeps counting just the requests still held.
            unanswered.front().open();
            unanswered.pop_front();
        }
    }

    EXPECT_LE(mostAtOnce, AppModel::kConcurrentReadSyncs);
    const QHash<QString, Timestamp> cached = cachedMarks();
    for (int i = 0; i < kMarks; ++i) {
        const QString &space = spaces.at(i);
        const Timestamp mark = kTen.addingSeconds(i);
        // Checks the mark in three places: at the server, which keeps it as text, in the model's
        // confirmed table and in the cache. No mark may be lost while waiting for a free place.
        EXPECT_EQ(rfc3339::parse(google.lastReadTime(space).value_or(QString())), mark) << space.toStdString();
        EXPECT_EQ(model->confirmedReadThrough.value(space), mark) << space.toStdString();
        EXPECT_EQ(cached.value(space), mark) << space.toStdString();
    }
}
