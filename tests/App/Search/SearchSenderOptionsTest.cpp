#include "App/AppModel/ModelTestSupport.h"

#include "App/Search/SearchSenderOptions.h"
#include "App/Search/SearchSenderTitle.h"

namespace orvane {
namespace {

using namespace modeltest;

ChatMember member(const QString &id, const QString &name) {
    return {id, name, std::nullopt, std::nullopt, std::nullopt};
}

ChatMessage sentBy(const QString &spaceID, const QString &senderID, const QString &senderName) {
    ChatMessage sent = message(spaceID + QStringLiteral("/messages/") + senderID.section(u'/', -1), spaceID);
    sent.senderID = senderID;
    sent.senderName = senderName;
    return sent;
}

QStringList idsOf(const QList<ChatMember> &members) {
    QStringList ids;
    for (const ChatMember &m : members)
        ids.append(m.id);
    return ids;
}

class SenderOptions : public ::testing::Test {
protected:
    SenderOptions() {
        Conversation a = conversation(QStringLiteral("spaces/A"));
        a.avatarMembers = QList<ChatMember>{member("users/zoe", "Zoe"), member("users/ann", "Ann (avatar)")};
        Conversation b = conversation(QStringLiteral("spaces/B"));
        b.avatarMembers = QList<ChatMember>{member("users/bob", "bob"), member("users/noname", "")};
        Conversation c = conversation(QStringLiteral("spaces/C"));
        conversations = {a, b, c};
        members = {member("users/ann", "Ann"), member("users/cy", "Cy"), member("", "Nobody")};
        messages = {sentBy("spaces/A", "users/dee", "Dee"), sentBy("spaces/A", "users/ann", "Ann (sender)")};
        results = {sentBy("spaces/B", "users/Bob2", "Bob"), sentBy("spaces/B", "users/eve", "Eve"),
                   sentBy("spaces/B", "users/noname", "Named later")};
    }
    SearchSenderOptions options(std::optional<QString> space, std::optional<QString> selected) const {
        return {std::move(space), std::move(selected), members, conversations, messages, results};
    }

    QList<Conversation> conversations;
    QList<ChatMember> members;
    QList<ChatMessage> messages;
    QList<ChatMessage> results;
};

TEST_F(SenderOptions, EachScopeOffersItsPeopleOnceSortedByName) {
    const struct {
        const char *name;
        std::optional<QString> space;
        std::optional<QString> selected;
        QStringList expected;
    } cases[] = {
        // Members first, so "Ann" (a member) wins over her avatar and sender entries; a member
        // without an id, an avatar member without a name are left out; "bob" and "Bob" keep the
        // order in which they were gathered.
        {"all conversations", std::nullopt, QStringLiteral("spaces/A"),
         {"users/ann", "users/bob", "users/Bob2", "users/cy", "users/dee", "users/eve", "users/noname", "users/zoe"}},
        {"the selected conversation with its members", QStringLiteral("spaces/A"), QStringLiteral("spaces/A"),
         {"users/ann", "users/cy", ""}},
        {"another conversation", QStringLiteral("spaces/B"), QStringLiteral("spaces/A"),
         {"users/bob", "users/Bob2", "users/eve", "users/noname"}},
        {"a conversation without avatar members or messages", QStringLiteral("spaces/C"), QStringLiteral("spaces/A"),
         {}},
    };
    for (const auto &c : cases) {
        const SearchSenderOptions scope = options(c.space, c.selected);
        const QList<ChatMember> offered = scope.options();
        EXPECT_EQ(idsOf(offered), c.expected) << c.name;
        // The menu's title names the same person the list offers, without building the list; no
        // sender reads as nobody's name.
        SearchSenderTitle title;
        for (const ChatMember &person : offered) {
            EXPECT_EQ(title.name(scope, person.id), person.id.isEmpty() ? std::nullopt : std::optional(person.name))
                << c.name << " " << person.id.toStdString();
        }
        EXPECT_EQ(title.name(scope, QStringLiteral("users/unknown")), std::nullopt) << c.name;
    }
    SearchSenderTitle title;
    EXPECT_EQ(title.name(options(std::nullopt, std::nullopt), QStringLiteral("users/ann")), "Ann");
    EXPECT_EQ(title.name(options(QStringLiteral("spaces/B"), std::nullopt), QStringLiteral("users/noname")),
              "Named later");
}

// The title keeps its walk over the conversations between questions: whatever it kept must never
// outlive the scope or the sender it was made for, nor the list once its owner says it changed.
TEST_F(SenderOptions, TheTitleFollowsEveryChangeOfTheListTheScopeAndTheSender) {
    SearchSenderTitle title;
    const auto ask = [&](std::optional<QString> space, const QString &sender) {
        return title.name(options(std::move(space), std::nullopt), sender);
    };
    EXPECT_EQ(ask(std::nullopt, QStringLiteral("users/zoe")), "Zoe");
    (*conversations[0].avatarMembers)[0].name = QStringLiteral("Zoe Renamed");
    title.forgetConversations();
    EXPECT_EQ(ask(std::nullopt, QStringLiteral("users/zoe")), "Zoe Renamed");
    EXPECT_EQ(ask(QStringLiteral("spaces/B"), QStringLiteral("users/zoe")), std::nullopt) << "another scope";
    EXPECT_EQ(ask(QStringLiteral("spaces/B"), QStringLiteral("users/bob")), "bob") << "another sender";
    // Results that change under a kept walk are still read.
    results.append(sentBy("spaces/B", "users/fay", "Fay"));
    EXPECT_EQ(ask(QStringLiteral("spaces/B"), QStringLiteral("users/fay")), "Fay");
    EXPECT_EQ(ask(std::nullopt, QString()), std::nullopt);
}

TEST_F(SenderOptions, TheSelectedConversationWithoutLoadedMembersGathersLikeAnyOther) {
    members.clear();
    EXPECT_EQ(idsOf(options(QStringLiteral("spaces/A"), QStringLiteral("spaces/A")).options()),
              (QStringList{"users/ann", "users/dee", "users/zoe"}));
}

} // namespace
} // namespace orvane
