/*
 * Follows what happens to the selected conversation and an open thread once events have been
 * missed. The cached content is purged first, then the content in memory is dropped, and
 * reconciliation waits for the batch that ends the backlog. Two flags on the model carry this from
 * batch to batch: one says that missed events are pending, the other that the cache was already
 * cleared in this episode. Drafts have to survive all of it, including typing and cache failures
 * halfway through.
 */
#include "LiveSyncTestSupport.h"

#include "Store/StorageError.h"

using namespace orvane;
using namespace orvane::modeltest;

namespace {

class MissedEventsReset : public LiveSyncTest {
protected:
    void SetUp() override {
        LiveSyncTest::SetUp();
        model->setSelectedID(QStringLiteral("spaces/A"));
        cacheMessages("spaces/A", {message("spaces/A/messages/1")});
        model->setMessages({message("spaces/A/messages/1")});
        model->setOlderToken(QStringLiteral("older"));
        // The pending flag alone triggers the reset, so the tests below can apply relayBatch({},
        // true), which announces more to come but no gap.
        model->missedEventsPending = true;
    }

    void openThread() {
        // The root has to be set before threadDraft() is called, because the draft's target takes
        // its thread ID from it.
        root = message("spaces/A/messages/1");
        root.threadID = QStringLiteral("spaces/A/threads/t");
        model->setThread(root);
        model->setThreadMessages({message("spaces/A/messages/2")});
        model->loadDraftIntoComposer(threadDraft());
    }

    [[nodiscard]] ComposeTarget threadTarget() const { return {"users/1", "spaces/A", root.threadID}; }
    [[nodiscard]] ComposeTarget conversationTarget() const { return {"users/1", "spaces/A", std::nullopt}; }
    [[nodiscard]] ChatDraft threadDraft() const { return {threadTarget(), "thread words", std::nullopt, Timestamp{1}}; }

    ChatMessage root;
};

} // namespace

TEST_F(MissedEventsReset, WithoutAThreadItPurgesAndDropsTheContentOnce) {
    apply(relayBatch({}, true, true));
    EXPECT_TRUE(cachedIDs("spaces/A").isEmpty());
    EXPECT_TRUE(model->messages().isEmpty());
    EXPECT_FALSE(model->olderToken());
    EXPECT_EQ(model->selectedID(), "spaces/A") << "the selection stays";
    EXPECT_TRUE(model->missedEventsCacheCleared && model->missedEventsPending) << "more to come: not reconciled yet";
    EXPECT_TRUE(backEnd->pageRequests.isEmpty());

    // Content cached after the purge shows whether the second batch purges again. That batch has
    // nothing more to come, so it reconciles and clears both flags.
    cacheMessages("spaces/A", {message("spaces/A/messages/5")});
    apply(relayBatch({}, false, false));
    EXPECT_EQ(cachedIDs("spaces/A"), QStringList{"spaces/A/messages/5"}) << "no second purge in one episode";
    EXPECT_EQ(backEnd->pageRequests.size(), 1) << "the last batch of the backlog reconciles";
    EXPECT_FALSE(model->missedEventsPending || model->missedEventsCacheCleared);
}

TEST_F(MissedEventsReset, AnUntouchedThreadClosesWithItsDraftKeptAndTheConversationsDraftLoaded) {
    openThread();
    runTask(cache->saveDraft({conversationTarget(), "conversation words", std::nullopt, Timestamp{1}}));
    apply(relayBatch({}, true));
    EXPECT_FALSE(model->thread());
    EXPECT_TRUE(model->threadMessages().isEmpty());
    EXPECT_EQ(model->draftText(), "conversation words");
    // openThread() only loads this draft into the composer, so finding it in the cache means the
    // reset stored it before closing the thread.
    EXPECT_EQ(runTask(cache->draft(threadTarget()))->text, "thread words");
}

TEST_F(MissedEventsReset, TypingDuringTheSaveKeepsTheThreadWithItsNotice) {
    openThread();
    const QUuid version = model->threadVersion;
    // The handler types while the notice is showing. It checks for the old words first, so it
    // changes the draft once and leaves later signals alone.
    QObject::connect(model.get(), &AppModel::threadChanged, model.get(), [&] {
        if (model->thread() && model->thread()->isDeleted && model->draftText() == "thread words")
            model->setDraftText("thread words, more");
    });
    apply(relayBatch({}, true));
    ASSERT_TRUE(model->thread());
    const ChatMessage notice = *model->thread();
    EXPECT_EQ(notice.text, "Reopen this thread after history refreshes. Your draft is kept.");
    EXPECT_EQ(notice.senderName, "Unavailable");
    // The notice keeps the root's identity, place and time, and replaces only what was shown of
    // it.
    EXPECT_EQ(std::tuple(notice.id, notice.spaceID, notice.threadID, notice.createdAt),
              std::tuple(root.id, root.spaceID, root.threadID, root.createdAt));
    EXPECT_TRUE(notice.attachments.isEmpty() && notice.reactions.isEmpty());
    EXPECT_NE(model->threadVersion, version);
    EXPECT_EQ(model->draftText(), "thread words, more");
}

TEST_F(MissedEventsReset, ADraftThatCannotBeReadAfterwardsIsNeverOverwrittenByTheEmptyComposer) {
    openThread();
    runTask(cache->saveDraft({conversationTarget(), "conversation words", std::nullopt, Timestamp{1}}));
    // The cache closes just as the thread is closed, so reading the conversation's draft fails.
    QObject::connect(model.get(), &AppModel::threadChanged, model.get(), [&] {
        if (!model->thread())
            cache->close();
    });
    applyExpecting<std::exception>(relayBatch({}, true));
    EXPECT_FALSE(model->thread());
    EXPECT_TRUE(model->draftText().isEmpty());
    EXPECT_FALSE(model->draftToStore()) << "the next selection or quit stores nothing over it";
    EXPECT_FALSE(model->missedEventsCacheCleared) << "the next batch runs the reset again";
}

TEST_F(MissedEventsReset, AFailedPurgeLeavesEverythingShown) {
    // The purge comes before any change in memory, so its failure leaves the rows in place and the
    // cleared flag unset.
    cache->close();
    applyExpecting<std::exception>(relayBatch({}, true));
    EXPECT_EQ(messageIDs(model->messages()), QStringList{"spaces/A/messages/1"});
    EXPECT_FALSE(model->missedEventsCacheCleared);
}
