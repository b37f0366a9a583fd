/*
 * Covers editing and deleting a message, from the request to the chat service through the cache to
 * the lists the model shows. beginEdit prepares the server's answer, the typed text and the
 * candidate that commitEdit works from, while confirmDelete is handed the message itself. Gates on
 * the chat service hold a request so that a test can revoke access or raise sessionVersion before
 * the answer arrives. The checks then compare the timeline, the open thread, the result lists and
 * the cache, since a change has to reach each of them separately.
 */
#include "../ConversationTestSupport.h"

#include "App/AppModel/ErrorDescription.h"
#include "Platform/CancelToken.h"
#include "Store/StorageError.h"

namespace orvane::modeltest {
namespace {

const QString kA = QStringLiteral("spaces/A");
const QString kB = QStringLiteral("spaces/B");
const QString kRoot = QStringLiteral("spaces/A/messages/root");
const QString kReply = QStringLiteral("spaces/A/messages/reply");
const QString kThread = QStringLiteral("spaces/A/threads/1");

// Sets both marks of ownership, the sender and the flag, because a deletion needs the two
// together: the test of refused deletions breaks one at a time.
ChatMessage own(ChatMessage message) {
    message.senderID = QStringLiteral("users/1");
    message.senderName = QStringLiteral("Ann");
    message.isOwn = true;
    return message;
}

// Carries an attachment and a reaction so that the placeholder test can show them being stripped.
// Its own reply count stays at zero, which that test also relies on.
ChatMessage rootOfThread(const QString &id = kRoot, const QString &spaceID = kA) {
    ChatMessage root = own(at(message(id, spaceID, QStringLiteral("the plan")), 100));
    root.threadID = kThread;
    root.attachments = {MessageAttachment{"a1", "plan.pdf", "application/pdf", std::nullopt, std::nullopt, std::nullopt}};
    root.reactions = {MessageReaction{QStringLiteral("👍"), 2, std::nullopt}};
    return root;
}

// Timed at 200, after the root's 100, so it follows the root in a list ordered by time.
ChatMessage ownReply() {
    return own(at(reply(kReply, kThread), 200));
}

class EditingTest : public ConversationTest {
protected:
    void SetUp() override {
        ConversationTest::SetUp();
        model->setSelectedID(kA);
    }

    // What the cache holds of a conversation, read under a fresh lease.
    QList<ChatMessage> stored(const QString &spaceID) {
        // The lease is validated for the generation read just before, so both steps have to come
        // ahead of reading the messages.
        const qint64 generation = runTask(model->repository->accessGeneration(spaceID));
        runTask(model->repository->validateLease(spaceID, generation, clock.wallNow()));
        return runTask(model->repository->messages(spaceID, std::nullopt));
    }

    // Looks in spaces/A only. A test about spaces/B has to go through stored instead.
    std::optional<ChatMessage> cached(const QString &id) {
        for (const ChatMessage &message : stored(kA)) {
            if (message.id == id)
                return message;
        }
        return std::nullopt;
    }

