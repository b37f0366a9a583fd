/*
 * Drives the model's lookup of real names for conversations that still carry a placeholder title.
 * A test fills the model, calls resolveConversationNames(), then watches two sides: the ids
 * recorded by the scripted chat service in nameLookups, and the titles that arrive in the model
 * and its cache. Gates keep lookups unanswered, so a test decides which answer comes first and can
 * count what is in flight. Gates and answers have to be in place before resolution starts, since
 * lookups begin as soon as the run gets going. The last test swaps the scripted service for a fake
 * Google server and follows a name from the People data into the title.
 */
#include "../ModelTestSupport.h"

#include "../FakeGoogleSession.h"
#include "../GatedChatService.h"

#include "support/AsyncTestHelpers.h"

#include <QJsonArray>

using namespace orvane;
using namespace orvane::modeltest;

namespace {

using Kind = Conversation::Kind;

// The default title is one that resolution treats as a placeholder. The activity sets the place in
// the queue, as higher values are looked up first.
Conversation placeholder(const QString &id, double activity, Kind kind = Kind::direct,
                         const QString &title = QStringLiteral("Direct message")) {
    Conversation c = conversation(id, title);
    c.kind = kind;
    c.lastActivity = Timestamp{activity};
    return c;
}

// Builds the answer a lookup gives. It starts from a copy of the placeholder, so id, kind and
// activity stay equal and a test can compare the whole conversation with what the model ends up
// holding.
Conversation named(const Conversation &c, const QString &title) {
    Conversation result = c;
    result.title = title;
    result.memberCount = 2;
    result.avatarMembers = QList<ChatMember>{{"users/9", title, {}, {}, {}}};
    result.isAppConversation = false;
    return result;
}

class ConversationNames : public GatedSessionTest {
protected:
    // Holds every lookup at its own gate and names each conversation after its id.
    void holdAndName(const QList<Conversation> &conversations) {
        for (const Conversation &c : conversations) {
            chat->nameGates.insert(c.id, Gate());
            chat->namedConversations.insert(c.id, named(c, QStringLiteral("Named ") + c.id));
        }
    }

    // The result is dereferenced unchecked, so the id must be in the model's list.
    QString titleOf(const QString &id) const { return AppModel::conversation(id, model->conversations())->title; }
};

} // namespace

TEST_F(ConversationNames, FourLookupsRunAtOnceTheSelectedOneAmongThem) {
    startSession(true);
    QList<Conversation> list;
    // Activity rises with the number: spaces/0 gets 100, the oldest, and spaces/9 gets 109, the
    // newest.
    for (int i = 0; i < 10; ++i)
        list.append(placeholder(QStringLiteral("spaces/%1").arg(i), 100 + i));
    model->setConversations(list);
    model->setSelectedID("spaces/0");
    holdAndName(list);

    model->resolveConversationNames();
    ASSERT_TRUE(waitUntil([&] { return chat->nameLookups.size() == 4; }));
    // Four recorded lookups could also be a moment on the way to five. Running the pending events
    // gives a fifth the chance to start, so the exact comparison below proves the limit.
    runPendingEvents();
    EXPECT_EQ(chat->nameLookups, (QStringList{"spaces/0", "spaces/9", "spaces/8", "spaces/7"}))
        << "the selected conversation first, though its activity is the oldest";

    // One answer frees one place, and the next by activity takes it: after 0, 9, 8 and 7 that is
    // spaces/6. value() returns a copy of the gate, so this relies on copies sharing one state.
    chat->nameGates.value("spaces/8").open();
    ASSERT_TRUE(waitUntil([&] { return chat->nameLookups.size() == 5; }));
    EXPECT_EQ(chat->nameLookups.last(), "spaces/6");
    ASSERT_TRUE(waitUntil([&] { return titleOf("spaces/8") == "Named spaces/8"; }));

    // The gates of lookups that have not started yet open too, so those pass straight through when
    // their turn comes and the run can finish.
    for (const Gate &gate : chat->nameGates)
        gate.open();
    ASSERT_TRUE(waitUntil([&] { return model->conversationNamesTask->isFinished(); }));
    EXPECT_EQ(chat->mostNamesInFlight, 4);
    EXPECT_EQ(chat->nameLookups.size(), 10);
    const Conversation first = *AppModel::conversation("spaces/0", model->conversations());
    // Compares every field covered by equality, not only the title: member count and avatar
    // members must be taken over as well.
    EXPECT_EQ(first, named(list.at(0), "Named spaces/0"));

    QList<Conversation> cached = runTask(model->repository->conversations());
    EXPECT_EQ(cached.size(), 10) << "each named conversation is saved as it arrives";
    for (const Conversation &c : cached)
        EXPECT_EQ(c.title, QStringLiteral("Named ") + c.id);
}

