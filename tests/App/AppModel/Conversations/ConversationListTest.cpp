/*
 * Checks the path of a conversation list from the cache or the server into the model. A fetched
 * list first passes through applyConversationList, which keeps conversations created here that the
 * server does not list yet. It then goes through mergeConversations, which fills in what the held
 * list knows and applies favourites and read marks, and only then is it set on the model. Other
 * tests cover the favourites setting and its saving, merges computed away from the model or in
 * chunks, and the reset of the attachment previews.
 */
#include "../ModelTestSupport.h"

#include "../FakeGoogleSession.h"
#include "../GatedChatService.h"

#include "App/AppModel/Attachments/AttachmentPreviewController.h"
#include "App/AppModel/Conversations/ConversationMerge.h"
#include "Demo/DemoChatService.h"
#include "support/AsyncTestHelpers.h"

using namespace orvane;
using namespace orvane::modeltest;

namespace {

class ConversationList : public ModelTest {
protected:
    // Keeps the order of the list, so comparing the result also checks how the conversations are
    // sorted.
    static QStringList idsOf(const QList<Conversation> &conversations) {
        QStringList ids;
        for (const Conversation &conversation : conversations)
            ids.append(conversation.id);
        return ids;
    }

    static Conversation unreadAt(const QString &id, double lastActivity) {
        Conversation c = conversation(id);
        c.unread = true;
        c.lastActivity = Timestamp{lastActivity};
        return c;
    }

    // Reads the flags on the conversations and not the stored setting, since the two are kept
    // separately and can disagree.
    static QStringList favoritesOf(const QList<Conversation> &conversations) {
        QStringList ids;
        for (const Conversation &conversation : conversations) {
            if (conversation.favorite)
                ids.append(conversation.id);
        }
        return ids;
    }
};

// Two different member lists, so the merge cases can tell held avatars from fetched ones.
const QList<ChatMember> kAnn{{"users/2", "Ann Lee", {}, {}, {}}};
const QList<ChatMember> kBo{{"users/3", "Bo", {}, {}, {}}};

} // namespace

TEST_F(ConversationList, TheCachedListIsShownReadUntilTheServerConfirmsItsUnreadState) {
    auto model = makeModel();
    const QList<Conversation> cached{unreadAt("spaces/A", 100), unreadAt("spaces/B", 300), conversation("spaces/C")};
    // Both marks are at 200. That is after A's activity at 100 but before B's at 300, so only A's
    // unread flag is settled by its mark.
    const QHash<QString, Timestamp> marks{{"spaces/A", Timestamp{200}}, {"spaces/B", Timestamp{200}}};

    model->mergeCachedConversations(cached, marks);

    EXPECT_EQ(idsOf(model->conversations()), (QStringList{"spaces/A", "spaces/B", "spaces/C"}));
    for (const Conversation &shown : model->conversations())
        EXPECT_FALSE(shown.unread) << shown.id.toStdString();
    // B is shown as read for now and noted here, so that its unread state can be confirmed later.
    EXPECT_EQ(model->pendingUnreadValidation, QSet<QString>{"spaces/B"});
    // The marks are taken over whole, both as the ones in force and as the ones already stored.
    EXPECT_EQ(model->locallyReadThrough, marks);
    EXPECT_EQ(model->persistedReadThrough, marks);

    // Run on the same model, so this pass must also clear B from the pending set of the first one.
    model->setIsDemo(true);
    model->mergeCachedConversations(cached, marks);
    EXPECT_FALSE(model->conversations().at(0).unread) << "read here after its last activity";
    EXPECT_TRUE(model->conversations().at(1).unread) << "the demo has no server to ask";
    EXPECT_TRUE(model->pendingUnreadValidation.isEmpty());
}

