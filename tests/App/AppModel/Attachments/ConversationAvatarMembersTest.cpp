/*
 * Checks which people are picked to stand for a conversation in its avatar, and where each one's
 * details come from. The helpers derive a message's name and photo from the sender ID, so results
 * can be compared as short lists of IDs. A table covers order, exclusion and fallback for each
 * conversation kind, and a second test covers how a member record and a message are combined.
 */
#include "App/AppModel/Attachments/ConversationAvatarMembers.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

ChatMessage sent(const QString &senderID, double seconds, ChatMessage::Delivery delivery = ChatMessage::Delivery::confirmed,
                 bool deleted = false) {
    ChatMessage message;
    message.id = senderID + QString::number(seconds);
    message.senderID = senderID;
    message.senderName = senderID.toUpper();
    message.senderPhotoURL = QUrl("https://photos.example/" + senderID);
    message.createdAt = Timestamp{seconds};
    message.delivery = delivery;
    message.isDeleted = deleted;
    return message;
}

ChatMember person(const QString &id) {
    // Has no photo, so a photo on a chosen member must have come from a message.
    return {id, id + " member", std::nullopt, std::nullopt, std::nullopt};
}

QStringList idsOf(const QList<ChatMember> &members) {
    QStringList ids;
    for (const ChatMember &member : members)
        ids.append(member.id);
    return ids;
}

TEST(ConversationAvatarMembersTest, LatestWritersFirstThenMembers) {
    using Kind = Conversation::Kind;
    const QString me = "me";
    struct Case {
        const char *name;
        QList<ChatMessage> messages;
        QList<ChatMember> members;
        std::optional<QString> ownID;
        Kind kind;
        QStringList expected;
    };
    // Newest first this reads me 5, d 4, b 3, c 2, a 1, e 0. A group leaves me out and reaches a,
    // a space keeps me and stops at c, and e falls past the limit of four in both.
    const QList<ChatMessage> recent{sent("a", 1), sent("me", 5), sent("b", 3), sent("c", 2), sent("d", 4),
                                    sent("e", 0)};
    for (const Case &c : {
             Case{"direct: newest other writer", recent, {}, me, Kind::direct, {"d"}},
             Case{"group: four, without me", recent, {}, me, Kind::group, {"d", "b", "c", "a"}},
             Case{"space: me included", recent, {}, me, Kind::space, {"me", "d", "b", "c"}},
             Case{"no own id", recent, {}, std::nullopt, Kind::direct, {"me"}},
             Case{"unconfirmed and deleted skipped",
                  {sent("a", 9, ChatMessage::Delivery::sending), sent("b", 8, ChatMessage::Delivery::failed),
                   sent("c", 7, ChatMessage::Delivery::confirmed, true), sent("d", 1)},
                  {}, me, Kind::group, {"d"}},
             Case{"members when no message qualifies", {sent("me", 1)}, {person("me"), person("x"), person("y")}, me,
                  Kind::direct, {"x"}},
             Case{"equal times keep argument order", {sent("a", 1), sent("b", 1)}, {}, me, Kind::group, {"a", "b"}},
             Case{"nothing at all", {}, {}, me, Kind::group, {}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(conversationAvatarMembers(c.messages, c.members, c.ownID, c.kind)), c.expected);
    }
}

TEST(ConversationAvatarMembersTest, AMemberRecordBorrowsTheMessagesPhotoAndAStrangerComesFromTheMessage) {
    // Only a has a member record, so its name stays "a member" while the missing photo is filled
    // in from the message.
    const QList<ChatMember> chosen =
        conversationAvatarMembers({sent("a", 2), sent("b", 1)}, {person("a")}, std::nullopt, Conversation::Kind::group);
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[0].name, "a member");
    EXPECT_EQ(chosen[0].photoURL, QUrl("https://photos.example/a"));
    // Compared whole, so the fields a message cannot supply must stay null.
    EXPECT_EQ(chosen[1], (ChatMember{"b", "B", std::nullopt, QUrl("https://photos.example/b"), std::nullopt}));
}

} // namespace
} // namespace orvane
