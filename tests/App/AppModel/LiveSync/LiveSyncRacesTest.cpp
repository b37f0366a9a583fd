/*
 * Sets the ways a message can reach the selected conversation against each other: the user's own
 * send, a polling refresh and a relay batch. Gates in the scripted back end hold a request open
 * while a batch is applied, so the interleaving is fixed by the test and not by timing. Results
 * are read from the model's rows and, where polling takes part, from the encrypted cache as well.
 */
#include "LiveSyncTestSupport.h"

using namespace orvane;
using namespace orvane::modeltest;

namespace {

// The selected conversation spaces/A, where sends, polling and live sync meet.
class LiveSyncRaces : public LiveSyncTest {
protected:
    // Storing an empty list still validates a lease for spaces/A. Without a lease cachedIDs()
    // returns nothing, so a check for an empty cache would prove little.
    void SetUp() override {
        LiveSyncTest::SetUp();
        model->setSelectedID(QStringLiteral("spaces/A"));
        cacheMessages("spaces/A", {});
    }

    [[nodiscard]] qsizetype rowsOf(const QString &id) const {
        return std::count_if(model->messages().cbegin(), model->messages().cend(),
                             [&](const ChatMessage &shown) { return shown.id == id; });
    }
};

} // namespace

TEST_F(LiveSyncRaces, AnOwnMessageArrivingByRelayWhileItsPostIsHeldShowsOnceUnderItsRenderID) {
    backEnd->sendGate = Gate();
    model->setDraftText(QStringLiteral("hello"));
    model->startSending();
    ASSERT_TRUE(waitUntil([&] { return backEnd->sentIntents.size() == 1; }));
    const QString renderID = backEnd->sentIntents.first().id().toString(QUuid::WithoutBraces).toUpper();
    const QString posted = QStringLiteral("spaces/A/messages/1");
    // serverMessage() has already stored the plain message and returned a copy, so the changed
    // copy has to be inserted again below to take its place.
    ChatMessage copy = serverMessage(posted, backEnd->sentIntents.first().createdAt());
    copy.isOwn = true;
    copy.text = QStringLiteral("hello");
    backEnd->messagesByName.insert(posted, copy);

    apply(relayBatch({relayEvent(kCreated, {posted})}));
    EXPECT_EQ(model->messages().size(), 1) << "the optimistic row holds the server's copy back";

    backEnd->sendGate->open();
    ASSERT_TRUE(waitUntil([&] { return model->inFlightSends().isEmpty(); }));
    // By now the send has finished, so this update must find the existing row by its server name
    // and not append a second one.
    apply(relayBatch({relayEvent(kUpdated, {posted})}));
    EXPECT_EQ(rowsOf(posted), 1);
    EXPECT_EQ(model->messages().size(), 1);
    EXPECT_EQ(model->messageRenderIDs().value(posted), renderID);
}

TEST_F(LiveSyncRaces, PollingAndTheRelayInEitherOrderShowAMessageOnce) {
    const ChatMessage arrived = serverMessage(QStringLiteral("spaces/A/messages/7"));
    backEnd->history.insert("spaces/A", {arrived});
    for (const bool relayFirst : {false, true}) {
        SCOPED_TRACE(relayFirst ? "relay, then polling" : "polling, then relay");
        if (relayFirst) {
            restart();
            model->setSelectedID(QStringLiteral("spaces/A"));
            cacheMessages("spaces/A", {});
            serverMessage(arrived.id);
            backEnd->history.insert("spaces/A", {arrived});
            apply(relayBatch({relayEvent(kCreated, {arrived.id})}));
            runTask(model->refreshSelectedConversation("spaces/A", model->selectionVersion));
        } else {
            runTask(model->refreshSelectedConversation("spaces/A", model->selectionVersion));
            apply(relayBatch({relayEvent(kCreated, {arrived.id})}));
        }
        EXPECT_EQ(rowsOf(arrived.id), 1);
        EXPECT_EQ(cachedIDs("spaces/A"), QStringList{arrived.id});
    }
}

TEST_F(LiveSyncRaces, ADeletionDuringARefreshOfTheSelectionStaysDeleted) {
    const ChatMessage doomed = message(QStringLiteral("spaces/A/messages/9"));
    backEnd->history.insert("spaces/A", {doomed});
    backEnd->historyGate = Gate();
    Started<void> refresh(model->refreshSelectedConversation("spaces/A", model->selectionVersion));
    // The refresh must have reached the back end before the deletion is applied; otherwise the two
    // would simply run one after the other.
    ASSERT_TRUE(waitUntil([&] { return !backEnd->messageRequests.isEmpty(); }));

    apply(relayBatch({relayEvent(kDeleted, {doomed.id})}));
    // The history released here still lists the doomed message, so the refresh gets a stale answer
    // after the deletion.
    backEnd->historyGate->open();
    refresh.result();

    EXPECT_EQ(rowsOf(doomed.id), 0);
    EXPECT_TRUE(cachedIDs("spaces/A").isEmpty());
}