TEST_F(ConversationList, ALocalReadMarkSettlesUnreadStateUpToTheNewestRootMessage) {
    struct Case {
        const char *name;
        bool unread;
        std::optional<double> mark;
        // The time a mark is weighed against; without it the last activity takes its place. A mark
        // at 50 settles a root at 50 even though the activity is at 60, while with no root a mark
        // at 59 does not settle an activity at 60.
        std::optional<double> newestRoot;
        double lastActivity;
        bool expected;
    };
    const QList<Case> cases{
        {"no mark, unread", true, std::nullopt, 50, 60, true},
        {"no mark, read", false, std::nullopt, 50, 60, false},
        {"a mark never makes a read one unread", false, 10, 50, 60, false},
        {"mark after the newest root", true, 55, 50, 60, false},
        {"mark at the newest root", true, 50, 50, 60, false},
        {"mark before the newest root", true, 45, 50, 60, true},
        {"without a newest root, the activity decides: after", true, 60, std::nullopt, 60, false},
        {"without a newest root, the activity decides: before", true, 59, std::nullopt, 60, true},
    };
    auto model = makeModel();
    for (const Case &c : cases) {
        Conversation subject = conversation("spaces/A");
        subject.unread = c.unread;
        subject.lastActivity = Timestamp{c.lastActivity};
        if (c.newestRoot)
            subject.newestRootAt = Timestamp{*c.newestRoot};
        // All cases share one model, and a mark left from the case before could decide one that
        // has none.
        model->locallyReadThrough.clear();
        if (c.mark)
            model->locallyReadThrough.insert("spaces/A", Timestamp{*c.mark});
        EXPECT_EQ(model->effectiveUnread(subject), c.expected) << c.name;
    }
}

// Google's list carries no unread state, newest root or resolved names: the held entry keeps them.
// The other back ends give the whole truth, so only the read rule and the favourites apply.
TEST_F(ConversationList, AFetchedConversationIsMergedWithTheHeldOneByTheBackEndsRules) {
    struct Case {
        const char *name;
        // Chooses which merge rules apply: Google's, or those of a back end that sends complete
        // conversations.
        bool google;
        QString fetchedTitle;
        double fetchedActivity;
        std::optional<double> fetchedRoot;
        std::optional<QList<ChatMember>> fetchedAvatars;
        QString title;
        double activity;
        std::optional<double> root;
        bool unread;
        std::optional<QList<ChatMember>> avatars;
    };
    const QList<Case> cases{
        {"a placeholder keeps the resolved name", true, "Direct message", 400, std::nullopt, std::nullopt, "Ann Lee",
         500, 450, true, kAnn},
        {"so does the group placeholder", true, "Conversation", 400, std::nullopt, std::nullopt, "Ann Lee", 500, 450,
         true, kAnn},
        {"a real title replaces the held one", true, "Launch", 400, std::nullopt, std::nullopt, "Launch", 500, 450,
         true, kAnn},
        {"later activity wins, the held root always", true, "Launch", 600, 700, std::nullopt, "Launch", 600, 450, true,
         kAnn},
        {"fetched avatars win", true, "Launch", 400, std::nullopt, kBo, "Launch", 500, 450, true, kBo},
        {"another back end's conversation wins field by field", false, "Direct message", 400, std::nullopt,
         std::nullopt, "Direct message", 400, std::nullopt, false, std::nullopt},
    };
    // The held side of every case is unread, active at 500, has its root at 450 and shows Ann Lee.
    // With Google, a fetched activity of 600 gives 600 and one of 400 gives 500, while a fetched
    // root of 700 still gives 450.
    Conversation held = unreadAt("spaces/D", 500);
    held.title = "Ann Lee";
    held.newestRootAt = Timestamp{450};
    held.avatarMembers = kAnn;
    for (const Case &c : cases) {
        auto model = makeModel();
        // The flag makes the scripted service count as Google's back end, so no real one is
        // needed.
        model->service = std::make_shared<GatedChatService>(c.google);
        model->setConversations({held});
        Conversation fetched = conversation("spaces/D", c.fetchedTitle);
        fetched.kind = Conversation::Kind::direct;
        // These fields are set on the fetched conversation only, so finding them in the result
        // shows that they come from there under both sets of rules.
        fetched.subtitle = "fetched subtitle";
        fetched.memberCount = 2;
        fetched.isAppConversation = false;
        fetched.lastActivity = Timestamp{c.fetchedActivity};
        if (c.fetchedRoot)
            fetched.newestRootAt = Timestamp{*c.fetchedRoot};
        fetched.avatarMembers = c.fetchedAvatars;

        const Conversation merged = model->mergeConversations({fetched}).constFirst();

        EXPECT_EQ(merged.title, c.title) << c.name;
        EXPECT_EQ(merged.lastActivity, Timestamp{c.activity}) << c.name;
        // The expected root is compared as an optional, so a missing root matches only a missing
        // one and not a time of zero.
        EXPECT_EQ(merged.newestRootAt, c.root ? std::optional(Timestamp{*c.root}) : std::nullopt) << c.name;
        EXPECT_EQ(merged.unread, c.unread) << c.name;
        EXPECT_EQ(merged.avatarMembers, c.avatars) << c.name;
        EXPECT_EQ(merged.kind, Conversation::Kind::direct) << c.name;
        EXPECT_EQ(merged.subtitle, "fetched subtitle") << c.name;
        EXPECT_EQ(merged.memberCount, 2) << c.name;
        EXPECT_EQ(merged.isAppConversation, false) << c.name;

        // The mark stands exactly at the held root, which ends the unread state under Google's
        // rules. With the other back end the conversation was read already, and the mark must
        // leave it so.
        model->locallyReadThrough.insert("spaces/D", Timestamp{450});
        EXPECT_FALSE(model->mergeConversations({fetched}).constFirst().unread) << c.name << ": read here";
    }
}

