#include "LiveSyncTestSupport.h"

using namespace orvane;
using namespace orvane::modeltest;

namespace {

// The selected conversation spaces/A, whose new message a batch stores and then reloads.
class RelayFollowUp : public LiveSyncTest {
protected:
    void SetUp() override {
        LiveSyncTest::SetUp();
        model->setSelectedID(QStringLiteral("spaces/A"));
        cacheMessages(QStringLiteral("spaces/A"), {});
        serverMessage(QStringLiteral("spaces/A/messages/1"));
    }
};

} // namespace

TEST_F(RelayFollowUp, AModelGoneWhileItsReadOfTheSelectionFailsEndsTheBatch) {
    // As at quit: the cache fails the follow-up's pending read, and the model is destroyed before
    // that failure comes back. The cache runs its calls in order and answers in that order, so a
    // call made before the batch saves the conversation answers first, and one made then comes
    // between that save and the follow-up's read.
    const auto quitDuringTheRead = [this]() -> QCoro::Task<void> {
        co_await cache->relayCursor(QStringLiteral("before the save"));
        // A day later the lease the batch just confirmed has lapsed: the read fails.
        clock.setWallNow(clock.wallNow().addingSeconds(25 * 3600));
        co_await cache->relayCursor(QStringLiteral("between the save and the read"));
        model.reset();
    };
    std::optional<Started<void>> quitting;
    QObject::connect(model.get(), &AppModel::conversationsChanged, model.get(), [&] {
        if (!quitting)
            quitting.emplace(quitDuringTheRead());
    });

    Started<void> batch(model->applyRelayBatch(relayBatch({relayEvent(kCreated, {"spaces/A/messages/1"})}), cache,
                                               model->sessionVersion));
    batch.error<CancellationError>();
    ASSERT_TRUE(quitting);
    quitting->result();
    EXPECT_FALSE(model);
}

TEST_F(RelayFollowUp, AFailedReadOfALiveModelLeavesTheSelectionAsItWas) {
    const QList<ChatMessage> shown{message("spaces/A/messages/0")};
    model->setMessages(shown);
    bool lapsed = false;
    QObject::connect(model.get(), &AppModel::conversationsChanged, model.get(), [&] {
        if (!std::exchange(lapsed, true))
            clock.setWallNow(clock.wallNow().addingSeconds(25 * 3600));
    });
    apply(relayBatch({relayEvent(kCreated, {"spaces/A/messages/1"})}));
    EXPECT_TRUE(lapsed);
    EXPECT_EQ(model->messages(), shown);
}
