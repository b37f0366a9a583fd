/*
 * Tests how ReactionDetailsStore caches, shares and discards pages of reaction participants. Loads
 * gives the store loaders that wait at a gate, so a test can invalidate or add callers while a
 * load is suspended, and a virtual clock drives expiry. The name given to a loader is not part of
 * the page's key; it marks the result, so the owner of a returned page tells whose loader produced
 * it. Revision tokens, signal counts and the number of loads started show the rest.
 */
#include "App/AppModel/Reactions/ReactionDetailsStore.h"

#include "Chat/ChatError.h"
#include "Platform/VirtualClock.h"
#include "support/AsyncTestHelpers.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using ParticipantPage = ReactionDetailsStore::ParticipantPage;

ParticipantPage pageOf(const QString &name) {
    ChatMember user;
    user.id = QStringLiteral("users/") + name;
    user.name = name;
    return {{ReactionParticipant{QStringLiteral("r-") + name, user}}, std::nullopt};
}

// Whose page it is.
QString owner(const ParticipantPage &page) { return page.values.value(0).user.name; }

// Loads that the test holds at a gate and answers as it likes; counts every load started.
struct Loads {
    // Raised when a loader begins to run, so callers served from the store or joined to a running
    // load leave it unchanged.
    int started = 0;
    Gate gate;
    std::optional<ChatError> failure;
    // A load that finishes its page even when the store cancelled it.
    bool ignoresCancellation = false;

    // The captures live in the closure, not in the coroutine, so the closure has to stay alive
    // until the load ends. The name is copied because the caller's argument may be gone by then,
    // while this Loads object is only pointed to and must outlive its loaders.
    ReactionDetailsStore::Loader answering(const QString &name) {
        return [this, name](CancelToken token) -> QCoro::Task<ParticipantPage> {
            ++started;
            co_await gate.wait();
            // Cancellation is noticed only once the gate opens, and ahead of any scripted failure,
            // so a cancelled load reports CancellationError even when a failure is set.
            if (!ignoresCancellation)
                token.throwIfCancelled();
            if (failure)
                throw *failure;
            co_return pageOf(name);
        };
    }
};

class ReactionDetailsStoreTest : public ::testing::Test {
protected:
    // The gate starts open so that plain tests finish their loads at once. A test that needs a
    // load held assigns a fresh Gate, which is closed, before starting it.
    ReactionDetailsStoreTest() { loads.gate.open(); }

    // The emoji is the same for each call, so pages differ here only by message and cursor. Asking
    // again under another name shows whether the stored page or a new load answered.
    QCoro::Task<ParticipantPage> page(const QString &messageID, const QString &name,
                                      std::optional<QString> cursor = std::nullopt) {
        return store.page(messageID, QStringLiteral("👍"), std::move(cursor), loads.answering(name));
    }

    // Declared before the store because members are constructed in this order and the store's
    // constructor takes the clock.
    VirtualClock clock{Timestamp::systemNow()};
    ReactionDetailsStore store{clock};
    Loads loads;
};

const QString kMessage = QStringLiteral("spaces/A/messages/1");

TEST_F(ReactionDetailsStoreTest, AStoredPageServesForFifteenSecondsWithoutTheLoader) {
    EXPECT_EQ(owner(runTask(page(kMessage, "ann"))), "ann");
    // Started begins the task without waiting for it, so done() directly afterwards proves that
    // the stored page was returned without suspending.
    Started<ParticipantPage> again(page(kMessage, "bo"));
    ASSERT_TRUE(again.done()) << "a stored page needs no wait";
    EXPECT_EQ(owner(again.result()), "ann");
    EXPECT_EQ(loads.started, 1);

    clock.advance(14.9);
    EXPECT_EQ(owner(runTask(page(kMessage, "bo"))), "ann");
    // 14.9 and 0.1 make exactly 15 seconds, at which age the page already counts as expired. The
    // replacement, "bo", then answers the request made under "cy".
    clock.advance(0.1);
    EXPECT_EQ(owner(runTask(page(kMessage, "bo"))), "bo") << "15 seconds on, a new load replaces it";
    EXPECT_EQ(owner(runTask(page(kMessage, "cy"))), "bo");
    EXPECT_EQ(loads.started, 2);
}

