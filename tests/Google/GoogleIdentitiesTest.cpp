#include "GoogleClientFixture.h"

#include <QJsonArray>

#include <vector>

using namespace orvane;
using namespace orvane::testing;

namespace {

class GoogleIdentitiesTest : public GoogleClientTest {
protected:
    QCoro::Task<std::optional<ChatMember>> profile(const QString &id, CancelToken token = CancelToken::none()) {
        return service.profile(id, epoch(), std::move(token));
    }
    // Holds the People API's answer for `id` until `gate` opens.
    void holdProfile(const QString &id, const Gate &gate, Response response = answer(200, "{}")) {
        google.enqueue("GET", "/v1/people/" + id, response.heldAt(gate));
    }
};

ChatMessage messageFrom(const QString &sender, const QString &senderName, bool deleted = false) {
    ChatMessage message;
    message.id = "spaces/A/messages/" + sender.mid(6);
    message.spaceID = "spaces/A";
    message.senderID = sender;
    message.senderName = senderName;
    message.isDeleted = deleted;
    return message;
}

} // namespace

TEST_F(GoogleIdentitiesTest, AtMostFourLookupsRunAndTheRestFollowInArrivalOrder) {
    std::vector<Gate> gates(6);
    QStringList ids;
    for (int i = 0; i < 6; ++i) {
        const QString id = QString::number(101 + i);
        google.addPerson(person(id, "Person " + id));
        holdProfile(id, gates[i], answer(person(id, "Person " + id)));
        ids.append("users/" + id);
    }
    auto resolving = service.resolveIdentities(ids, epoch(), CancelToken::none());

    ASSERT_TRUE(waitUntil([&] { return profileRequests().size() == 4; }));
    settle();
    QStringList running = profileRequests();
    running.sort(); // they race to the server over separate connections
    EXPECT_EQ(running, (QStringList{"101", "102", "103", "104"}));

    gates[1].open();
    ASSERT_TRUE(waitUntil([&] { return profileRequests().size() == 5; }));
    settle();
    EXPECT_EQ(profileRequests().last(), "105");
    EXPECT_EQ(profileRequests().size(), 5);

    gates[0].open();
    ASSERT_TRUE(waitUntil([&] { return profileRequests().size() == 6; }));
    EXPECT_EQ(profileRequests().last(), "106");

    for (const Gate &gate : gates)
        gate.open();
    const QHash<QString, ChatMember> found = runTask(std::move(resolving));
    EXPECT_EQ(found.size(), 6);
    EXPECT_EQ(found.value("users/106").name, "Person 106");
    EXPECT_EQ(found.value("users/106").type, "HUMAN");
}

TEST_F(GoogleIdentitiesTest, ConcurrentCallersShareOneLookup) {
    Gate gate;
    holdProfile("7", gate, answer(person("7", "Ann Lee", "ann@example.com")));
    auto first = profile("users/7");
    auto second = profile("users/7");
    ASSERT_TRUE(waitUntil([&] { return profileRequests().size() == 1; }));
    gate.open();
    const std::optional<ChatMember> a = runTask(std::move(first));
    const std::optional<ChatMember> b = runTask(std::move(second));
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(*a, (ChatMember{"users/7", "Ann Lee", "ann@example.com", std::nullopt, "HUMAN"}));
    EXPECT_EQ(profileRequests(), QStringList{"7"});
    EXPECT_TRUE(service.fetchedProfiles().contains("users/7"));

    // Known from now on: no further request.
    EXPECT_EQ(runTask(profile("users/7")), a);
    EXPECT_EQ(profileRequests().size(), 1);
}

TEST_F(GoogleIdentitiesTest, OnlyNumericUserNamesAreLookedUp) {
    for (const QString &id : {QStringLiteral("users/12a"), QStringLiteral("users/"), QString::fromUtf8("users/\u0663\u0664"),
                              QStringLiteral("people/12"), QStringLiteral("users/1/x")})
        EXPECT_EQ(runTask(profile(id)), std::nullopt) << id.toStdString();
    EXPECT_TRUE(profileRequests().isEmpty());
}

TEST_F(GoogleIdentitiesTest, ARefusedPersonIsNotAskedForAgain) {
    google.enqueue("GET", "/v1/people/8", answer(403, R"({"error":{"code":403}})"));
    EXPECT_EQ(runTask(profile("users/8")), std::nullopt);
    EXPECT_TRUE(service.deniedProfiles().contains("users/8"));
    EXPECT_EQ(runTask(profile("users/8")), std::nullopt);
    clock.advance(3600);
    EXPECT_EQ(runTask(profile("users/8")), std::nullopt);
    EXPECT_EQ(profileRequests(), QStringList{"8"});
}

