/*
 * Checks how the model's conversation list is put together from cached, fetched and locally
 * created conversations, which conversation is selected first, and what a reset does to the
 * attachment previews. Each test makes its own model, gives it a state through the stored settings
 * and its setters, then calls the method under test. The results are compared as lists of ids, as
 * flags on single conversations, or as the text left in the settings.
 */
#include "ModelTestSupport.h"

#include "App/AppModel/AttachmentPreviewController.h"
#include "Demo/DemoChatService.h"
#include "Google/GoogleChatService.h"

using namespace orvane;
using namespace orvane::modeltest;

namespace {

class ConversationList : public ModelTest {
protected:
    // Keeps order and repeats, so one comparison checks both which conversations are there and how
    // they are ordered.
    static QStringList idsOf(const QList<Conversation> &conversations) {
        QStringList ids;
        for (const Conversation &conversation : conversations)
            ids.append(conversation.id);
        return ids;
    }

    // The times are small plain numbers, because the tests only weigh them against each other and
    // against read marks.
    static Conversation unreadAt(const QString &id, double lastActivity) {
        Conversation c = conversation(id);
        c.unread = true;
        c.lastActivity = Timestamp{lastActivity};
        return c;
    }
};

} // namespace

TEST_F(ConversationList, TheCachedListIsShownReadUntilTheServerConfirmsItsUnreadState) {
    auto model = makeModel();
    // A was last active at 100, before its mark at 200, so the mark settles it as read. B was
    // active at 300, after its mark, so its unread flag is in doubt. C is neither unread nor
    // marked.
    const QList<Conversation> cached{unreadAt("spaces/A", 100), unreadAt("spaces/B", 300), conversation("spaces/C")};
    const QHash<QString, Timestamp> marks{{"spaces/A", Timestamp{200}}, {"spaces/B", Timestamp{200}}};

    model->mergeCachedConversations(cached, marks);

    EXPECT_EQ(idsOf(model->conversations()), (QStringList{"spaces/A", "spaces/B", "spaces/C"}));
    for (const Conversation &shown : model->conversations())
        EXPECT_FALSE(shown.unread) << shown.id.toStdString();
    // Only B has to wait for the server: A is settled by its mark and C was not cached as unread.
    EXPECT_EQ(model->pendingUnreadValidation, QSet<QString>{"spaces/B"});
    EXPECT_EQ(model->locallyReadThrough, marks);
    EXPECT_EQ(model->persistedReadThrough, marks);

    // The same model is used again, so the second merge must also empty the pending set, which
    // still holds B from the first one.
    model->setIsDemo(true);
    model->mergeCachedConversations(cached, marks);
    EXPECT_FALSE(model->conversations().at(0).unread) << "read here after its last activity";
    EXPECT_TRUE(model->conversations().at(1).unread) << "the demo has no server to ask";
    EXPECT_TRUE(model->pendingUnreadValidation.isEmpty());
}

TEST_F(ConversationList, ConversationsCreatedHereStayUntilTheServerListsThem) {
    // One id for each outcome: "new" is held but missing from the server's list, "listed" is in
    // both, and "gone" is in neither.
    defaults->setString("unlistedConversations", "spaces/new|spaces/listed|spaces/gone");
    auto model = makeModel();
    model->setConversations({conversation("spaces/old"), conversation("spaces/listed"), conversation("spaces/new")});

    const QList<Conversation> applied =
        model->applyConversationList({conversation("spaces/listed"), conversation("spaces/other")});

    // "old" is held but not remembered as created here, so it goes when the server does not list
    // it. "new" is kept and stands ahead of the server's entries.
    EXPECT_EQ(idsOf(applied), (QStringList{"spaces/new", "spaces/listed", "spaces/other"}));
    EXPECT_EQ(model->unlistedCreated(), "spaces/new");
    EXPECT_EQ(storedSettings()->stringValue("unlistedConversations"), "spaces/new");
}