TEST_F(ReactionDetailsStoreTest, OverlappingCallersShareOneLoadAndItsOutcome) {
    loads.gate = Gate();
    Started<ParticipantPage> first(page(kMessage, "ann"));
    // The second caller joins the running load and its own loader is never run, which is why it
    // receives "ann" too.
    Started<ParticipantPage> second(page(kMessage, "bo"));
    loads.gate.open();
    EXPECT_EQ(owner(first.result()), "ann");
    EXPECT_EQ(owner(second.result()), "ann");
    EXPECT_EQ(loads.started, 1);

    loads.gate = Gate();
    loads.failure = ChatError::network();
    // A new cursor is needed, since the page stored above would otherwise answer without reaching
    // the failing loader.
    Started<ParticipantPage> failing(page(kMessage, "cy", QStringLiteral("next")));
    Started<ParticipantPage> joining(page(kMessage, "cy", QStringLiteral("next")));
    loads.gate.open();
    EXPECT_EQ(failing.error<ChatError>(), ChatError::network());
    EXPECT_EQ(joining.error<ChatError>(), ChatError::network());
    loads.failure.reset();
    EXPECT_EQ(owner(runTask(page(kMessage, "dee", QStringLiteral("next")))), "dee") << "a failure is not stored";
    // One load for the shared page, one for the shared failure and one for the retry.
    EXPECT_EQ(loads.started, 3);
}

TEST_F(ReactionDetailsStoreTest, EightLoadsUnderWayRefuseANinthKeyButLetCallersJoinThem) {
    loads.gate = Gate();
    // Holding each Started through a pointer keeps it at a fixed address while the vector grows.
    std::vector<std::unique_ptr<Started<ParticipantPage>>> running;
    for (int i = 0; i < 8; ++i)
        running.push_back(std::make_unique<Started<ParticipantPage>>(page(kMessage, "ann", QString::number(i))));

    // Cursors 0 to 7 occupy the eight places, so cursor 8 is a ninth key. It is refused at once,
    // without queueing and without running its loader.
    Started<ParticipantPage> ninth(page(kMessage, "bo", QStringLiteral("8")));
    ASSERT_TRUE(ninth.done());
    EXPECT_EQ(ninth.error<ChatError>(), ChatError::unsupported("Reaction details are busy. Try again in a moment."));
    // The limit counts loads, not callers: cursor 3 is already being loaded, so this request waits
    // with it and gets its page.
    Started<ParticipantPage> joining(page(kMessage, "bo", QStringLiteral("3")));
    EXPECT_FALSE(joining.done());

    loads.gate.open();
    EXPECT_EQ(owner(joining.result()), "ann");
    EXPECT_EQ(loads.started, 8);
}

// The key has to keep a missing cursor apart from an empty one. If the two shared a key, the
// second request would return "ann" and the count would stop at 2.
TEST_F(ReactionDetailsStoreTest, AnAbsentAnEmptyAndATextCursorAreThreePages) {
    runTask(page(kMessage, "ann"));
    runTask(page(kMessage, "bo", QString()));
    runTask(page(kMessage, "cy", QStringLiteral("2")));
    EXPECT_EQ(owner(runTask(page(kMessage, "x"))), "ann");
    EXPECT_EQ(owner(runTask(page(kMessage, "x", QString()))), "bo");
    EXPECT_EQ(owner(runTask(page(kMessage, "x", QStringLiteral("2")))), "cy");
    EXPECT_EQ(loads.started, 3);
}

TEST_F(ReactionDetailsStoreTest, StoringThe101stPageEmptiesTheOthers) {
    // Fills the store to its limit with cursors 0 to 99. The clock stands still, so none of these
    // pages can expire during the test.
    for (int i = 0; i < 100; ++i)
        runTask(page(kMessage, "ann", QString::number(i)));
    runTask(page(kMessage, "bo", QStringLiteral("100")));
    EXPECT_EQ(owner(runTask(page(kMessage, "x", QStringLiteral("100")))), "bo");
    EXPECT_EQ(owner(runTask(page(kMessage, "cy", QStringLiteral("0")))), "cy") << "emptied, so loaded again";
    // The 100 first loads, the 101st page, and cursor 0 loaded again; the request for cursor 100
    // was served from the store.
    EXPECT_EQ(loads.started, 102);
}