    void beginEdit(const ChatMessage &edited, const QString &text) {
        // Registers the message the service answers with, looked up by ID. A test may still alter
        // this entry before committing, to make the answer differ from what is cached.
        chat->editedMessages.insert(edited.id, edited);
        model->setEditingText(text);
        model->setEditCandidate(edited);
    }
};

TEST_F(EditingTest, AnEditIsStoredAndShownInTheTimelineTheThreadAndItsRoot) {
    const ChatMessage root = rootOfThread();
    cacheMessages(kA, {root});
    model->setMessages({root, at(message("spaces/A/messages/2"), 150)});
    model->setThread(root);
    model->setThreadMessages({root, ownReply()});
    beginEdit(root, QStringLiteral("  the new plan\n"));

    runTask(model->commitEdit());

    // Sent exactly as typed.
    EXPECT_EQ(chat->editRequests, (QList<QPair<QString, QString>>{{kRoot, "  the new plan\n"}}));
    EXPECT_EQ(model->messages().constFirst().text, "  the new plan\n");
    // The edited message is replaced in place: same order, no second copy.
    EXPECT_EQ(ids(model->messages()), (QStringList{kRoot, "spaces/A/messages/2"}));
    EXPECT_EQ(model->timeline().rows().constFirst().message.text, "  the new plan\n");
    EXPECT_EQ(model->thread()->text, "  the new plan\n");
    EXPECT_EQ(model->threadMessages().constFirst().text, "  the new plan\n");
    EXPECT_EQ(ids(model->threadMessages()), (QStringList{kRoot, kReply}));
    ASSERT_TRUE(cached(kRoot));
    EXPECT_EQ(cached(kRoot)->text, "  the new plan\n");
    EXPECT_FALSE(model->editCandidate());
    EXPECT_FALSE(model->issue());
}

TEST_F(EditingTest, AnUnchangedTextIsStillSentAndAnotherConversationsMessageIsOnlyStored) {
    const ChatMessage ofB = own(message("spaces/B/messages/1", kB, QStringLiteral("same")));
    cacheMessages(kB, {ofB});
    const QList<ChatMessage> shown{at(message("spaces/A/messages/2"), 150)};
    model->setMessages(shown);
    beginEdit(ofB, QStringLiteral("same"));
    // The text is unchanged, so a different reply count is what marks the server's answer. Finding
    // 4 in the cache shows that the answer was stored and not the message as it was before.
    chat->editedMessages[ofB.id].replyCount = 4;

    runTask(model->commitEdit());

    EXPECT_EQ(chat->editRequests, (QList<QPair<QString, QString>>{{"spaces/B/messages/1", "same"}}));
    EXPECT_EQ(model->messages(), shown);
    EXPECT_EQ(chat->editRequests.size(), 1);
    const QList<ChatMessage> storedOfB = stored(kB);
    ASSERT_EQ(storedOfB.size(), 1);
    EXPECT_EQ(storedOfB.constFirst().replyCount, 4);
    EXPECT_FALSE(model->editCandidate());
}

TEST_F(EditingTest, AFailedEditReachesTheSheetAndChangesNothing) {
    const ChatMessage root = rootOfThread();
    model->setMessages({root});

    // The server refuses.
    beginEdit(root, QStringLiteral("new"));
    chat->editFailure = ChatError::permission();
    EXPECT_EQ(runTaskExpecting<ChatError>(model->commitEdit()), ChatError::permission());
    // Has to be reset before the second attempt, which would otherwise fail for the same reason.
    // The candidate is still set, so commitEdit can simply run again.
    chat->editFailure.reset();

    // The conversation's access changed while the server edited: the store refuses the answer.
    Gate held;
    chat->editGate = held;
    Started<void> edit(model->commitEdit());
    // Two, because the refused request was recorded as well.
    ASSERT_TRUE(waitUntil([&] { return chat->editRequests.size() == 2; }));
    // Revoking while the request is held makes the generation the edit started under stale, so the
    // server's success must still end in an error.
    runTask(model->repository->revokeAccess(kA));
    held.open();
    EXPECT_EQ(edit.error<StorageError>(), StorageError::staleAccessGeneration());

    EXPECT_EQ(model->editCandidate(), root);
    EXPECT_EQ(model->messages(), QList<ChatMessage>{root});
}

TEST_F(EditingTest, AnEditAnsweredAfterTheSessionEndedIsDropped) {
    const ChatMessage root = rootOfThread();
    model->setMessages({root});
    beginEdit(root, QStringLiteral("new"));
    Gate held;
    chat->editGate = held;
    Started<void> edit(model->commitEdit());
    ASSERT_TRUE(waitUntil([&] { return !chat->editRequests.isEmpty(); }));
    ++model->sessionVersion;
    held.open();
    edit.result();

    EXPECT_EQ(model->messages(), QList<ChatMessage>{root});
    EXPECT_EQ(model->editCandidate(), root);
    // This test never cached the root, so a stored copy could only have come from the dropped
    // answer.
    EXPECT_FALSE(cached(kRoot));
}

TEST_F(EditingTest, OnlyTheUsersOwnMessageIsDeleted) {
    struct Case {
        const char *name;
        std::function<ChatMessage(ChatMessage)> change;
        bool signedIn;
    };
    // Each case breaks one condition and keeps the others, so each is shown to block the deletion
    // alone. The last leaves the message as it is and removes the account instead.
    const QList<Case> cases{
        {"another sender", [](ChatMessage m) { m.senderID = "users/2"; return m; }, true},
        {"not marked own", [](ChatMessage m) { m.isOwn = false; return m; }, true},
        {"signed out", [](ChatMessage m) { return m; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ChatMessage candidate = c.change(ownReply());
        model->setAccount(c.signedIn ? std::optional(account()) : std::nullopt);
        model->setDeleteCandidate(candidate);
        runTask(model->confirmDelete(candidate));
        // A refused deletion leaves the candidate set, unlike one that goes through.
        EXPECT_EQ(model->deleteCandidate(), candidate);
    }
    EXPECT_TRUE(chat->deleteRequests.isEmpty());
}

TEST_F(EditingTest, DeletingAReplyRemovesItEverywhereAndKeepsTheThreadOpen) {
    const ChatMessage root = rootOfThread();
    const ChatMessage deleted = ownReply();
    cacheMessages(kA, {root, deleted});
    model->setMessages({root, deleted});
    model->setThread(root);
    model->setThreadMessages({root, deleted});
    // The message from spaces/B is there to stay, showing that only the matching ID is taken out
    // of the results.
    model->setCachedResults({deleted, at(message("spaces/B/messages/1", kB), 50)});
    model->setRemoteResults({deleted});
    model->setDeleteCandidate(deleted);

    runTask(model->confirmDelete(deleted));

    EXPECT_EQ(chat->deleteRequests, QStringList{kReply});
    EXPECT_FALSE(model->deleteCandidate());
    EXPECT_EQ(ids(model->messages()), QStringList{kRoot});
    EXPECT_EQ(ids(model->threadMessages()), QStringList{kRoot});
    EXPECT_EQ(ids(model->cachedResults()), QStringList{"spaces/B/messages/1"});
    EXPECT_TRUE(model->remoteResults().isEmpty());
    EXPECT_EQ(model->thread(), root);
    EXPECT_FALSE(cached(kReply));
    EXPECT_TRUE(cached(kRoot));
}

TEST_F(EditingTest, ARootWithoutRepliesGoesAndClosesItsThread) {
    const ChatMessage root = rootOfThread();
    cacheMessages(kA, {root});
    model->setMessages({root});
    model->setThread(root);
    model->setThreadMessages({root});

    runTask(model->confirmDelete(root));

    // Neither the timeline nor the open thread holds a reply, so the root is removed outright. One
    // reply in either place would turn it into a placeholder, as the next test shows.
    EXPECT_TRUE(model->messages().isEmpty());
    EXPECT_TRUE(model->timeline().rows().isEmpty());
    EXPECT_FALSE(model->thread());
    EXPECT_FALSE(cached(kRoot));
}

TEST_F(EditingTest, ARootWithRepliesStaysAsAPlaceholder) {
    // The message itself counts no replies; the timeline or the open thread knows of them.
    struct Case {
        const char *name;
        bool replyInTimeline;
        bool threadOpen;
    };
    for (const Case &c : {Case{"the timeline row counts a reply", true, false},
                          Case{"the open thread holds a reply", false, true}}) {
        SCOPED_TRACE(c.name);
        const ChatMessage root = rootOfThread();
        // Guards the premise: with a count of zero, the reply can only be noticed through the
        // timeline or the open thread.
        ASSERT_EQ(root.replyCount, 0);
        QList<ChatMessage> shown{root};
        if (c.replyInTimeline)
            shown.append(ownReply());
        model->setMessages(shown);
        // Thread and thread messages are set in both passes, even when empty, because the model is
        // reused and must not carry one case's state into the next.
        model->setThread(c.threadOpen ? std::optional(root) : std::nullopt);
        model->setThreadMessages(c.threadOpen ? QList<ChatMessage>{root, ownReply()} : QList<ChatMessage>{});

        runTask(model->confirmDelete(root));

        // Only the content goes. ID, sender, creation time and thread stay equal to the root's, as
        // the comparison of whole messages below demands.
        ChatMessage placeholder = root;
        placeholder.text.clear();
        placeholder.attachments.clear();
        placeholder.reactions.clear();
        placeholder.isDeleted = true;
        EXPECT_EQ(model->messages().constFirst(), placeholder);
        // Two messages in the first case and one in the second: the placeholder takes the root's
        // place and nothing is dropped.
        EXPECT_EQ(model->messages().size(), shown.size());
        if (c.threadOpen) {
            EXPECT_EQ(model->thread(), placeholder);
            // The root stays as the open thread's message but leaves the list, so the reply is all
            // that remains there.
            EXPECT_EQ(ids(model->threadMessages()), QStringList{kReply});
        }
    }
}

TEST_F(EditingTest, APlaceholderOfAnotherConversationStaysOutOfTheSelectedTimeline) {
    ChatMessage elsewhere = rootOfThread(QStringLiteral("spaces/B/messages/root"), kB);
    // A count above zero makes the deletion keep a placeholder, which is the case that could
    // wrongly be added to the timeline of spaces/A.
    elsewhere.replyCount = 3;
    const QList<ChatMessage> shown{at(message("spaces/A/messages/2"), 150)};
    model->setMessages(shown);
    model->setCachedResults({elsewhere});

    runTask(model->confirmDelete(elsewhere));

    EXPECT_EQ(model->messages(), shown);
    // The result list drops the message even though its conversation keeps a placeholder.
    EXPECT_TRUE(model->cachedResults().isEmpty());
}

TEST_F(EditingTest, AFailedDeletionShowsItsReasonAndLeavesTheMessage) {
    const ChatMessage deleted = ownReply();
    model->setMessages({deleted});

    chat->deleteFailure = ChatError::missing();
    runTask(model->confirmDelete(deleted));
    EXPECT_EQ(model->issue(), ChatError::missing().errorDescription());
    EXPECT_EQ(model->messages(), QList<ChatMessage>{deleted});
    chat->deleteFailure.reset();

    // The server deleted it, but the cache could not.
    model->setIssue(std::nullopt);
    // Swapped in only now, so that the request still succeeds at the server and the failure comes
    // from the cache step after it.
    model->repository = brokenRepository();
    runTask(model->confirmDelete(deleted));
    // Counts the refused request from the first half too, so 2 proves that the server was asked
    // again before the cache failed.
    EXPECT_EQ(chat->deleteRequests.size(), 2);
    EXPECT_EQ(model->issue(), errors::userFacingDescription(std::make_exception_ptr(StorageError::purged())));
    EXPECT_EQ(model->messages(), QList<ChatMessage>{deleted});
    EXPECT_FALSE(model->deleteCandidate());
}

TEST_F(EditingTest, ADeletionAnsweredAfterTheSessionEndedIsDropped) {
    const ChatMessage deleted = ownReply();
    cacheMessages(kA, {deleted});
    model->setMessages({deleted});
    Gate held;
    chat->deleteGate = held;
    // In a live session this failure would set an issue, so the missing issue below shows that the
    // late answer was dropped.
    chat->deleteFailure = ChatError::network();
    Started<void> deletion(model->confirmDelete(deleted));
    ASSERT_TRUE(waitUntil([&] { return !chat->deleteRequests.isEmpty(); }));
    ++model->sessionVersion;
    held.open();
    deletion.result();

    EXPECT_FALSE(model->issue());
    EXPECT_EQ(model->messages(), QList<ChatMessage>{deleted});
    EXPECT_TRUE(cached(kReply));
}

} // namespace
} // namespace orvane::modeltest