TEST_F(GoogleIdentitiesTest, AFailedLookupIsRetriedAfterSixtySeconds) {
    google.addPerson(person("9", "Bo"));
    for (int i = 0; i < 3; ++i)
        google.enqueue("GET", "/v1/people/9", answer(500, "{}"));
    EXPECT_EQ(runTask(profile("users/9")), std::nullopt);
    EXPECT_EQ(profileRequests().size(), 3) << "the core retried the read twice";
    EXPECT_FALSE(service.deniedProfiles().contains("users/9"));

    clock.advance(30);
    EXPECT_EQ(runTask(profile("users/9")), std::nullopt);
    EXPECT_EQ(profileRequests().size(), 3);

    clock.advance(29.5);
    EXPECT_EQ(runTask(profile("users/9")), std::nullopt);
    EXPECT_EQ(profileRequests().size(), 3);

    clock.advance(0.5);
    const std::optional<ChatMember> found = runTask(profile("users/9"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Bo");
    EXPECT_EQ(profileRequests().size(), 4);
}

TEST_F(GoogleIdentitiesTest, ProfileNamesFollowPrimaryEntriesThenFallBacks) {
    QJsonObject primarySecond{{"resourceName", "people/20"},
                              {"names", QJsonArray{QJsonObject{{"displayName", "First"}},
                                                   QJsonObject{{"displayName", "Chosen"}, {"metadata", QJsonObject{{"primary", true}}}}}},
                              {"emailAddresses", QJsonArray{QJsonObject{{"value", ""}}}},
                              {"photos", QJsonArray{QJsonObject{{"url", "https://lh3.googleusercontent.com/p?sz=64"}}}}};
    google.addPerson(primarySecond);
    google.addPerson(person("21", "", "only@example.com"));
    google.addPerson(QJsonObject{{"resourceName", "people/42"}});

    const std::optional<ChatMember> chosen = runTask(profile("users/20"));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, "Chosen");
    EXPECT_EQ(chosen->email, std::nullopt) << "an empty address is no address";
    EXPECT_EQ(chosen->photoURL, QUrl("https://lh3.googleusercontent.com/p?sz=256"));
    EXPECT_EQ(runTask(profile("users/21"))->name, "only@example.com");
    const std::optional<ChatMember> nameless = runTask(profile("users/42"));
    EXPECT_EQ(nameless->name, "Unresolved participant (users/42)");
    EXPECT_EQ(nameless->type, "HUMAN");
    EXPECT_TRUE(service.fetchedProfiles().contains("users/42"));
}

TEST_F(GoogleIdentitiesTest, AProfileWithoutNameKeepsTheCachedNameEmailAndPhoto) {
    google.addSpace(QJsonObject{{"name", "spaces/A"}});
    // A membership that names its member, as Google's answers may under other sign-ins.
    google.enqueue("GET", "/v1/spaces/A/members",
                   answer(QJsonObject{{"memberships", QJsonArray{QJsonObject{{"member", QJsonObject{
                       {"name", "users/30"}, {"displayName", "Cy from the member list"}, {"type", "HUMAN"}}}}}}}));
    runTask(service.members("spaces/A", CancelToken::none()));
    google.addPerson(QJsonObject{{"resourceName", "people/30"}});

    const std::optional<ChatMember> found = runTask(profile("users/30"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Cy from the member list");
    EXPECT_EQ(found->type, "HUMAN");
}

TEST_F(GoogleIdentitiesTest, ALookupStraddlingANewAccountIsDropped) {
    Gate gate;
    holdProfile("7", gate, answer(person("7", "Old generation")));
    auto lookup = profile("users/7");
    ASSERT_TRUE(waitUntil([&] { return profileRequests().size() == 1; }));

    const QString before = epoch();
    runTask(service.account(CancelToken::none()));
    EXPECT_NE(epoch(), before);
    gate.open();
    EXPECT_EQ(runTask(std::move(lookup)), std::nullopt);
    EXPECT_FALSE(service.identities().contains("users/7"));
    EXPECT_FALSE(service.fetchedProfiles().contains("users/7"));

    // The new generation looks the person up afresh, and a call with the old epoch is served
    // from the cache without a request.
    google.addPerson(person("7", "New generation"));
    EXPECT_EQ(runTask(profile("users/7"))->name, "New generation");
    EXPECT_EQ(runTask(service.profile("users/8", before, CancelToken::none())), std::nullopt);
    EXPECT_EQ(profileRequests(), (QStringList{"7", "7"}));
}

TEST_F(GoogleIdentitiesTest, ACancelledCallerGetsNothingAndTheLookupGoesOnForOthers) {
    Gate gate;
    holdProfile("7", gate, answer(person("7", "Ann")));
    auto owner = profile("users/7");
    CancelToken token;
    auto sharer = profile("users/7", token);
    ASSERT_TRUE(waitUntil([&] { return profileRequests().size() == 1; }));
    token.cancel();
    EXPECT_EQ(runTask(std::move(sharer)), std::nullopt);
    gate.open();
    EXPECT_EQ(runTask(std::move(owner))->name, "Ann");
}

TEST_F(GoogleIdentitiesTest, ResolveSendersFillsSendersOncePerPersonAndSkipsApps) {
    google.addPerson(person("1", "Ann", "ann@example.com"));
    google.addPerson(QJsonObject{{"resourceName", "people/2"}});
    ChatMessage bot = messageFrom("users/3", "Helper");
    bot.senderType = "BOT";
    const QList<ChatMessage> messages{messageFrom("users/1", "Unresolved participant (users/1)"),
                                      messageFrom("users/2", "Bea from the message"),
                                      messageFrom("users/1", "Ann?"), bot,
                                      messageFrom("users/4", "Deleted one", true)};

    const QList<ChatMessage> resolved = runTask(service.resolveSenders(messages, CancelToken::none()));
    QStringList asked = profileRequests();
    asked.sort();
    EXPECT_EQ(asked, (QStringList{"1", "2"}));
    ASSERT_EQ(resolved.size(), 5);
    EXPECT_EQ(resolved[0].senderName, "Ann");
    EXPECT_EQ(resolved[0].senderType, "HUMAN");
    EXPECT_EQ(resolved[1].senderName, "Bea from the message") << "a placeholder never replaces a real name";
    EXPECT_EQ(resolved[1].senderType, "HUMAN");
    EXPECT_EQ(resolved[2].senderName, "Ann");
    EXPECT_EQ(resolved[3], bot);
    EXPECT_EQ(resolved[4], messages[4]);
}

TEST_F(GoogleIdentitiesTest, ResolveSendersReturnsItsInputWhenTheAccountChangesMeanwhile) {
    Gate gate;
    holdProfile("1", gate, answer(person("1", "Ann")));
    const QList<ChatMessage> messages{messageFrom("users/1", "Unresolved participant (users/1)")};
    auto resolving = service.resolveSenders(messages, CancelToken::none());
    ASSERT_TRUE(waitUntil([&] { return profileRequests().size() == 1; }));
    runTask(service.account(CancelToken::none()));
    gate.open();
    EXPECT_EQ(runTask(std::move(resolving)), messages);
}

TEST_F(GoogleIdentitiesTest, ResolveParticipantsNamesOnlyPlaceholderConversations) {
    runTask(service.account(CancelToken::none()));
    const QString own = service.ownID();
    google.addSpace(QJsonObject{{"name", "spaces/G"}, {"spaceType", "GROUP_CHAT"}});
    // Members come by resource name only; their names from the People API.
    google.addPerson(person("2", "B"));
    google.addPerson(person("3", "C"));
    google.addMember("spaces/G", QJsonObject{{"name", own}, {"type", "HUMAN"}});
    google.addMember("spaces/G", QJsonObject{{"name", "users/2"}, {"type", "HUMAN"}});
    google.addMember("spaces/G", QJsonObject{{"name", "users/3"}, {"type", "HUMAN"}});
    google.addSpace(QJsonObject{{"name", "spaces/D"}, {"spaceType", "DIRECT_MESSAGE"}});
    google.addMember("spaces/D", QJsonObject{{"name", own}, {"type", "HUMAN"}});
    google.addMember("spaces/D", QJsonObject{{"name", "users/9"}, {"type", "BOT"}});
    google.addSpace(QJsonObject{{"name", "spaces/S"}, {"spaceType", "DIRECT_MESSAGE"}});
    google.addMember("spaces/S", QJsonObject{{"name", own}, {"type", "HUMAN"}});

    const auto resolve = [&](const QString &id, Conversation::Kind kind, const QString &title) {
        Conversation conversation(id, title, kind, "", GoogleChatService::kDistantPast, false, false, 0,
                                  std::nullopt, std::nullopt);
        return runTask(service.resolveParticipants(conversation, CancelToken::none()));
    };
    const auto requestsBefore = google.requests().size();
    EXPECT_EQ(resolve("spaces/G", Conversation::Kind::space, "Conversation").title, "Conversation");
    EXPECT_EQ(resolve("spaces/G", Conversation::Kind::group, "Team").title, "Team");
    EXPECT_EQ(google.requests().size(), requestsBefore);

    const Conversation group = resolve("spaces/G", Conversation::Kind::group, "Conversation");
    EXPECT_EQ(group.title, "B, C");
    EXPECT_EQ(group.memberCount, 3);
    EXPECT_EQ(group.isAppConversation, false);
    ASSERT_TRUE(group.avatarMembers);
    EXPECT_EQ(group.avatarMembers->size(), 2);
    EXPECT_EQ(group.avatarMembers->at(1).name, "C");

    const Conversation app = resolve("spaces/D", Conversation::Kind::direct, "Unresolved participant (users/9)");
    EXPECT_EQ(app.title, "Chat app");
    EXPECT_EQ(app.isAppConversation, true);
    ASSERT_TRUE(app.avatarMembers);
    EXPECT_EQ(app.avatarMembers->size(), 1);
    EXPECT_EQ(app.avatarMembers->at(0).type, "BOT");

    const Conversation alone = resolve("spaces/S", Conversation::Kind::direct, "Direct message");
    EXPECT_EQ(alone.title, "Direct message");
    EXPECT_EQ(alone.memberCount, 1);
    EXPECT_EQ(alone.isAppConversation, false);
    EXPECT_EQ(alone.avatarMembers, QList<ChatMember>());

    const ChatError bad = runTaskExpecting<ChatError>(service.resolveParticipants(
        Conversation("spaces/../x", "Conversation", Conversation::Kind::group, "", {}, false, false, 0, {}, {}),
        CancelToken::none()));
    EXPECT_EQ(bad, ChatError::invalidInput("Invalid Google resource name."));
}

TEST_F(GoogleIdentitiesTest, ResolveParticipantsFailsWhenTheAccountChangesMeanwhile) {
    google.addSpace(QJsonObject{{"name", "spaces/G"}, {"spaceType", "GROUP_CHAT"}});
    Gate gate;
    google.enqueue("GET", "/v1/spaces/G/members",
                   answer(200, R"({"memberships":[{"member":{"name":"users/2","displayName":"B"}}]})").heldAt(gate));
    Conversation conversation("spaces/G", "Conversation", Conversation::Kind::group, "", {}, false, false, 0, {}, {});
    auto resolving = service.resolveParticipants(conversation, CancelToken::none());
    ASSERT_TRUE(waitUntil([&] { return google.requests("GET", "/v1/spaces/G/members").size() == 1; }));
    runTask(service.account(CancelToken::none()));
    gate.open();
    runTaskExpecting<CancellationError>(std::move(resolving));
}

TEST(GoogleIdentityLifetime, CancelledCallersLeaveAtOnceAndTheServiceMayGoWhileLookupsRun) {
    FakeGoogleServer google;
    VirtualClock clock;
    auto service = std::make_unique<GoogleChatService>([]() -> QCoro::Task<QString> { co_return QStringLiteral("t"); },
                                                       google.client(), GoogleChatService::RefreshCallback(),
                                                       google.endpoints(), clock);
    std::vector<Gate> gates(6);
    QStringList ids;
    for (int i = 0; i < 6; ++i) {
        google.enqueue("GET", QString("/v1/people/%1").arg(i + 1), answer(200, "{}").heldAt(gates[i]));
        ids.append(QString("users/%1").arg(i + 1));
    }
    CancelToken token;
    auto resolving = service->resolveIdentities(ids, service->identityEpoch(), token);
    ASSERT_TRUE(waitUntil([&] { return google.requests().size() == 4; }));
    token.cancel();
    EXPECT_TRUE(runTask(std::move(resolving)).isEmpty());

    // Four lookups wait for answers and two for a slot when the service goes; afterwards a
    // round trip of an unrelated request gives them time to wind down.
    service.reset();
    for (const Gate &gate : gates)
        gate.open();
    HttpRequest request;
    request.method = "GET";
    request.url = QUrl("https://" + google.endpoints().chatAPI + "/v1/spaces");
    request.headers.append(qMakePair(QByteArray("Authorization"), QByteArray("Bearer t")));
    EXPECT_EQ(runTask(google.client().send(request, CancelToken::none())).status, 200);
    EXPECT_EQ(google.requests().size(), 5);
}