TEST_F(ConversationList, MergingMarksFavouritesAndKeepsOnlyTheIncomingConversations) {
    // The empty parts between and after the bars must not disturb the lookup of a and b.
    defaults->setString("favoriteSpaces", "a||b|");
    auto model = makeModel();
    // The held title differs from the one the helper gives by default, so the title check below
    // can tell which side won.
    model->setConversations({conversation("a", "held")});

    const QList<Conversation> merged =
        model->mergeConversations({conversation("b"), conversation("c"), conversation("a")}, {conversation("x")});

    // x is given only in the second list, which supplies details for incoming conversations and
    // adds no entry of its own.
    EXPECT_EQ(idsOf(merged), (QStringList{"b", "c", "a"}));
    EXPECT_TRUE(merged.at(0).favorite);
    EXPECT_FALSE(merged.at(1).favorite);
    EXPECT_TRUE(merged.at(2).favorite);
    EXPECT_EQ(merged.at(2).title, "Design") << "only the Google list's placeholder titles give way";
}

// Google's list carries no unread state, newest root or resolved names: the held entry keeps them.
TEST_F(ConversationList, AConversationFromGoogleKeepsWhatOnlyTheModelKnows) {
    auto model = makeModel();
    // The service is set because the merge rules depend on the back end in use.
    model->service = std::make_shared<GoogleChatService>(
        []() -> QCoro::Task<QString> { co_return QStringLiteral("token"); }, http, nullptr);
    Conversation held = unreadAt("spaces/D", 500);
    held.title = "Ann Lee";
    held.newestRootAt = Timestamp{450};
    held.avatarMembers = QList<ChatMember>{{"users/2", "Ann Lee", {}, {}, {}}};
    model->setConversations({held});
    Conversation fetched = conversation("spaces/D", "Direct message");
    fetched.kind = Conversation::Kind::direct;
    // Older than the held 500, so the merge must keep the later of the two times.
    fetched.lastActivity = Timestamp{400};

    const Conversation merged = model->mergeConversations({fetched}).constFirst();

    EXPECT_EQ(merged.title, "Ann Lee");
    EXPECT_TRUE(merged.unread);
    EXPECT_EQ(merged.newestRootAt, Timestamp{450});
    EXPECT_EQ(merged.lastActivity, Timestamp{500});
    EXPECT_EQ(merged.avatarMembers, held.avatarMembers);
    EXPECT_EQ(merged.kind, Conversation::Kind::direct);

    // The mark equals the newest root at 450 and lies before the last activity at 500. That this
    // counts as read shows that the root is what decides, and that an equal time is enough.
    model->locallyReadThrough.insert("spaces/D", Timestamp{450});
    EXPECT_FALSE(model->mergeConversations({fetched}).constFirst().unread) << "read here up to its newest root";
}

TEST_F(ConversationList, TheFirstSelectionIsTheRememberedConversationWhenStillListed) {
    auto model = makeModel();
    // With no account and no conversations there is nothing to choose, so the result is empty.
    EXPECT_FALSE(model->restoreLastSelection());

    model->setAccount(account());
    model->setConversations({conversation("spaces/A"), conversation("spaces/B")});
    EXPECT_EQ(model->restoreLastSelection(), "spaces/A");
    // The key ends in the account's id, so it must match the account set above for the choice to
    // be found.
    defaults->setString("lastSelectedConversation.users/1", "spaces/B");
    EXPECT_EQ(model->restoreLastSelection(), "spaces/B");
    // A remembered id that is no longer listed falls back to the first conversation, just as when
    // nothing is remembered.
    defaults->setString("lastSelectedConversation.users/1", "spaces/gone");
    EXPECT_EQ(model->restoreLastSelection(), "spaces/A");

    defaults->setString("lastSelectedConversation.users/1", "spaces/B");
    model->setIsDemo(true);
    EXPECT_EQ(model->restoreLastSelection(), "spaces/A") << "the demo remembers nothing";
}

TEST_F(ConversationList, ResettingThePreviewsBindsThemAgainToTheSession) {
    auto model = makeModel();
    model->service = std::make_shared<DemoChatService>();
    model->setAccount(account());
    // Bound before the generation and folder are read, so that both values belong to a live
    // session.
    model->attachments->bind("users/1", model->service);
    const qint64 generation = model->attachments->cacheGeneration();
    // Kept as a copy, because after the reset sessionDirectory() names the new folder.
    const QString folderBefore = model->attachments->sessionDirectory();

    model->resetAttachmentPreviews();

    // A reset counts as exactly one step, although it also binds the controller again.
    EXPECT_EQ(model->attachments->cacheGeneration(), generation + 1);
    EXPECT_EQ(model->attachments->accountID(), "users/1");
    EXPECT_FALSE(QFileInfo::exists(folderBefore));
    EXPECT_TRUE(QFileInfo::exists(model->attachments->sessionDirectory()));
}
