/*
 * Exercises the sweep that asks the service for the activity of listed conversations and writes
 * the answers into the list. The fixture lists three conversations with activity times 100, 300
 * and 50, and marks the last as awaiting validation. The order of asking is read from
 * activityRequests, and the outcome from the list and from pendingUnreadValidation. Gates hold an
 * answer back so that a test can change the model while a request is under way.
 */
#include "../ConversationTestSupport.h"

namespace orvane::modeltest {
namespace {

Conversation activeAt(const QString &id, double lastActivity) {
    Conversation made = conversation(id);
    made.lastActivity = Timestamp{lastActivity};
    return made;
}

class MetadataSweepTest : public ConversationTest {
protected:
    void SetUp() override {
        ConversationTest::SetUp();
        // The tests reach these by position: index 0 is spaces/1 and index 2 is spaces/3. The
        // scripted answers start as the listed records themselves, so a sweep changes nothing
        // unless a test replaces one.
        model->setConversations({activeAt("spaces/1", 100), activeAt("spaces/2", 300), activeAt("spaces/3", 50)});
        model->pendingUnreadValidation.insert("spaces/3");
        for (const Conversation &listed : model->conversations())
            chat->activity.insert(listed.id, listed);
    }
    void sweep() {
        model->startMetadataSweep();
        ASSERT_TRUE(waitUntil([&] { return model->inventoryMetadataTask->isFinished(); }));
    }
};

TEST_F(MetadataSweepTest, AwaitedConversationsComeFirstThenTheMostRecentlyActiveAndOnlyDueOnesLater) {
    sweep();
    // spaces/3 leads although its time, 50, is the oldest, because it awaits validation. The other
    // two follow by time, 300 before 100.
    EXPECT_EQ(chat->activityRequests, (QStringList{"spaces/3", "spaces/2", "spaces/1"}));
    EXPECT_TRUE(model->pendingUnreadValidation.isEmpty());

    chat->activityRequests.clear();
    // After exactly 1800 seconds the conversation with the edited activity time is the one asked.
    // Half a second later the sweep makes three requests again.
    model->editConversations([](QList<Conversation> &list) { list[0].lastActivity = Timestamp{400}; });
    clock.advance(1800);
    sweep();
    EXPECT_EQ(chat->activityRequests, QStringList{"spaces/1"});

    chat->activityRequests.clear();
    clock.advance(0.5);
    sweep();
    EXPECT_EQ(chat->activityRequests.size(), 3);
}

TEST_F(MetadataSweepTest, AnAwaitedConversationIsAskedOnceInEachOfTenPasses) {
    // With no answer to be had, spaces/3 stays awaited, so later passes come back to it but not to
    // spaces/1, which was answered in the first. After the tenth pass the sweep ends and the id is
    // still pending.
    chat->activity.remove("spaces/3");
    clock.setAutoAdvance(true);
    sweep();
    EXPECT_EQ(chat->activityRequests.count("spaces/3"), 10);
    EXPECT_EQ(chat->activityRequests.count("spaces/1"), 1);
    EXPECT_TRUE(model->pendingUnreadValidation.contains("spaces/3"));
}

TEST_F(MetadataSweepTest, AnOvertakenAnswerIsDroppedAndAskedAgainInTheNextPass) {
    Conversation unread = model->conversations()[2];
    unread.unread = true;
    unread.newestRootAt = Timestamp{50};
    // This answer would turn the conversation unread, which makes it visible in the list whether
    // the answer was applied or dropped.
    chat->activity.insert("spaces/3", unread);
    chat->activityGates.insert("spaces/3", Gate());
    clock.setAutoAdvance(true);
    model->startMetadataSweep();
    ASSERT_TRUE(waitUntil([&] { return chat->activityGates["spaces/3"].waitingCount() == 1; }));
    // The version changes while the first request is held, so its answer no longer counts. The
    // pass goes on with spaces/2 and spaces/1, and spaces/3, still awaited, is asked again at the
    // end.
    ++model->selectionVersion;
    EXPECT_FALSE(model->conversations()[2].unread);
    chat->activityGates["spaces/3"].open();
    ASSERT_TRUE(waitUntil([&] { return model->inventoryMetadataTask->isFinished(); }));

    EXPECT_EQ(chat->activityRequests, (QStringList{"spaces/3", "spaces/2", "spaces/1", "spaces/3"}));
    EXPECT_TRUE(model->conversations()[2].unread);
}

TEST_F(MetadataSweepTest, GoingOfflineEndsTheSweepAtTheNextTurn) {
    chat->activityGates.insert("spaces/3", Gate());
    model->startMetadataSweep();
    ASSERT_TRUE(waitUntil([&] { return chat->activityGates["spaces/3"].waitingCount() == 1; }));
    // The request already under way is allowed to finish, but the sweep does not go on to spaces/2
    // or spaces/1.
    model->setOnline(false);
    chat->activityGates["spaces/3"].open();
    ASSERT_TRUE(waitUntil([&] { return model->inventoryMetadataTask->isFinished(); }));
    EXPECT_EQ(chat->activityRequests, QStringList{"spaces/3"});
}

TEST_F(MetadataSweepTest, AConversationReadHereLaterThanItsNewestRootStaysRead) {
    Conversation answer = model->conversations()[0];
    answer.unread = true;
    answer.newestRootAt = Timestamp{90};
    chat->activity.insert("spaces/1", answer);
    // Read here up to 95 and newest root at 90: the local mark is later, so the answer's unread
    // flag is not taken over, while its newestRootAt still is.
    model->locallyReadThrough.insert("spaces/1", Timestamp{95});
    sweep();
    EXPECT_FALSE(model->conversations()[0].unread);
    EXPECT_EQ(model->conversations()[0].newestRootAt, Timestamp{90});
}

TEST_F(MetadataSweepTest, OtherBackEndsOnlyCancelTheRunningSweep) {
    model->service = std::make_shared<GatedChatService>(false);
    model->startMetadataSweep();
    // The optional itself is empty, so there is no task to wait for and sweep() cannot be used
    // here.
    EXPECT_FALSE(model->inventoryMetadataTask.has_value());
}

} // namespace
} // namespace orvane::modeltest
