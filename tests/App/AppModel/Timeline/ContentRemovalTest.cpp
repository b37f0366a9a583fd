/*
 * Checks what leaves the model when content goes away, either a whole conversation through
 * dropConversationContent() or one message through applyDeletedMessages(). SetUp() spreads
 * messages of A and B over the timeline, the open thread, the search results, the reaction picker
 * and a pending publication. The tests then remove something and check both what is gone and what
 * must stay. Deletion also has to correct the conversation's newest root and its unread mark.
 */
#include "../ConversationTestSupport.h"

#include "App/AppModel/Reactions/ReactionDetailsStore.h"

namespace orvane::modeltest {
namespace {

const QString kA = QStringLiteral("spaces/A");
const QString kB = QStringLiteral("spaces/B");

// A message created at `seconds`, so that tests can order roots by small numbers such as 100 and
// 200.
ChatMessage confirmedAt(const QString &id, double seconds, const QString &spaceID = kA) {
    return at(message(id, spaceID), seconds);
}

class ContentRemovalTest : public ConversationTest {
protected:
    // The base must run first, because the model filled below exists only after it.
    void SetUp() override {
        ConversationTest::SetUp();
        model->setSelectedID(kA);
        model->setMessages({confirmedAt("spaces/A/messages/1", 100), confirmedAt("spaces/A/messages/2", 200)});
        model->setThread(reply("spaces/A/messages/1", "spaces/A/threads/1"));
        model->setThreadMessages({reply("spaces/A/messages/5", "spaces/A/threads/1")});
        // The cached results mix both conversations, so removing one must leave the other's entry.
        // Message 2 of A is also in the timeline, the reaction picker and the publication below,
        // so a single id has to be cleared from several places.
        model->setCachedResults({confirmedAt("spaces/B/messages/1", 50, kB), confirmedAt("spaces/A/messages/2", 200)});
        model->setRemoteResults({confirmedAt("spaces/B/messages/2", 60, kB)});
        model->setSelectedSearchMessage(confirmedAt("spaces/B/messages/1", 50, kB));
        model->setMembers({ChatMember{"users/2", "Bo", std::nullopt, std::nullopt, std::nullopt}});
        model->setOlderToken("older");
        model->setReactionPickerMessageID("spaces/A/messages/2");
        AppModel::SendPublication publication;
        publication.target = target(kA);
        publication.held.insert("spaces/A/messages/2", message("spaces/A/messages/2"));
        // The key is random and this is the only publication, so the tests reach it through
        // begin().
        model->sendPublications.insert(QUuid::createUuid(), publication);
    }
};

TEST_F(ContentRemovalTest, DroppingAConversationEmptiesEveryPlaceThatHeldIt) {
    QSignalSpy messagesChanged(model.get(), &AppModel::messagesChanged);
    model->dropConversationContent(kA);
    EXPECT_TRUE(model->messages().isEmpty());
    EXPECT_TRUE(model->timeline().rows().isEmpty());
    EXPECT_TRUE(model->threadMessages().isEmpty());
    EXPECT_EQ(ids(model->cachedResults()), QStringList{"spaces/B/messages/1"});
    EXPECT_TRUE(model->members().isEmpty());
    EXPECT_FALSE(model->reactionPickerMessageID());
    // The publication stays in the map, marked invalidated and with its held messages gone.
    EXPECT_TRUE(model->sendPublications.begin()->invalidated);
    EXPECT_TRUE(model->sendPublications.begin()->held.isEmpty());
    // Dropping a conversation leaves the message's reaction version at 0; deleting a single
    // message raises it, as the last test shows.
    EXPECT_EQ(model->reactionDetails->messageVersions().value("spaces/A/messages/2"), 0);
    // The selection, the thread's root, the token and the search selection of B stay.
    EXPECT_EQ(model->selectedID(), kA);
    EXPECT_TRUE(model->thread());
    EXPECT_EQ(model->olderToken(), "older");
    EXPECT_TRUE(model->selectedSearchMessage());

    // B is not selected, but its messages are in both result lists and in the search selection.
    model->dropConversationContent(kB);
    EXPECT_TRUE(model->cachedResults().isEmpty());
    EXPECT_TRUE(model->remoteResults().isEmpty());
    EXPECT_FALSE(model->selectedSearchMessage());
    // Counted over both drops, although the message list was already empty at the second.
    EXPECT_EQ(messagesChanged.count(), 2);
}

TEST_F(ContentRemovalTest, DeletingTheNewestRootMovesTheConversationsNewestRootBack) {
    struct Case {
        const char *name;
        QList<ChatMessage> messages;
        std::optional<QString> olderToken;
        std::optional<Timestamp> newestRoot;
        bool unread;
    };
    // Newer than the deleted root, but still being sent, so it must not become the newest root.
    ChatMessage sending = confirmedAt("spaces/A/messages/3", 300);
    sending.delivery = ChatMessage::Delivery::sending;
    // Message 2, at 200, is deleted in each case. With a root at 100 left, the newest root moves
    // to 100. With only a send left and an older page to come, the newest root is unknown and the
    // unread mark stays. With nothing left and no older token, there is no root at all, so the
    // conversation counts as read.
    for (const Case &c :
         {Case{"previous root", {confirmedAt("spaces/A/messages/1", 100), confirmedAt("spaces/A/messages/2", 200)},
               "older", Timestamp{100}, true},
          Case{"a send newer than it does not count",
               {confirmedAt("spaces/A/messages/2", 200), sending}, "older", std::nullopt, true},
          Case{"only root, nothing older", {confirmedAt("spaces/A/messages/2", 200)}, std::nullopt, std::nullopt,
               false}}) {
        SCOPED_TRACE(c.name);
        model->setMessages(c.messages);
        model->setOlderToken(c.olderToken);
        // Set again for each case, because the deletion in the case before changed both fields.
        model->editConversations([](QList<Conversation> &list) {
            list[0].newestRootAt = Timestamp{200};
            list[0].unread = true;
        });
        model->applyDeletedMessages("spaces/A/messages/2");
        EXPECT_EQ(model->conversations()[0].newestRootAt, c.newestRoot);
        EXPECT_EQ(model->conversations()[0].unread, c.unread);
    }
}

TEST_F(ContentRemovalTest, DeletingAMessageReachesEveryPlaceAndLeavesADeletedRootInPlace) {
    // Kept to show that deleting a message of B leaves the conversation list equal to what it was.
    const QList<Conversation> listed = model->conversations();
    model->applyDeletedMessages("spaces/B/messages/1");
    EXPECT_EQ(ids(model->cachedResults()), QStringList{"spaces/A/messages/2"});
    EXPECT_FALSE(model->selectedSearchMessage());
    EXPECT_EQ(model->messages().size(), 2);
    EXPECT_EQ(model->conversations(), listed);

    // This message is the open thread's root. A placeholder takes its place so that the thread
    // stays open with its one reply.
    model->applyDeletedMessages("spaces/A/messages/1");
    EXPECT_EQ(model->thread()->text, "This message is no longer available.");
    EXPECT_EQ(model->thread()->senderName, "Unavailable");
    EXPECT_TRUE(model->thread()->isDeleted);
    EXPECT_EQ(model->threadMessages().size(), 1);
    EXPECT_EQ(model->reactionDetails->messageVersions().value("spaces/A/messages/1"), 1);

    // The picker pointed at this message and the publication held it. The publication drops its
    // copy and keeps the id in `deletedIDs`.
    model->applyDeletedMessages("spaces/A/messages/2");
    EXPECT_FALSE(model->reactionPickerMessageID());
    const AppModel::SendPublication &publication = *model->sendPublications.begin();
    EXPECT_TRUE(publication.deletedIDs.contains("spaces/A/messages/2"));
    EXPECT_TRUE(publication.held.isEmpty());
}

} // namespace
} // namespace orvane::modeltest