TEST_F(ReactionDetailsStoreTest, InvalidatingAMessageCancelsItsLoadAndStoresNothing) {
    // The second round uses a loader that delivers its page despite the cancellation. The store
    // must still give both callers a CancellationError and keep nothing.
    for (const bool loaderSeesCancellation : {true, false}) {
        loads.gate = Gate();
        loads.ignoresCancellation = !loaderSeesCancellation;
        // The token reads "revision:version". It is taken in each round because versions carry
        // over: the first round starts at 0:0, the second at 0:2.
        const QString before = store.revisionToken(kMessage);
        Started<ParticipantPage> starter(page(kMessage, "ann"));
        Started<ParticipantPage> joiner(page(kMessage, "ann"));
        QSignalSpy versions(&store, &ReactionDetailsStore::messageVersionsChanged);

        store.invalidate(kMessage, std::nullopt);
        loads.gate.open();
        EXPECT_TRUE(starter.error<CancellationError>());
        EXPECT_TRUE(joiner.error<CancellationError>());
        EXPECT_EQ(versions.size(), 1);
        const QStringList parts = store.revisionToken(kMessage).split(u':');
        // The revision part stays put and only the message's version rises by one, so tokens of
        // other messages remain valid.
        EXPECT_EQ(parts.at(0), before.split(u':').at(0));
        EXPECT_EQ(parts.at(1).toInt(), before.split(u':').at(1).toInt() + 1);

        const int started = loads.started;
        EXPECT_EQ(owner(runTask(page(kMessage, "bo"))), "bo") << "nothing was stored";
        EXPECT_EQ(loads.started, started + 1);
        // Removes the "bo" page just stored, which would otherwise answer the next round's
        // requests before any load began.
        store.invalidate(kMessage, std::nullopt);
    }
}

// The key's new load is the only one that may answer for it: the overtaken load's late page
// neither ends the new load nor takes its place.
TEST_F(ReactionDetailsStoreTest, AnOvertakenLoadThatAnswersLateChangesNothing) {
    // A second Loads has its own gate, so the old load can be released while the new one for the
    // same key is still held.
    Loads overtaken;
    overtaken.ignoresCancellation = true;
    Started<ParticipantPage> starter(store.page(kMessage, QStringLiteral("👍"), std::nullopt, overtaken.answering("old")));
    Started<ParticipantPage> joiner(store.page(kMessage, QStringLiteral("👍"), std::nullopt, overtaken.answering("old")));
    store.invalidate(kMessage, std::nullopt);
    loads.gate = Gate();
    Started<ParticipantPage> current(page(kMessage, "new"));

    overtaken.gate.open();
    EXPECT_TRUE(starter.error<CancellationError>());
    EXPECT_TRUE(joiner.error<CancellationError>());
    // This request detects both ways of going wrong. Had the late page been stored, it would be
    // done at once; had the old load's end removed the new load's entry, it would start another
    // load and the final count would be 2.
    Started<ParticipantPage> later(page(kMessage, "other"));
    EXPECT_FALSE(later.done()) << "the key still waits for the new load, nothing was stored";

    loads.gate.open();
    EXPECT_EQ(owner(current.result()), "new");
    EXPECT_EQ(owner(later.result()), "new");
    EXPECT_EQ(owner(runTask(page(kMessage, "x"))), "new");
    EXPECT_EQ(overtaken.started, 1);
    EXPECT_EQ(loads.started, 1);
}

// Dropping what is held of a conversation counts only the messages that held something.
TEST_F(ReactionDetailsStoreTest, DroppingAConversationsHeldPagesLeavesOtherMessagesTokensAlone) {
    const QString held = QStringLiteral("spaces/A/messages/2");
    const QString loading = QStringLiteral("spaces/A/messages/3");
    const QString other = QStringLiteral("spaces/B/messages/1");
    // Gives this message a version but no page, so it is known to the store yet holds nothing that
    // could be dropped.
    store.invalidate(kMessage, std::nullopt);
    runTask(page(held, "ann"));
    runTask(page(other, "ann"));
    loads.gate = Gate();
    Started<ParticipantPage> underWay(page(loading, "ann"));
    QSignalSpy versions(&store, &ReactionDetailsStore::messageVersionsChanged);

    // A stored page and a running load both count as held: messages 2 and 3 each go from 0:0 to
    // 0:1, with one signal for the two. The message of version 1 alone stays at 0:1, unlike under
    // invalidate(), which also raises messages known only by their version.
    store.dropHeldPages(QStringLiteral("spaces/A"));
    loads.gate.open();
    EXPECT_TRUE(underWay.error<CancellationError>());
    EXPECT_EQ(versions.size(), 1);
    EXPECT_EQ(store.revisionToken(kMessage), "0:1") << "nothing of it was held";
    EXPECT_EQ(store.revisionToken(held), "0:1");
    EXPECT_EQ(store.revisionToken(loading), "0:1");
    EXPECT_EQ(store.revisionToken(other), "0:0");
    EXPECT_EQ(owner(runTask(page(held, "bo"))), "bo") << "its page was dropped";
    EXPECT_EQ(owner(runTask(page(other, "bo"))), "ann");

    store.dropHeldPages(QStringLiteral("spaces/C"));
    EXPECT_EQ(versions.size(), 1) << "nothing held there: nobody is told";
}