// Both the kind and the title decide. A space is passed over even when titled "Direct message",
// and a direct message or group is passed over when its title is not a placeholder, as with "Ann"
// and "Chat app". A title that begins with an unresolved participant still counts as one. No
// answers are registered here, so the lookups that do start fail.
TEST_F(ConversationNames, OnlyDirectMessagesAndGroupsWithAPlaceholderAreLookedUp) {
    startSession(true);
    model->setConversations({
        placeholder("dm", 1),
        placeholder("group", 2, Kind::group, "Conversation"),
        placeholder("unresolved", 3, Kind::group, "Unresolved participant (users/7), Ann"),
        placeholder("space", 4, Kind::space, "Conversation"),
        placeholder("app", 5, Kind::group, "Chat app"),
        placeholder("named", 6, Kind::direct, "Ann"),
        placeholder("unnamed-space", 7, Kind::space, "Direct message"),
    });

    model->resolveConversationNames();
    ASSERT_TRUE(waitUntil([&] { return model->conversationNamesTask->isFinished(); }));

    // Newest activity first: 3, 2, 1.
    EXPECT_EQ(chat->nameLookups, (QStringList{"unresolved", "group", "dm"}));
    EXPECT_EQ(titleOf("dm"), "Direct message") << "a failed lookup keeps the placeholder silently";
    EXPECT_EQ(model->status(), "Connecting…");
}

TEST_F(ConversationNames, LosingTheNetworkEndsTheRunAtTheNextAnswer) {
    startSession(true);
    // Activities fall from 9 to 4, so lookups start in the order a to f: four at once, e after the
    // first answer, and f never.
    const QList<Conversation> list{placeholder("a", 9), placeholder("b", 8), placeholder("c", 7),
                                   placeholder("d", 6), placeholder("e", 5), placeholder("f", 4)};
    model->setConversations(list);
    holdAndName(list);
    model->resolveConversationNames();
    ASSERT_TRUE(waitUntil([&] { return chat->nameLookups.size() == 4; }));
    chat->nameGates.value("a").open();
    ASSERT_TRUE(waitUntil([&] { return chat->nameLookups.size() == 5; })) << "a's answer starts the fifth";
    EXPECT_EQ(titleOf("a"), "Named a");

    model->setOnline(false);
    // The run notices the lost network when b answers. That answer is dropped rather than written,
    // and f does not start in the freed place.
    chat->nameGates.value("b").open();
    ASSERT_TRUE(waitUntil([&] { return model->conversationNamesTask->isFinished(); }));
    // Releases the lookups still waiting, then lets events run, so that a late answer from c, d or
    // e would show up as a changed title below.
    for (const Gate &gate : chat->nameGates)
        gate.open();
    runPendingEvents(20);

    EXPECT_EQ(titleOf("a"), "Named a") << "names already written stay";
    for (const char *id : {"b", "c", "d", "e", "f"})
        EXPECT_EQ(titleOf(id), "Direct message") << id;
    EXPECT_EQ(chat->nameLookups, (QStringList{"a", "b", "c", "d", "e"})) << "nothing starts after the run ended";
}