TEST_F(ConversationList, MergingKeepsTheIncomingOrderAndTheHeldListOverridesTheExtraOne) {
    // Favourites are matched by id, and the empty parts of the setting must match nothing.
    defaults->setString("favoriteSpaces", "a||b|");
    auto model = makeModel();
    model->service = std::make_shared<GatedChatService>(true);
    model->setConversations({conversation("a", "held")});

    // The incoming a and b carry a placeholder title, so a known title may replace it. For a there
    // is both a held and an extra entry and the held one wins; b has only the extra one; c has
    // neither.
    const QList<Conversation> merged =
        model->mergeConversations({conversation("b", "Conversation"), conversation("c"), conversation("a", "Conversation")},
                                  {conversation("a", "extra"), conversation("b", "extra")});

    // The order is that of the incoming list, not of the setting or the held list.
    EXPECT_EQ(idsOf(merged), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(favoritesOf(merged), (QStringList{"b", "a"})) << "the flag follows the favourites setting";
    EXPECT_EQ(merged.at(0).title, "extra");
    EXPECT_EQ(merged.at(2).title, "held");
    EXPECT_EQ(model->conversations().constFirst().title, "held") << "merging assigns nothing";
}

// A merge done away from the model stands only while the model still holds what it was merged
// from: reading the model keeps it, every write a merge reads (even one to an equal list) drops it.
TEST_F(ConversationList, AMergeTakenEarlierStandsOnlyWhileItsInputsAreUnchanged) {
    struct Case {
        const char *name;
        // Applied to the model after the merge inputs were taken from it.
        std::function<void(AppModel &)> change;
        bool unchanged;
    };
    const QList<Case> cases{
        {"nothing", [](AppModel &) {}, true},
        {"the list read",
         [](AppModel &model) {
             static_cast<void>(model.sidebarEntries());
             static_cast<void>(model.mergeConversations(model.conversations()));
         },
         true},
        {"the favourites written again as they were",
         [](AppModel &model) { model.setFavorites(QString(model.favorites().constData(), model.favorites().size())); },
         true},
        {"the list set again to an equal copy",
         [](AppModel &model) { model.setConversations({conversation("spaces/A", "Alpha"), conversation("spaces/B")}); },
         false},
        {"a name resolved",
         [](AppModel &model) { model.editConversations([](QList<Conversation> &list) { list[1].title = "Bo"; }); },
         false},
        {"a favourite toggled", [](AppModel &model) { model.toggleFavorite("spaces/B"); }, false},
        {"a read mark taken", [](AppModel &model) { model.locallyReadThrough.insert("spaces/B", Timestamp{900}); },
         false},
        {"Google's back end in place of the demo's",
         [](AppModel &model) { model.service = std::make_shared<GatedChatService>(true); }, false},
    };
    // B arrives unread and with a placeholder title, so that a read mark or Google's title rule
    // would have something to act on.
    Conversation fetchedB = conversation("spaces/B", "Direct message");
    fetchedB.unread = true;
    const QList<Conversation> fetched{conversation("spaces/A", "Conversation"), fetchedB};
    for (const Case &c : cases) {
        // Written anew for each case, because toggling a favourite changes the stored setting.
        defaults->setString("favoriteSpaces", "spaces/A");
        auto model = makeModel();
        model->service = std::make_shared<GatedChatService>(false);
        model->setConversations({conversation("spaces/A", "Alpha"), conversation("spaces/B")});
        model->locallyReadThrough.insert("spaces/A", Timestamp{1});
        // Kept alive across the change, so that the model's later inputs can be compared with the
        // ones the merge used.
        const ConversationMergeInputs before = model->conversationMergeInputs();
        const QList<Conversation> mergedBefore = mergedConversations(fetched, before);

        c.change(*model);

        // Compares whether the storage is still the same and not whether the contents are equal.
        // Setting an equal list therefore counts as a change, which at worst costs a needless
        // merge but never keeps an outdated one.
        EXPECT_EQ(model->conversationMergeInputs().isSharedWith(before), c.unchanged) << c.name;
        if (c.unchanged) {
            // Checked only for unchanged inputs: after a change the two results may differ or
            // happen to be equal, and neither would prove anything.
            EXPECT_EQ(mergedBefore, model->mergeConversations(fetched)) << c.name;
        }
    }
}

// A long list is merged on several threads: each conversation must come out as a merge of it
// alone with the last held (else extra) entry of its id.
TEST_F(ConversationList, ALongListMergesEachConversationAsItWouldAlone) {
    // Three full chunks, so that the list is split and the joints between chunks are covered.
    const qsizetype count = 3 * kMergeChunk;
    ConversationMergeInputs inputs;
    // Google's rules read the most from the held entry, so they put the matching by id to the
    // hardest test.
    inputs.fromGoogle = true;
    QStringList favorites;
    QList<Conversation> incoming;
    for (qsizetype i = 0; i < count; ++i) {
        const QString id = QStringLiteral("spaces/%1").arg(i);
        Conversation held = conversation(id, QStringLiteral("held %1").arg(i));
        held.unread = i % 3 == 0;
        held.newestRootAt = Timestamp{double(i)};
        // One id in five is not held. Number 7 is both held and extra, so the held entry is used;
        // 14 is only extra; 4 is in neither and merges with nothing.
        if (i % 5 != 4)
            inputs.held.append(held);
        if (i % 7 == 0)
            inputs.additional.append(conversation(id, QStringLiteral("extra %1").arg(i)));
        if (i % 1000 == 0)
            favorites.append(id);
        // An even number gets a mark at its own root and becomes read; an odd one gets a mark just
        // before it and stays as it was. So 66 turns from unread to read, while 33, marked at 32,
        // stays unread.
        if (i % 11 == 0)
            inputs.readMarks.insert(id, Timestamp{double(i % 2 == 0 ? i : i - 1)});
        // Placeholder and real titles take turns, so both outcomes of the title rule occur in
        // every chunk.
        incoming.append(conversation(id, i % 2 == 0 ? QStringLiteral("Direct message") : QStringLiteral("fetched")));
    }
    // The fetched order differs from the held one in places, and ids repeat on both sides.
    std::reverse(incoming.begin() + kMergeChunk / 2, incoming.begin() + 2 * kMergeChunk);
    // A second entry for spaces/2 with another title and unread state. It goes to the end of the
    // held list, so a search that stopped at the first match would give the wrong result.
    Conversation repeated = inputs.held.at(2);
    repeated.title = QStringLiteral("held again");
    repeated.unread = true;
    inputs.held.append(repeated);
    // The same id comes in twice, and each of the two must be merged in its own place.
    incoming.append(incoming.at(count - 2));
    // This id is neither held nor extra, so its flag can only come from the setting. It has to be
    // added before the names are joined below.
    favorites.append(QStringLiteral("spaces/4"));
    inputs.favorites = favorites.join(u'|');

    const QList<Conversation> merged = mergedConversations(incoming, inputs);

    // Works out the expected match in the plainest way: inserting an id again overwrites its
    // position, which leaves the last one.
    QHash<QString, qsizetype> lastHeld;
    for (qsizetype i = 0; i < inputs.held.size(); ++i)
        lastHeld.insert(inputs.held.at(i).id, i);
    QHash<QString, qsizetype> lastExtra;
    for (qsizetype i = 0; i < inputs.additional.size(); ++i)
        lastExtra.insert(inputs.additional.at(i).id, i);
    ASSERT_EQ(merged.size(), incoming.size());
    for (qsizetype i = 0; i < incoming.size(); ++i) {
        const QString &id = incoming.at(i).id;
        // The held entry goes first, then the extra one, and a null pointer stands for a
        // conversation that is not known yet.
        const Conversation *match = lastHeld.contains(id)    ? &inputs.held.at(lastHeld.value(id))
                                    : lastExtra.contains(id) ? &inputs.additional.at(lastExtra.value(id))
                                                             : nullptr;
        // The merge of a single conversation serves as the reference, so the split into chunks
        // must not show in any result.
        ASSERT_EQ(merged.at(i), mergedConversation(incoming.at(i), match, inputs)) << qPrintable(id);
    }
    // Positions 2 and 4 lie ahead of the reversed stretch, so they still hold spaces/2 and
    // spaces/4.
    EXPECT_EQ(merged.at(2).title, "held again") << "the last held entry of a repeated id";
    EXPECT_TRUE(merged.at(4).favorite) << "a favourite the held list lacks";

    // Merged again after the inputs changed, over what the earlier inputs gave.
    ConversationMergeInputs earlier = inputs;
    // The back end, the favourites and the marks are all changed, so the earlier result differs in
    // titles, flags and unread states.
    earlier.fromGoogle = false;
    earlier.favorites.clear();
    earlier.readMarks.clear();
    QList<Conversation> again = mergedConversations(incoming, earlier);
    // Makes sure that there is something to overwrite; with equal lists the check after the second
    // merge would pass without any work done.
    ASSERT_NE(again, merged);
    // Read through constData(), which does not detach, so the address can be compared after the
    // merge has written over the list.
    const Conversation *const room = again.constData();
    mergeConversationsOver(again, incoming, inputs);
    EXPECT_EQ(again, merged);
    EXPECT_EQ(again.constData(), room) << "in the earlier list's room";
}

TEST_F(ConversationList, ConversationsCreatedHereStayUntilTheServerListsThem) {
    // "new" is held and still unknown to the server, "listed" is known to it by now, and "gone" is
    // no longer held.
    defaults->setString("unlistedConversations", "spaces/new|spaces/listed|spaces/gone");
    auto model = makeModel();
    model->setConversations({conversation("spaces/old"), conversation("spaces/listed"), conversation("spaces/new")});

    const QList<Conversation> applied =
        model->applyConversationList({conversation("spaces/listed"), conversation("spaces/other")});

    // The kept conversation comes first. "old" was not created here, so its absence from the
    // server's list removes it.
    EXPECT_EQ(idsOf(applied), (QStringList{"spaces/new", "spaces/listed", "spaces/other"}));
    EXPECT_EQ(model->unlistedCreated(), "spaces/new");
    EXPECT_EQ(storedSettings()->stringValue("unlistedConversations"), "spaces/new");

    // Written at every application, also when the model's own string does not change.
    defaults->setString("unlistedConversations", "changed elsewhere");
    // Made only now, so the change of the first application is not counted.
    const auto changes = spy(*model, &AppModel::unlistedCreatedChanged);
    // With an empty server list only "new" is left. "listed" is still held by the model, but it
    // stopped being remembered as soon as the server listed it.
    EXPECT_EQ(idsOf(model->applyConversationList({})), QStringList{"spaces/new"});
    EXPECT_EQ(storedSettings()->stringValue("unlistedConversations"), "spaces/new");
    EXPECT_EQ(changes->count(), 0);
}

TEST_F(ConversationList, RememberingACreatedConversationAppendsItOnce) {
    auto model = makeModel();
    const auto changes = spy(*model, &AppModel::unlistedCreatedChanged);

    model->rememberUnlistedConversation("spaces/X");
    EXPECT_EQ(storedSettings()->stringValue("unlistedConversations"), "spaces/X");
    // Already remembered, so it is neither added again nor announced: three calls give two
    // changes.
    model->rememberUnlistedConversation("spaces/X");
    model->rememberUnlistedConversation("spaces/Y");
    EXPECT_EQ(storedSettings()->stringValue("unlistedConversations"), "spaces/X|spaces/Y");
    EXPECT_EQ(model->unlistedCreated(), "spaces/X|spaces/Y");
    EXPECT_EQ(changes->count(), 2);
}

// The setting is shared by every account and the demo: a toggle here keeps the favourites that
// belong to conversations this list does not hold.
TEST_F(ConversationList, TogglingAFavouriteRewritesTheListedOnesAndKeepsEveryOtherAccounts) {
    defaults->setString("favoriteSpaces", "spaces/elsewhere1|spaces/A|spaces/elsewhere2");
    auto model = makeModel();
    QList<Conversation> listed{conversation("spaces/A"), conversation("spaces/B"), conversation("spaces/C")};
    // The flag is set by hand to agree with the setting, because the favourites written by a
    // toggle follow the flags of the listed conversations.
    listed[0].favorite = true;
    model->setConversations(listed);
    const auto listChanges = spy(*model, &AppModel::conversationsChanged);

    model->toggleFavorite("spaces/B");
    EXPECT_EQ(favoritesOf(model->conversations()), (QStringList{"spaces/A", "spaces/B"}));
    EXPECT_EQ(listChanges->count(), 1);
    // The listed favourites come first in list order, followed by the ids from elsewhere in the
    // order they had.
    EXPECT_EQ(storedSettings()->stringValue("favoriteSpaces"),
              "spaces/A|spaces/B|spaces/elsewhere1|spaces/elsewhere2");

    // A is listed and no longer a favourite, so it goes, while the ids that this list does not
    // hold must stay.
    model->toggleFavorite("spaces/A");
    EXPECT_EQ(storedSettings()->stringValue("favoriteSpaces"), "spaces/B|spaces/elsewhere1|spaces/elsewhere2");

    // The demo workspace shares the setting and leaves the account's favourites alone.
    model->setIsDemo(true);
    // With this list B too has become an id from elsewhere, so the next toggle must carry it
    // along.
    model->setConversations({conversation("demo/1")});
    model->toggleFavorite("demo/1");
    EXPECT_EQ(model->favorites(), "demo/1|spaces/B|spaces/elsewhere1|spaces/elsewhere2");

    // A value that no toggle would write, so any write at all would show.
    defaults->setString("favoriteSpaces", "untouched");
    model->toggleFavorite("spaces/unknown");
    EXPECT_EQ(storedSettings()->stringValue("favoriteSpaces"), "untouched") << "an unlisted id writes nothing";
    // Three toggles and one new list since the spy was made; the toggle of the unlisted id signals
    // nothing.
    EXPECT_EQ(listChanges->count(), 4);
}

TEST_F(ConversationList, AToggleSavesTheWholeListToTheCacheOfItsSession) {
    auto model = makeModel();
    // Set before the toggles, since they save to the cache the model holds at that time.
    model->repository = openRepository();
    model->setConversations({conversation("spaces/A"), conversation("spaces/B")});

    model->toggleFavorite("spaces/B");
    model->toggleFavorite("spaces/A");
    // The cache runs its calls in order: once the saves have started, a read comes after them.
    runPendingEvents();
    QList<Conversation> cached = runTask(model->repository->conversations());
    EXPECT_EQ(favoritesOf(cached).size(), 2) << "two toggles, two saves, the later list last";

    // A toggle whose session ends before its save starts saves nothing.
    model->toggleFavorite("spaces/A");
    // Stands for the end of the session. It has to come after the toggle and before the events
    // run, because the save must notice the new version when it starts.
    ++model->sessionVersion;
    runPendingEvents();
    cached = runTask(model->repository->conversations());
    EXPECT_EQ(favoritesOf(cached).size(), 2);
    // The toggle did take effect in the model: only B is left there, while the cache still has
    // both favourites.
    EXPECT_EQ(favoritesOf(model->conversations()), QStringList{"spaces/B"});
}

// Google lists a new direct message only once it has a message: until then the model keeps it.
TEST_F(ConversationList, AGoogleConversationCreatedHereIsKeptUntilTheServerListsIt) {
    FakeGoogleSession session;
    // The person has to exist on the fake server before a conversation with them can be created.
    session.google.addPerson(QJsonObject{{"resourceName", "people/333"}});
    session.signIn();
    auto model = makeModel();
    model->service = session.service;
    const Conversation created = runTask(session.service->createConversation(
        {ChatPerson{"users/333", "Eve", std::nullopt, std::nullopt}}, CancelToken::none()));
    // The id must be remembered before the next server list is applied, or the conversation would
    // be dropped as one that the server no longer has.
    model->rememberUnlistedConversation(created.id);
    model->setConversations({created});

    const QList<Conversation> before = session.listedConversations();
    // Confirms the starting point of the test: the server does not list the conversation yet.
    EXPECT_FALSE(AppModel::conversation(created.id, before));
    // The order matters: applying decides which conversations stay, merging then fills in what the
    // held ones know, and only the finished list is set.
    model->setConversations(model->mergeConversations(model->applyConversationList(before)));
    EXPECT_EQ(idsOf(model->conversations()), QStringList{created.id});
    EXPECT_EQ(model->unlistedCreated(), created.id);

    // The first message is what makes the fake server list the conversation.
    session.google.addMessage(created.id, QJsonObject{{"text", "hello"}});
    model->setConversations(model->mergeConversations(model->applyConversationList(session.listedConversations())));
    // Still a single entry: the server's conversation takes the place of the kept one and is not
    // added beside it.
    EXPECT_EQ(idsOf(model->conversations()), QStringList{created.id});
    // No longer remembered, so from here on the server's list alone decides whether it stays.
    EXPECT_EQ(storedSettings()->stringValue("unlistedConversations"), "");
}

TEST_F(ConversationList, ResettingThePreviewsBindsThemAgainToTheSession) {
    auto model = makeModel();
    model->service = std::make_shared<DemoChatService>();
    model->setAccount(account());
    // Gives the controller an account, a service and a folder to lose; without this the reset
    // would have nothing to bind again.
    model->attachments->bind("users/1", model->service);
    const qint64 generation = model->attachments->cacheGeneration();
    const QString folderBefore = model->attachments->sessionDirectory();

    model->resetAttachmentPreviews();

    // The generation moves on by one, so anything that noted the earlier value can tell that it is
    // out of date.
    EXPECT_EQ(model->attachments->cacheGeneration(), generation + 1);
    EXPECT_EQ(model->attachments->accountID(), "users/1");
    // The old folder is gone while the current one exists, so the reset must also have moved to a
    // new path.
    EXPECT_FALSE(QFileInfo::exists(folderBefore));
    EXPECT_TRUE(QFileInfo::exists(model->attachments->sessionDirectory()));
}