TEST_F(ReactionDetailsStoreTest, InvalidatingAConversationTouchesItsMessagesOnly) {
    const QString second = QStringLiteral("spaces/A/messages/2");
    const QString lookAlike = QStringLiteral("spaces/AB/messages/1");
    runTask(page(kMessage, "ann"));
    runTask(page(lookAlike, "ann"));
    store.invalidate(second, std::nullopt);
    store.invalidate(lookAlike, std::nullopt);
    // Invalidating the look-alike dropped its first page, so it is loaded again to leave one whose
    // survival can be checked.
    runTask(page(lookAlike, "ann"));
    loads.gate = Gate();
    Started<ParticipantPage> loading(page(QStringLiteral("spaces/A/messages/3"), "ann"));

    // Three kinds of message are affected: kMessage through its stored page, the second through
    // its earlier version, which rises from 1 to 2, and the third through its running load.
    store.invalidate(std::nullopt, QStringLiteral("spaces/A"));
    loads.gate.open();
    EXPECT_TRUE(loading.error<CancellationError>());
    EXPECT_EQ(store.revisionToken(kMessage), "0:1");
    EXPECT_EQ(store.revisionToken(second), "0:2");
    EXPECT_EQ(store.revisionToken(QStringLiteral("spaces/A/messages/3")), "0:1");
    EXPECT_EQ(store.revisionToken(lookAlike), "0:1");
    EXPECT_EQ(owner(runTask(page(lookAlike, "bo"))), "ann") << "the look-alike's page stays";
    EXPECT_EQ(owner(runTask(page(kMessage, "bo"))), "bo");
}

TEST_F(ReactionDetailsStoreTest, AResetCancelsLoadsDropsTheirPagesAndChangesEveryToken) {
    store.invalidate(kMessage, std::nullopt);
    EXPECT_EQ(store.revisionToken(kMessage), "0:1");
    // A page from another conversation, used at the end to show that the reset is not limited to
    // one.
    runTask(page(QStringLiteral("spaces/B/messages/1"), "ann"));
    loads.gate = Gate();
    loads.ignoresCancellation = true;
    Started<ParticipantPage> loading(page(kMessage, "ann"));
    QSignalSpy revisions(&store, &ReactionDetailsStore::revisionChanged);

    store.reset();
    loads.gate.open();
    EXPECT_TRUE(loading.error<CancellationError>()) << "the page yielded anyway is dropped";
    EXPECT_EQ(revisions.size(), 1);
    // A reset raises the revision and clears the versions, turning 0:1 into 1:0. Because the
    // revision is part of each token, even a message that was never invalidated gets a new one.
    EXPECT_EQ(store.revisionToken(kMessage), "1:0");
    EXPECT_EQ(store.revisionToken(QStringLiteral("never/invalidated")), "1:0");
    loads.ignoresCancellation = false;
    EXPECT_EQ(owner(runTask(page(kMessage, "bo"))), "bo");
    EXPECT_EQ(owner(runTask(page(QStringLiteral("spaces/B/messages/1"), "bo"))), "bo");
}

TEST_F(ReactionDetailsStoreTest, PastAThousandVersionsThePartialInvalidationStartsTheTableAnew) {
    // Ids 0 to 1000 make 1001 entries, one past the limit, and invalidating them one by one has
    // not yet emptied the table.
    for (int i = 0; i <= 1000; ++i)
        store.invalidate(QStringLiteral("spaces/A/messages/%1").arg(i), std::nullopt);
    EXPECT_EQ(store.revisionToken(kMessage), "0:1");
    // The affected ids must be gathered before the table is cleared, or there would be nothing
    // left to count. Each then restarts at 1 under revision 1, so kMessage goes from 0:1 to 1:1
    // and its token still changes although the version looks the same.
    store.invalidate(std::nullopt, QStringLiteral("spaces/A"));
    EXPECT_EQ(store.revision(), 1);
    EXPECT_EQ(store.messageVersions().size(), 1001) << "the affected ids, counted once each, from 0";
    EXPECT_EQ(store.revisionToken(kMessage), "1:1");
    EXPECT_EQ(store.revisionToken(QStringLiteral("spaces/B/messages/1")), "1:0");
}

} // namespace
} // namespace orvane
