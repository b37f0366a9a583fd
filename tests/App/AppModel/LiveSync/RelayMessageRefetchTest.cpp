#include "LiveSyncTestSupport.h"

#include "App/AppModel/LiveSync/RelayBatchRun.h"
#include "Google/GoogleChatService.h"
#include "Store/StorageError.h"

using namespace orvane;
using namespace orvane::modeltest;

namespace {

class RelayMessageRefetch : public LiveSyncTest {
protected:
    [[nodiscard]] Conversation listed(const QString &id) const {
        return model->conversations().at(*model->conversationPosition(id));
    }
};

const Timestamp kBefore{700'000'000};
const Timestamp kAfter{700'000'100};

} // namespace

TEST_F(RelayMessageRefetch, TheConversationFollowsNewMessagesButNeverGoesBack) {
    struct Case {
        const char *what;
        QString type;
        Timestamp createdAt;
        bool own;
        bool reply;
        std::optional<Timestamp> readThrough;
        Timestamp activity;
        bool unread;
    };
    const QList<Case> cases{
        {"someone's new message", kCreated, kAfter, false, false, std::nullopt, kAfter, true},
        {"someone's new message already read here", kCreated, kAfter, false, false, kAfter, kAfter, false},
        {"the user's own new message", kCreated, kAfter, true, false, std::nullopt, kAfter, false},
        {"an edit of an old message", kUpdated, Timestamp{699'000'000}, false, false, std::nullopt, kBefore, false},
        {"a reaction on a later message", kReactionDeleted, kAfter, false, false, std::nullopt, kAfter, true},
        {"a thread reply", kCreated, kAfter, false, true, std::nullopt, kBefore, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        restart();
        ChatMessage held = serverMessage("spaces/A/messages/1", test.createdAt);
        held.isOwn = test.own;
        held.isThreadReply = test.reply;
        backEnd->messagesByName.insert(held.id, held);
        if (test.readThrough)
            model->locallyReadThrough.insert("spaces/A", *test.readThrough);
        const QString name = test.type == kReactionDeleted ? held.id + "/reactions/r" : held.id;

        apply(relayBatch({relayEvent(test.type, {name})}));

        EXPECT_EQ(cachedIDs("spaces/A"), QStringList{held.id}) << "stored under a validated lease";
        EXPECT_EQ(listed("spaces/A").lastActivity, test.activity);
        EXPECT_EQ(listed("spaces/A").unread, test.unread);
        const QList<Conversation> saved = runTask(cache->conversations());
        EXPECT_EQ(saved.size(), test.reply ? 0 : 1) << "the conversation is saved even when nothing moved";
    }
}

TEST_F(RelayMessageRefetch, EachFailureIsHandledForItsMessageOrEndsTheBatch) {
    serverMessage("spaces/A/messages/1");
    serverMessage("spaces/A/messages/3");
    serverMessage("spaces/B/messages/5");
    backEnd->messageErrors.insert("spaces/A/messages/2", std::make_exception_ptr(ChatError::missing()));
    backEnd->messageErrors.insert("spaces/A/messages/4", std::make_exception_ptr(ChatError::rateLimited()));
    backEnd->messageErrors.insert("spaces/B/messages/6", std::make_exception_ptr(ChatError::permission()));
    model->setMessages({message("spaces/A/messages/2"), message("spaces/B/messages/7", "spaces/B")});
    model->metadataCheckedActivity.insert("spaces/A", kBefore);
    model->metadataCheckedActivity.insert("spaces/B", kBefore);
    cacheMessages("spaces/B", {message("spaces/B/messages/7", "spaces/B")});

    apply(relayBatch({relayEvent(kUpdated, {"spaces/A/messages/1", "spaces/A/messages/2", "spaces/A/messages/3",
                                            "spaces/A/messages/4", "spaces/B/messages/5", "spaces/B/messages/6"})}));

    EXPECT_EQ(backEnd->fetchedMessages.size(), 6) << "each failure went on with the next name";
    EXPECT_EQ(cachedIDs("spaces/A"), (QStringList{"spaces/A/messages/1", "spaces/A/messages/3"}));
    EXPECT_TRUE(model->messages().isEmpty()) << "the missing one is gone, and the refused space's content too";
    EXPECT_TRUE(cachedIDs("spaces/B").isEmpty()) << "the refused space is forgotten";
    EXPECT_TRUE(model->containsConversation("spaces/B")) << "and stays listed";
    EXPECT_FALSE(model->metadataCheckedActivity.contains("spaces/A")) << "the rate-limited space is swept again";
    EXPECT_TRUE(model->metadataCheckedActivity.contains("spaces/B"));
}

TEST_F(RelayMessageRefetch, ANetworkFailureKeepsWhatCameBeforeAndFetchesNothingAfter) {
    serverMessage("spaces/A/messages/1");
    serverMessage("spaces/A/messages/3");
    backEnd->messageErrors.insert("spaces/A/messages/2", std::make_exception_ptr(ChatError::network()));

    EXPECT_EQ(applyExpecting<ChatError>(relayBatch({relayEvent(
                  kCreated, {"spaces/A/messages/1", "spaces/A/messages/2", "spaces/A/messages/3"})})),
              ChatError::network());
    EXPECT_EQ(backEnd->fetchedMessages, (QStringList{"spaces/A/messages/1", "spaces/A/messages/2"}));
    EXPECT_EQ(cachedIDs("spaces/A"), QStringList{"spaces/A/messages/1"});
    EXPECT_EQ(listed("spaces/A").lastActivity, kAfter);
}

TEST_F(RelayMessageRefetch, ARevocationOrASignOutDuringTheFetchKeepsTheMessageOutOfTheCache) {
    struct Case {
        const char *what;
        std::function<void()> meanwhile;
        std::function<bool(Started<void> &)> endedAsItShould;
    };
    const QList<Case> cases{
        {"the space's access revoked", [&] { runTask(cache->revokeAccess("spaces/A")); },
         [](Started<void> &batch) {
             const std::optional<StorageError> error = batch.error<StorageError>();
             return error && error->errorCase() == StorageError::Case::staleAccessGeneration;
         }},
        {"a new session", [&] { ++model->sessionVersion; },
         [](Started<void> &batch) { return batch.error<CancellationError>().has_value(); }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        restart();
        serverMessage("spaces/A/messages/1");
        Gate fetch;
        backEnd->messageGates.insert("spaces/A/messages/1", fetch);
        Started<void> batch(model->applyRelayBatch(relayBatch({relayEvent(kCreated, {"spaces/A/messages/1"})}), cache,
                                                   model->sessionVersion));
        ASSERT_TRUE(waitUntil([&] { return !backEnd->fetchedMessages.isEmpty(); }));
        test.meanwhile();
        fetch.open();

        EXPECT_TRUE(test.endedAsItShould(batch));
        EXPECT_TRUE(cachedIDs("spaces/A").isEmpty());
        EXPECT_EQ(listed("spaces/A").lastActivity, conversation("spaces/A").lastActivity);
    }
}

TEST_F(RelayMessageRefetch, WhichMessagesAlert) {
    model->setNotificationsEnabled(true);
    model->relayStartedAt = kBefore;
    AppModel::RelayBatchRun run;
    run.model = model.get();
    run.createdMessageNames = {"spaces/A/messages/1", "spaces/Z/messages/1"};
    ChatMessage created = message("spaces/A/messages/1");
    created.createdAt = kAfter;
    EXPECT_FALSE(model->isRelayAlertCandidate(run, created.id, created)) << "not from the Google client";

    run.google = std::make_shared<GoogleChatService>([]() -> QCoro::Task<QString> { co_return QString(); }, http,
                                                    GoogleChatService::RefreshCallback());
    EXPECT_TRUE(model->isRelayAlertCandidate(run, created.id, created));
    ChatMessage early = created;
    early.createdAt = Timestamp{699'000'000};
    EXPECT_FALSE(model->isRelayAlertCandidate(run, early.id, early)) << "older than live sync's start";
    EXPECT_FALSE(model->isRelayAlertCandidate(run, "spaces/A/messages/2", created)) << "not a created event";
    EXPECT_FALSE(model->isRelayAlertCandidate(run, "spaces/Z/messages/1", created)) << "not listed";
    run.batch.gap = true;
    EXPECT_FALSE(model->isRelayAlertCandidate(run, created.id, created)) << "in a batch after a gap";
    run.batch.gap = false;
    model->setNotificationsEnabled(false);
    EXPECT_FALSE(model->isRelayAlertCandidate(run, created.id, created));
}
