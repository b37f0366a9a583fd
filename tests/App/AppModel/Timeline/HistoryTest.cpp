/*
 * Checks how pages of a conversation's history get from the server through the cache to the
 * timeline. Pages and failures are scripted on `chat`; the model stores a page in its repository
 * and shows what the cache then holds. Where timing matters, `pageGate` holds a request so that
 * access or the selection can change before the answer arrives. A refresh also starts an identity
 * pass that outlives it, so tests that count signals or compare revisions wait for that pass
 * first.
 */
#include "../ConversationTestSupport.h"

#include "App/AppModel/ErrorDescription.h"

#include <QSignalSpy>

namespace orvane::modeltest {
namespace {

const QString kA = QStringLiteral("spaces/A");
const QString kB = QStringLiteral("spaces/B");
// Written out in full, so that the refusal case compares the text the user sees; the network case
// takes its text from the error description.
const QString kPermissionText =
    QStringLiteral("Google denied access. Your Workspace administrator may need to approve this capability.");

class HistoryTest : public ConversationTest {
protected:
    // Conversation A selected with one cached message and an older page behind token "t1".
    void selectA() {
        // Can be called again within one test: earlier scripted pages and failures are cleared,
        // and so is the issue, so that a later issue comes from the step under test.
        cacheMessages(kA, {message("spaces/A/messages/1")});
        chat->pages.clear();
        chat->pageFailures.clear();
        scriptPage(kA, {message("spaces/A/messages/1")}, "t1");
        runTask(model->selectConversation(kA));
        model->setIssue(std::nullopt);
    }
    // The refresh's identity pass runs on: its writes belong to the refresh that started it.
    void awaitIdentities() {
        // A model that never started an identity pass counts as finished.
        ASSERT_TRUE(waitUntil([&] { return !model->identityTask || model->identityTask->isFinished(); }));
    }
};

// A refusal empties the timeline and revokes the cache's access only if access is still as it was
// when the request began. If it changed meanwhile, the refusal is out of date: the messages stay
// and no issue is shown. A network failure shows an issue but keeps messages and access.
TEST_F(HistoryTest, RefreshFailuresRevokeOnlyARefusalOfUnchangedAccess) {
    struct Case {
        const char *name;
        std::optional<ChatError> failure;
        bool revokedWhileFetching;
        bool emptied;
        std::optional<QString> issue;
    };
    // A marker, not an expected text: for this case only the presence of an issue is checked.
    const QString stale = QStringLiteral("stale");
    for (const Case &c : {Case{"refusal", ChatError::permission(), false, true, kPermissionText},
                          Case{"refusal after access changed", ChatError::permission(), true, false, std::nullopt},
                          Case{"network", ChatError::network(), false, false,
                               errors::userFacingDescription(std::make_exception_ptr(ChatError::network()))},
                          Case{"page after access changed", std::nullopt, true, false, stale}}) {
        SCOPED_TRACE(c.name);
        // Restores the starting point, since the case before may have left A emptied or its access
        // revoked.
        selectA();
        const QString statusBefore = model->status();
        if (c.failure)
            chat->pageFailures.append({{kA, std::nullopt, std::nullopt}, *c.failure});
        // Holds the answer back, so that the revocation below falls between request and answer.
        chat->pageGate = Gate();
        Started<void> refreshing(model->refreshSelectedConversation(kA, model->selectionVersion));
        ASSERT_TRUE(waitUntil([&] { return chat->pageGate->waitingCount() == 1; }));
        if (c.revokedWhileFetching)
            runTask(model->repository->revokeAccess(kA));
        chat->pageGate->open();
        refreshing.result();
        // Without a gate, the next case's selectA() runs straight through.
        chat->pageGate.reset();

        EXPECT_EQ(model->messages().isEmpty(), c.emptied);
        if (c.issue == stale)
            EXPECT_TRUE(model->issue().has_value());
        else
            EXPECT_EQ(model->issue(), c.issue);
        // The status changes exactly when an issue is expected; otherwise it keeps the text it had
        // after the selection.
        EXPECT_EQ(model->status(), c.issue ? "Message access needs attention" : statusBefore);
        // True only for the network case: in the others either the refusal or the test itself
        // revoked access.
        EXPECT_EQ(cacheGrantsAccess(kA), !c.emptied && !c.revokedWhileFetching);
    }
}

TEST_F(HistoryTest, APageForAConversationNoLongerSelectedIsStoredButNotShown) {
    selectA();
    scriptPage(kA, {message("spaces/A/messages/2")});
    chat->pageGate = Gate();
    // Takes the selection version from before B is selected, so the page belongs to an outdated
    // selection when it arrives.
    Started<void> refreshing(model->refreshSelectedConversation(kA, model->selectionVersion));
    Started<void> selecting(model->selectConversation(kB));
    // Two waiting requests, A's refresh and B's first page, mean that B's selection is under way
    // before either answer is released.
    ASSERT_TRUE(waitUntil([&] { return chat->pageGate->waitingCount() == 2; }));
    chat->pageGate->open();
    refreshing.result();
    selecting.result();

    // A's messages must not appear under B, yet the page is not wasted: the cache has both the old
    // and the new message.
    EXPECT_TRUE(model->messages().isEmpty());
    EXPECT_EQ(ids(runTask(model->repository->messages(kA, std::nullopt))),
              (QStringList{"spaces/A/messages/1", "spaces/A/messages/2"}));
}

TEST_F(HistoryTest, AConversationWithoutAnyRootMessageCountsAsRead) {
    model->editConversations([](QList<Conversation> &list) {
        list[0].unread = true;
        list[0].newestRootAt = Timestamp{700'000'000};
    });
    // The page holds nothing but a reply, so no root is left to support the stored newest root or
    // the unread mark.
    scriptPage(kA, {reply("spaces/A/messages/2", "spaces/A/threads/1")});
    runTask(model->selectConversation(kA));
    EXPECT_FALSE(model->conversations()[0].newestRootAt);
    EXPECT_FALSE(model->conversations()[0].unread);

    // A pass still running from the selection could change conversations and be counted by the spy
    // below.
    awaitIdentities();
    QSignalSpy changed(model.get(), &AppModel::conversationsChanged);
    runTask(model->refreshSelectedConversation(kA, model->selectionVersion));
    awaitIdentities();
    EXPECT_EQ(changed.count(), 0) << "already read, with no newest root";
}

// The list is shared with the sidebar: writing a value it already holds would copy every
// conversation and rebuild the sidebar after each refresh.
TEST_F(HistoryTest, ARefreshWritesTheConversationOnlyWhenItsNewestRootMoves) {
    selectA();
    awaitIdentities();
    const Timestamp first = model->conversations()[0].newestRootAt.value_or(Timestamp{});
    // This copy shares its data with the model's list. Any write to the model's list would detach
    // it, even one that stores an equal value, so isSharedWith() below notices writes that a
    // comparison would miss.
    const QList<Conversation> shared = model->conversations();
    QSignalSpy changed(model.get(), &AppModel::conversationsChanged);
    runTask(model->refreshSelectedConversation(kA, model->selectionVersion));
    awaitIdentities();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(model->conversations().isSharedWith(shared));

    // A root 60 seconds newer is a real change, so the list is written and one signal is sent.
    scriptPage(kA, {at(message("spaces/A/messages/2"), first.secondsSince2001 + 60)});
    runTask(model->refreshSelectedConversation(kA, model->selectionVersion));
    awaitIdentities();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model->conversations()[0].newestRootAt, Timestamp{first.secondsSince2001 + 60});
}

// Each page follows the one before; the timeline always shows what the cache then holds, and is
// rebuilt only when a page changed what it holds.
TEST_F(HistoryTest, ARefreshRebuildsTheTimelineOnlyForAPageThatChangesTheCache) {
    // Within the cache's window, so that the messages are stored rows rather than held in memory.
    const double base = clock.wallNow().secondsSince2001 - 3600;
    const ChatMessage first = at(message("spaces/A/messages/1"), base);
    const ChatMessage second = at(message("spaces/A/messages/2"), base + 60);
    cacheMessages(kA, {first, second});
    scriptPage(kA, {first, second});
    runTask(model->selectConversation(kA));
    awaitIdentities();

    // The versions build on each other: `reacted` contains the edit and keeps its update time, so
    // the reaction alone must count as a change.
    ChatMessage edited = second;
    edited.text = QStringLiteral("edited");
    edited.updatedAt = Timestamp{base + 120};
    ChatMessage reacted = edited;
    reacted.reactions = {MessageReaction{QStringLiteral("👍"), 1, std::nullopt}};
    const ChatMessage added = at(message("spaces/A/messages/3"), base + 180);
    ChatMessage deleted = first;
    deleted.isDeleted = true;
    struct Case {
        const char *name;
        QList<ChatMessage> page;
        bool rebuilt;
    };
    // Each case starts from the cache the one before left. The last page leaves out the first
    // message, which was deleted in the previous case, so it matches the cache and nothing is
    // rebuilt.
    for (const Case &c : {Case{"equal", {first, second}, false}, Case{"one edit", {first, edited}, true},
                          Case{"a reaction", {first, reacted}, true}, Case{"one new", {first, reacted, added}, true},
                          Case{"one deletion", {deleted, reacted, added}, true},
                          Case{"equal after changes", {reacted, added}, false}}) {
        SCOPED_TRACE(c.name);
        scriptPage(kA, c.page);
        // The revision is replaced when the timeline is rebuilt, which reveals a rebuild even if
        // the rows come out equal.
        const QUuid revision = model->timeline().revision();
        runTask(model->refreshSelectedConversation(kA, model->selectionVersion));
        awaitIdentities();

        EXPECT_EQ(model->timeline().revision() != revision, c.rebuilt);
        const QList<ChatMessage> cached = runTask(model->repository->messages(kA, std::nullopt));
        EXPECT_EQ(model->messages(), cached);
        // The rows are compared as well as the message list, because a skipped rebuild could leave
        // them behind the cache.
        QList<ChatMessage> shown;
        for (const TimelineRow &row : model->timeline().rows())
            shown.append(row.message);
        EXPECT_EQ(shown, cached);
    }
}

TEST_F(HistoryTest, AnOlderPageShowsTheCachedHistoryAndMovesTheToken) {
    selectA();
    // "t1" is the token this page answers to and "t2" the one it hands on. The early time sorts
    // its message before the one already shown.
    scriptPage(kA, {at(message("spaces/A/messages/0"), 699'000'000)}, "t2", std::nullopt, "t1");
    runTask(model->loadOlderMessages());
    EXPECT_EQ(ids(model->messages()), (QStringList{"spaces/A/messages/0", "spaces/A/messages/1"}));
    EXPECT_EQ(model->olderToken(), "t2");
}

TEST_F(HistoryTest, OlderPageFailuresKeepTheTokenAndRevokeOnlyOnARefusal) {
    // A missing conversation is treated like a denied one: timeline emptied and access revoked.
    // The token stays "t1" after both failures, so the position in the history is not lost.
    for (const ChatError &failure : {ChatError::network(), ChatError::missing()}) {
        const bool refusal = failure == ChatError::missing();
        SCOPED_TRACE(refusal ? "refusal" : "network");
        selectA();
        chat->pageFailures.append({{kA, std::nullopt, QStringLiteral("t1")}, failure});
        runTask(model->loadOlderMessages());

        EXPECT_EQ(model->messages().isEmpty(), refusal);
        EXPECT_EQ(model->olderToken(), "t1");
        EXPECT_EQ(model->issue(), errors::userFacingDescription(std::make_exception_ptr(failure)));
        EXPECT_EQ(cacheGrantsAccess(kA), !refusal);
    }
}

TEST_F(HistoryTest, AnOlderPageArrivingAfterAnotherSelectionIsStoredButNotShown) {
    selectA();
    scriptPage(kA, {at(message("spaces/A/messages/0"), 699'000'000)}, std::nullopt, std::nullopt, "t1");
    chat->pageGate = Gate();
    Started<void> loading(model->loadOlderMessages());
    ASSERT_TRUE(waitUntil([&] { return chat->pageGate->waitingCount() == 1; }));
    // Stands in for another selection without touching the shown messages, so any change to them
    // below could come only from the late page.
    ++model->selectionVersion;
    chat->pageGate->open();
    loading.result();

    EXPECT_EQ(ids(model->messages()), QStringList{"spaces/A/messages/1"});
    // The scripted page has no further token, so applying it would have cleared "t1".
    EXPECT_EQ(model->olderToken(), "t1");
    EXPECT_EQ(runTask(model->repository->messages(kA, std::nullopt)).size(), 2);
}

} // namespace
} // namespace orvane::modeltest
