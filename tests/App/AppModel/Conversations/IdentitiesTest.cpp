/*
 * Exercises the pass that lists a conversation's members, fills in names the listing could not
 * give, and carries the result into the member list, the message senders and the conversation's
 * title and avatars. A test scripts the fake service's member lists, starts a pass and waits for
 * identityTask to finish, then reads the outcome from the model. The listing is kept in
 * membersCache with the time it was made, so a test that needs the service asked a second time
 * clears that entry first. A change of selectionVersion during a pass makes its result void.
 */
#include "../ConversationTestSupport.h"

#include <QSignalSpy>

namespace orvane::modeltest {
namespace {

const QString kA = QStringLiteral("spaces/A");

ChatMember member(const QString &id, const QString &name, std::optional<QString> type = std::nullopt) {
    return {id, name, QStringLiteral("someone@example.com"), std::nullopt, std::move(type)};
}

ChatMessage from(const QString &id, const QString &senderID, const QString &senderName, double seconds) {
    ChatMessage made = at(message(id), seconds);
    made.senderID = senderID;
    made.senderName = senderName;
    return made;
}

class IdentitiesTest : public ConversationTest {
protected:
    // The base set-up has to come first, because the lines after it already use the model.
    // spaces/A is selected here, and it is the conversation whose members the tests script.
    void SetUp() override {
        ConversationTest::SetUp();
        cacheMessages(kA, {});
        model->setSelectedID(kA);
    }
    // A timeout is recorded as a failure but returns from this helper alone, so the calling test
    // still runs its own checks afterwards.
    void runPass() {
        model->restartIdentityResolution();
        ASSERT_TRUE(waitUntil([&] { return model->identityTask->isFinished(); }));
    }
    // Edits the first listed conversation, which the tests take to be spaces/A, and goes through
    // editConversations as the model's own changes to the list do in these tests.
    void setKind(Conversation::Kind kind, const QString &title) {
        model->editConversations([&](QList<Conversation> &list) {
            list[0].kind = kind;
            list[0].title = title;
        });
    }
};

TEST_F(IdentitiesTest, MembersAreListedAgainOnlyOnceTheirCacheEntryIsTenMinutesOld) {
    struct Case {
        double age;
        bool listedAgain;
    };
    // The limit itself counts as old: at 599 seconds the entry still serves, at 600 the members
    // are listed again. An entry stamped a minute in the future (-60) is treated as fresh.
    for (const Case &c : {Case{599, false}, Case{600, true}, Case{-60, false}}) {
        SCOPED_TRACE(c.age);
        chat->memberRequests.clear();
        // Replaces whatever the previous case's pass stored, so the age under test is the one that
        // decides.
        model->membersCache.insert(kA, {Timestamp{clock.wallNow().secondsSince2001 - c.age}, {}});
        runPass();
        EXPECT_EQ(chat->memberRequests.size(), c.listedAgain ? 1 : 0);
    }
}

TEST_F(IdentitiesTest, SendersNameMembersMessagesAndAGroupsStandInTitle) {
    setKind(Conversation::Kind::group, "Conversation");
    chat->memberLists.insert(kA, {member("users/1", "Ann"), member("users/2", "Unresolved participant 2"),
                                  member("users/3", "Cy"), member("users/4", "Unresolved participant 4")});
    chat->resolvedSenderNames.insert("users/2", "Bo");
    model->setMessages({from("spaces/A/messages/1", "users/2", "Unresolved participant 2", 100),
                        from("spaces/A/messages/2", "users/4", "Unresolved participant 4", 200)});
    runPass();

    // The resolved entry carries the id and the name alone: the address that member() gave users/2
    // is gone, so the entry is replaced and not merely renamed.
    EXPECT_EQ(model->members()[1], (ChatMember{"users/2", "Bo", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(model->messages()[0].senderName, "Bo");
    EXPECT_EQ(model->messages()[1].senderName, "Unresolved participant 4");
    // Of the four members, users/1 and the still unresolved users/4 are left out, which leaves Bo
    // and Cy for both the title and the avatars.
    EXPECT_EQ(model->conversations()[0].title, "Bo, Cy");
    EXPECT_EQ(model->conversations()[0].avatarMembers->size(), 2);
    EXPECT_TRUE(model->membersCache.contains(kA));
}

TEST_F(IdentitiesTest, ADirectMessageWithABotTakesTheBotsName) {
    setKind(Conversation::Kind::direct, "Somebody");
    chat->memberLists.insert(kA, {member("users/1", "Ann"), member("users/9", "Helper", "BOT")});
    runPass();
    EXPECT_EQ(model->conversations()[0].title, "Helper");
    EXPECT_EQ(model->conversations()[0].isAppConversation, true);
}

// The list is shared with the sidebar: writing an unchanged conversation would copy all of them.
// Only identities that change what is shown, to the code unit, are written.
TEST_F(IdentitiesTest, APassThatChangesNoConversationLeavesTheSharedListAlone) {
    setKind(Conversation::Kind::group, "Conversation");
    // Both spellings look alike on screen, but the first ends in one code unit and the second in
    // an e followed by a combining mark. QString compares code units, so they are unequal.
    const QString composed = QStringLiteral("Zo\u00EB");
    const QString decomposed = QStringLiteral("Zoe\u0308");
    chat->memberLists.insert(kA, {member("users/2", "Bo"), member("users/3", composed)});
    runPass();
    ASSERT_EQ(model->conversations()[0].title, "Bo, " + composed);

    // This copy shares its data with the model's list. Any write to the list while the copy is
    // alive would detach the two, which isSharedWith shows even if the written values are equal.
    const QList<Conversation> shared = model->conversations();
    QSignalSpy changed(model.get(), &AppModel::conversationsChanged);
    // Without this the entry from the first pass, which has not aged, would serve and the members
    // would not be listed again.
    model->membersCache.clear();
    runPass();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(model->conversations().isSharedWith(shared));

    model->membersCache.clear();
    chat->memberLists.insert(kA, {member("users/2", "Bo"), member("users/3", decomposed)});
    runPass();
    EXPECT_EQ(changed.count(), 1) << "another spelling of an equal name is still written";
    const QList<ChatMember> avatars = model->conversations()[0].avatarMembers.value_or(QList<ChatMember>());
    EXPECT_TRUE(std::any_of(avatars.cbegin(), avatars.cend(), [&](const ChatMember &m) {
        return m.name == decomposed;
    }));
}

TEST_F(IdentitiesTest, APassOvertakenWhileListingMembersChangesNothing) {
    chat->memberLists.insert(kA, {member("users/2", "Bo")});
    // The gate stops the pass inside the member listing. One waiter proves it has got that far
    // before the version changes; changing it earlier would test a pass that had not yet asked.
    chat->membersGate = Gate();
    model->restartIdentityResolution();
    ASSERT_TRUE(waitUntil([&] { return chat->membersGate->waitingCount() == 1; }));
    ++model->selectionVersion;
    chat->membersGate->open();
    ASSERT_TRUE(waitUntil([&] { return model->identityTask->isFinished(); }));
    EXPECT_TRUE(model->members().isEmpty());
    EXPECT_FALSE(model->membersCache.contains(kA));
}

TEST_F(IdentitiesTest, AFailedMemberListingLeavesMembersEmptyAndUncached) {
    chat->membersFailure = ChatError::server(500);
    // Bo is put there beforehand to show that a failed listing clears the members already held,
    // and that the empty result is not cached as if it were an answer.
    model->setMembers({member("users/2", "Bo")});
    runPass();
    EXPECT_TRUE(model->members().isEmpty());
    EXPECT_FALSE(model->membersCache.contains(kA));
}

} // namespace
} // namespace orvane::modeltest
