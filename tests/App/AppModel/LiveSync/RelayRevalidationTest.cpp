#include "LiveSyncTestSupport.h"

using namespace orvane;
using namespace orvane::modeltest;

namespace {

// The selected conversation spaces/A with one of its threads open.
class RelayRevalidation : public LiveSyncTest {
protected:
    void SetUp() override {
        LiveSyncTest::SetUp();
        model->setSelectedID(QStringLiteral("spaces/A"));
        root = message("spaces/A/messages/1", "spaces/A", "original");
        root.threadID = "spaces/A/threads/t";
        reply = message("spaces/A/messages/2", "spaces/A", "reply");
        reply.threadID = root.threadID;
        reply.isThreadReply = true;
        reply.createdAt = Timestamp{700'000'050};
        model->setThread(root);
    }

    [[nodiscard]] RelayBatch membershipOf(const QStringList &spaces) const {
        QList<RelayEvent> events;
        for (const QString &space : spaces)
            events.append(relayEvent(kMembershipCreated, {space + "/members/u"}));
        return relayBatch(events);
    }

    ChatMessage root;
    ChatMessage reply;
};

} // namespace

TEST_F(RelayRevalidation, TheThreadGetsBackItsRootAsCachedOrAsItWasBefore) {
    ChatMessage edited = root;
    edited.text = "edited";
    backEnd->history.insert("spaces/A", {reply, edited});
    apply(membershipOf({"spaces/A"}));
    EXPECT_EQ(cachedIDs("spaces/A"), (QStringList{"spaces/A/messages/1", "spaces/A/messages/2"}));
    EXPECT_EQ(messageIDs(model->messages()), (QStringList{"spaces/A/messages/1", "spaces/A/messages/2"}))
        << "the selection is reloaded from the cache";
    EXPECT_EQ(model->thread(), edited);
    EXPECT_TRUE(messageIDs(model->threadMessages()).contains(reply.id));

    restart();
    model->setSelectedID(QStringLiteral("spaces/A"));
    model->setThread(root);
    backEnd->history.insert("spaces/A", {reply});
    apply(membershipOf({"spaces/A"}));
    EXPECT_EQ(model->thread(), root) << "not in the newest page: the root as it was";
}

TEST_F(RelayRevalidation, ARetriedBatchRestoresTheRootRatherThanItsOwnPlaceholder) {
    backEnd->historyErrors.insert("spaces/A", std::make_exception_ptr(ChatError::network()));
    EXPECT_EQ(applyExpecting<ChatError>(membershipOf({"spaces/A"})), ChatError::network());
    ASSERT_EQ(model->thread()->text, "Validating access to this thread…");

    backEnd->historyErrors.clear();
    backEnd->history.insert("spaces/A", {reply});
    apply(membershipOf({"spaces/A"}));
    EXPECT_EQ(model->thread(), root);
}

TEST_F(RelayRevalidation, ANewerThreadKeepsItsRootButStillGetsItsReplies) {
    backEnd->history.insert("spaces/A", {reply});
    serverMessage("spaces/A/messages/3");
    Gate fetch;
    backEnd->messageGates.insert("spaces/A/messages/3", fetch);
    Started<void> batch(model->applyRelayBatch(relayBatch({relayEvent(kMembershipCreated, {"spaces/A/members/u"}),
                                                           relayEvent(kCreated, {"spaces/A/messages/3"})}),
                                               cache, model->sessionVersion));
    // Past the revocation, the user opens the thread again.
    ASSERT_TRUE(waitUntil([&] { return !backEnd->fetchedMessages.isEmpty(); }));
    ChatMessage reopened = root;
    reopened.text = "reopened";
    model->threadVersion = QUuid::createUuid();
    model->setThread(reopened);
    fetch.open();
    batch.result();
    EXPECT_EQ(model->thread(), reopened);
    EXPECT_TRUE(messageIDs(model->threadMessages()).contains(reply.id));
}

TEST_F(RelayRevalidation, ASpaceTheServiceRefusesIsForgottenAndTheListRefreshed) {
    backEnd->historyErrors.insert("spaces/A", std::make_exception_ptr(ChatError::missing()));
    runTask(cache->saveConversations({conversation("spaces/A")}));
    apply(membershipOf({"spaces/A"}));
    EXPECT_EQ(backEnd->pageRequests.size(), 1) << "the list is refreshed";
    EXPECT_EQ(backEnd->messageRequests, (QStringList{"spaces/A", "spaces/A"}))
        << "then the unchanged selection, from the server";
    EXPECT_EQ(model->thread()->text, "Validating access to this thread…")
        << "a forgotten space's thread keeps the placeholder";
}

TEST_F(RelayRevalidation, SpacesAreVisitedInTurnUntilANetworkFailure) {
    listConversations({conversation("spaces/A"), conversation("spaces/B"), conversation("spaces/C")});
    backEnd->history.insert("spaces/A", {reply});
    backEnd->historyErrors.insert("spaces/B", std::make_exception_ptr(ChatError::network()));
    EXPECT_EQ(applyExpecting<ChatError>(membershipOf({"spaces/A", "spaces/B", "spaces/C", "spaces/A"})),
              ChatError::network());
    EXPECT_EQ(backEnd->messageRequests, (QStringList{"spaces/A", "spaces/B"}));
    EXPECT_EQ(cachedIDs("spaces/A"), QStringList{reply.id}) << "the first keeps its new lease and page";
}

TEST_F(RelayRevalidation, OnlyBatchesWithEventsRestartTheSenderPass) {
    apply(relayBatch({}));
    EXPECT_FALSE(model->identityTask);
    serverMessage("spaces/B/messages/9");
    apply(relayBatch({relayEvent(kCreated, {"spaces/B/messages/9"})}));
    EXPECT_TRUE(model->identityTask);
    EXPECT_EQ(model->thread(), root) << "a batch for another conversation reloads nothing";
}