TEST_F(ConversationNames, ARestartCancelsTheRunningResolution) {
    startSession(true);
    const Conversation a = placeholder("a", 2);
    model->setConversations({a});
    holdAndName({a});
    model->resolveConversationNames();
    ASSERT_TRUE(waitUntil([&] { return chat->nameLookups.size() == 1; }));

    const Conversation b = placeholder("b", 1);
    model->editConversations([&](QList<Conversation> &list) { list.append(b); });
    holdAndName({b});
    model->resolveConversationNames();
    // The first run asked for a, the second asks for a and b again: three in all. Both lookups of
    // a wait at the same gate, because only b's gate was added in between.
    ASSERT_TRUE(waitUntil([&] { return chat->nameLookups.size() == 3; }));
    // Watching starts after b was appended, so that edit is not among the counted changes.
    const auto changes = spy(*model, &AppModel::conversationsChanged);
    chat->nameGates.value("a").open();
    chat->nameGates.value("b").open();
    ASSERT_TRUE(waitUntil([&] { return model->conversationNamesTask->isFinished(); }));
    runPendingEvents();

    EXPECT_EQ(titleOf("a"), "Named a");
    EXPECT_EQ(titleOf("b"), "Named b");
    EXPECT_EQ(changes->count(), 2) << "two results of the second run, one change each; none of the first";
}

// Each half removes one precondition and keeps a conversation that would otherwise be looked up.
// The task must not even be created, which is why its pointer is checked and not just the lookups.
TEST_F(ConversationNames, NothingStartsOutsideGoogleOrWithoutACache) {
    startSession(false);
    model->setConversations({placeholder("dm", 1)});
    model->resolveConversationNames();
    EXPECT_FALSE(model->conversationNamesTask);

    startSession(true);
    model->setConversations({placeholder("dm", 1)});
    model->repository.reset();
    model->resolveConversationNames();
    EXPECT_FALSE(model->conversationNamesTask);
    runPendingEvents();
    EXPECT_TRUE(chat->nameLookups.isEmpty());
}

// Under user sign-in Google names members only by resource name: the name of a direct message
// comes from the People API.
TEST_F(ConversationNames, AGoogleDirectMessageIsNamedFromThePeopleItsMembersAre) {
    FakeGoogleSession session;
    FakeGoogleServer &google = session.google;
    google.addSpace(QJsonObject{{"name", "spaces/DM"}, {"spaceType", "DIRECT_MESSAGE"}});
    google.addMember("spaces/DM", QJsonObject{{"name", google.ownUserName()}, {"type", "HUMAN"}});
    // The member's own display name differs from the person's, so the title shows which source was
    // used. users/222 and people/222 are matched by the shared number.
    google.addMember("spaces/DM", QJsonObject{{"name", "users/222"}, {"displayName", "Not served"}, {"type", "HUMAN"}});
    google.addPerson(QJsonObject{{"resourceName", "people/222"},
                                 {"names", QJsonArray{QJsonObject{{"displayName", "Dana Scully"}}}}});
    session.signIn();

    model = makeModel();
    model->service = session.service;
    model->repository = openRepository();
    // The fetched list passes through applyConversationList() and then mergeConversations() before
    // it is set, the same two steps the second fetch takes below.
    model->setConversations(model->mergeConversations(model->applyConversationList(session.listedConversations())));
    ASSERT_EQ(titleOf("spaces/DM"), "Direct message");

    model->resolveConversationNames();
    ASSERT_TRUE(waitUntil([&] { return model->conversationNamesTask->isFinished(); }));

    const Conversation dm = *AppModel::conversation("spaces/DM", model->conversations());
    EXPECT_EQ(dm.title, "Dana Scully");
    // The signed-in user is counted as a member, but the first avatar is the other person's,
    // although the server lists the user first.
    EXPECT_EQ(dm.memberCount, 2);
    ASSERT_TRUE(dm.avatarMembers);
    EXPECT_EQ(dm.avatarMembers->constFirst().id, "users/222");

    // The next fetch brings the placeholder again; the merge keeps the name.
    const QList<Conversation> again = session.listedConversations();
    EXPECT_EQ(model->mergeConversations(model->applyConversationList(again)).constFirst().title, "Dana Scully");
}
