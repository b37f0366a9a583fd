#include "GoogleClientFixture.h"

#include "Google/GoogleTimestampFormatter.h"

#include <QJsonArray>

using namespace orvane;
using namespace orvane::testing;

namespace {

class GoogleMembersTest : public GoogleClientTest {
protected:
    GoogleMembersTest() { google.addSpace(QJsonObject{{"name", "spaces/A"}}); }

    QList<ChatMember> members(const QString &space = "spaces/A") {
        return runTask(service.members(space, CancelToken::none()));
    }
    void addMember(const QJsonObject &member) { google.addMember("spaces/A", member); }
    // One page of memberships as given, display names included: the shapes Google's answers may
    // take under other sign-ins, which the decoding must read.
    void answerMembers(const QList<QJsonObject> &members) {
        QJsonArray memberships;
        for (const QJsonObject &member : members)
            memberships.append(QJsonObject{{"member", member}});
        google.enqueue("GET", "/v1/spaces/A/members", answer(QJsonObject{{"memberships", memberships}}));
    }
};

} // namespace

TEST_F(GoogleMembersTest, MembershipsDecodeIntoMembersInListOrder) {
    answerMembers({QJsonObject{{"displayName", "No name"}},
                   QJsonObject{{"name", ""}, {"displayName", "Empty name"}},
                   QJsonObject{{"name", "users/1"}, {"displayName", "Ann"}, {"type", "HUMAN"}},
                   QJsonObject{{"name", "users/2"}, {"displayName", "Hidden"}, {"isAnonymous", true}, {"type", "HUMAN"}},
                   QJsonObject{{"name", "users/3"}, {"type", "BOT"}},
                   QJsonObject{{"name", "users/4"}, {"displayName", ""}, {"type", ""}}});
    google.addPerson(person("4", "Dee", "dee@example.com"));

    const QList<ChatMember> found = members();
    ASSERT_EQ(found.size(), 4);
    EXPECT_EQ(found[0], (ChatMember{"users/1", "Ann", std::nullopt, std::nullopt, "HUMAN"}));
    EXPECT_EQ(found[1], (ChatMember{"users/2", "Unavailable participant", std::nullopt, std::nullopt, "HUMAN"}));
    EXPECT_EQ(found[2], (ChatMember{"users/3", "Chat app", std::nullopt, std::nullopt, "BOT"}));
    EXPECT_EQ(found[3], (ChatMember{"users/4", "Dee", "dee@example.com", std::nullopt, "HUMAN"}));
    EXPECT_EQ(profileRequests(), QStringList{"4"}) << "only the member without a name is looked up";
    EXPECT_EQ(service.identities().value("users/3"), found[2]);
    EXPECT_FALSE(service.identities().contains("users/2")) << "anonymous members are not cached";

    const RecordedRequest request = google.requests("GET", "/v1/spaces/A/members").first();
    EXPECT_EQ(request.queryValue("pageSize"), "100");
}

TEST_F(GoogleMembersTest, CachedIdentitiesFillWhatTheMembershipLacks) {
    google.addPerson(QJsonObject{{"resourceName", "people/5"},
                                 {"emailAddresses", QJsonArray{QJsonObject{{"value", "eve@example.com"}}}},
                                 {"photos", QJsonArray{QJsonObject{{"url", "https://lh3.googleusercontent.com/eve"}}}}});
    runTask(service.profile("users/5", epoch(), CancelToken::none()));
    google.addSpace(QJsonObject{{"name", "spaces/B"}});
    google.addMember("spaces/B", QJsonObject{{"name", "users/5"}});
    EXPECT_EQ(members("spaces/B").first().name, "eve@example.com") << "cached: neither looked up nor a placeholder";

    answerMembers({QJsonObject{{"name", "users/5"}, {"displayName", "Eve"}, {"type", "HUMAN"}}});
    const ChatMember eve = members().first();
    EXPECT_EQ(eve.name, "Eve");
    EXPECT_EQ(eve.email, "eve@example.com");
    EXPECT_EQ(eve.photoURL, QUrl("https://lh3.googleusercontent.com/eve?sz=256"));
    EXPECT_EQ(profileRequests(), QStringList{"5"});

    // A bot known by name keeps it and becomes a bot.
    google.addSpace(QJsonObject{{"name", "spaces/C"}});
    google.addMember("spaces/C", QJsonObject{{"name", "users/5"}, {"type", "BOT"}});
    EXPECT_EQ(members("spaces/C").first(), (ChatMember{"users/5", "Eve", "eve@example.com", eve.photoURL, "BOT"}));
}

TEST_F(GoogleMembersTest, AMemberWhoseLookupFailsKeepsThePlaceholder) {
    addMember(QJsonObject{{"name", "users/6"}, {"type", "HUMAN"}});
    addMember(QJsonObject{{"name", "users/x"}, {"type", "HUMAN"}});
    google.enqueue("GET", "/v1/people/6", answer(404, "{}"));
    const QList<ChatMember> found = members();
    EXPECT_EQ(found[0], (ChatMember{"users/6", "Unresolved participant (users/6)", std::nullopt, std::nullopt, "HUMAN"}));
    EXPECT_EQ(found[1].name, "Unresolved participant (users/x)");
    EXPECT_FALSE(service.identities().contains("users/6"));
}

TEST_F(GoogleMembersTest, MembersArePagedToTheEnd) {
    // Apps need no lookup, so the listing alone is measured.
    for (int i = 0; i < 230; ++i)
        addMember(QJsonObject{{"name", QString("users/%1").arg(1000 + i)}, {"type", "BOT"}});
    const QList<ChatMember> found = members();
    ASSERT_EQ(found.size(), 230);
    EXPECT_EQ(found.last().id, "users/1229");
    const auto pages = google.requests("GET", "/v1/spaces/A/members");
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(pages[1].queryValue("pageToken"), "page-100");
}

TEST_F(GoogleMembersTest, ARepeatedMembersPageTokenFailsWithoutAThirdRequest) {
    const QByteArray page = R"({"memberships":[{"member":{"name":"users/1","displayName":"A"}}],"nextPageToken":"t1"})";
    google.enqueue("GET", "/v1/spaces/A/members", answer(200, page));
    google.enqueue("GET", "/v1/spaces/A/members", answer(200, page));
    EXPECT_EQ(runTaskExpecting<ChatError>(service.members("spaces/A", CancelToken::none())),
              ChatError::unsupported("Google repeated a pagination cursor."));
    EXPECT_EQ(google.requests("GET", "/v1/spaces/A/members").size(), 2);
}

TEST_F(GoogleMembersTest, AListingStraddlingANewAccountFails) {
    Gate gate;
    google.enqueue("GET", "/v1/spaces/A/members",
                   answer(200, R"({"memberships":[{"member":{"name":"users/1","displayName":"A"}}]})").heldAt(gate));
    auto listing = service.members("spaces/A", CancelToken::none());
    ASSERT_TRUE(waitUntil([&] { return google.requests("GET", "/v1/spaces/A/members").size() == 1; }));
    runTask(service.account(CancelToken::none()));
    gate.open();
    runTaskExpecting<CancellationError>(std::move(listing));
    EXPECT_FALSE(service.identities().contains("users/1"));
}

TEST_F(GoogleMembersTest, BadSpaceNamesFailBeforeAnyRequest) {
    for (const QString &name : {QStringLiteral("users/1"), QStringLiteral("spaces/A?x"), QStringLiteral("spaces/../B"),
                                QStringLiteral("spaces/A#b"), QStringLiteral("spaces/A\nB")}) {
        const ChatError expected = ChatError::invalidInput("Invalid Google resource name.");
        EXPECT_EQ(runTaskExpecting<ChatError>(service.members(name, CancelToken::none())), expected);
        EXPECT_EQ(runTaskExpecting<ChatError>(service.lastReadTime(name, CancelToken::none())), expected);
        EXPECT_EQ(runTaskExpecting<ChatError>(service.markRead(name, Timestamp{}, CancelToken::none())), expected);
        EXPECT_EQ(runTaskExpecting<ChatError>(service.notificationSettings(name, CancelToken::none())), expected);
    }
    // Moving a read time is a write: it takes exactly a conversation's name.
    for (const QString &name : {QStringLiteral("spaces/A/messages/M"), QStringLiteral("spaces/A/threads/T"),
                                QStringLiteral("spaces/A b"), QStringLiteral("spaces/A/")}) {
        EXPECT_EQ(runTaskExpecting<ChatError>(service.markRead(name, Timestamp{}, CancelToken::none())),
                  ChatError::invalidInput("Invalid Google resource name."))
            << name.toStdString();
    }
    EXPECT_TRUE(google.requests().isEmpty());
}

// ---- Activity ----------------------------------------------------------------------------------

namespace {

class GoogleActivityTest : public GoogleMembersTest {
protected:
    static QJsonObject message(const QString &time, bool reply = false) {
        QJsonObject object{{"createTime", time}};
        if (reply)
            object.insert("threadReply", true);
        return object;
    }
    void enqueueMessages(const QList<QJsonObject> &messages, const QString &next = {}) {
        QJsonArray array;
        for (const QJsonObject &message : messages)
            array.append(message);
        QJsonObject page{{"messages", array}};
        if (!next.isEmpty())
            page.insert("nextPageToken", next);
        google.enqueue("GET", "/v1/spaces/A/messages", answer(page));
    }
    Conversation refreshed(Conversation conversation) {
        return runTask(service.refreshActivity(std::move(conversation), CancelToken::none()));
    }
    static Conversation start() {
        Conversation conversation("spaces/A", "A", Conversation::Kind::space, "", Timestamp{100}, true, false, 0,
                                  std::nullopt, std::nullopt);
        conversation.newestRootAt = Timestamp{50};
        return conversation;
    }
    static Timestamp at(const char *text) { return *parseGoogleTimestamp(QString::fromLatin1(text)); }
    qsizetype readStateRequests() const { return google.requests("GET", "/v1/users/me/spaces/A/spaceReadState").size(); }
};

} // namespace

TEST_F(GoogleActivityTest, TheNewestRootMessageDecidesUnread) {
    enqueueMessages({message("2024-05-01T10:00:03Z", true), message("2024-05-01T10:00:02Z", true),
                     message("2024-05-01T10:00:01.5Z")});
    google.setLastReadTime("spaces/A", "2024-05-01T10:00:01Z");
    const Conversation result = refreshed(start());
    EXPECT_EQ(result.lastActivity, at("2024-05-01T10:00:03Z"));
    EXPECT_EQ(result.newestRootAt, at("2024-05-01T10:00:01.5Z"));
    EXPECT_TRUE(result.unread);
    EXPECT_EQ(result.title, "A");

    const RecordedRequest request = google.requests("GET", "/v1/spaces/A/messages").first();
    EXPECT_EQ(request.queryValue("pageSize"), "25");
    EXPECT_EQ(request.queryValue("orderBy"), "create_time desc");
    EXPECT_EQ(request.queryValue("fields"), "messages(createTime,threadReply),nextPageToken");
}

TEST_F(GoogleActivityTest, ReadTimeComparisonTable) {
    const struct {
        std::optional<QString> lastRead;
        bool unread;
    } cases[] = {
        {QString("2024-05-01T10:00:01.500Z"), false},
        {QString("2024-05-01T10:00:01.499Z"), true},
        {QString("2024-05-01T11:00:00Z"), false},
        {std::nullopt, true},
        {QString("not a time"), true},
    };
    for (const auto &c : cases) {
        google.enqueue("GET", "/v1/users/me/spaces/A/spaceReadState",
                       answer(c.lastRead ? QJsonObject{{"lastReadTime", *c.lastRead}} : QJsonObject{}));
        enqueueMessages({message("2024-05-01T10:00:01.5Z")});
        EXPECT_EQ(refreshed(start()).unread, c.unread) << c.lastRead.value_or("none").toStdString();
    }
}

TEST_F(GoogleActivityTest, AConversationWithoutMessagesIsReadAndKeepsItsTime) {
    enqueueMessages({});
    const Conversation result = refreshed(start());
    EXPECT_EQ(result.lastActivity, Timestamp{100});
    EXPECT_EQ(result.newestRootAt, std::nullopt);
    EXPECT_FALSE(result.unread);
    EXPECT_EQ(readStateRequests(), 0);
}

TEST_F(GoogleActivityTest, ThreeFullPagesOfRepliesLeaveTheRootStateAlone) {
    for (int page = 0; page < 3; ++page) {
        QList<QJsonObject> replies;
        for (int i = 0; i < 25; ++i)
            replies.append(message(QString("2024-05-01T09:%1:%2Z").arg(59 - page, 2, 10, QChar('0')).arg(59 - i, 2, 10, QChar('0')), true));
        enqueueMessages(replies, QString("p%1").arg(page + 1));
    }
    const Conversation result = refreshed(start());
    EXPECT_EQ(result.lastActivity, at("2024-05-01T09:59:59Z"));
    EXPECT_EQ(result.newestRootAt, Timestamp{50});
    EXPECT_TRUE(result.unread);
    EXPECT_EQ(google.requests("GET", "/v1/spaces/A/messages").size(), 3);
    EXPECT_EQ(google.requests("GET", "/v1/spaces/A/messages")[2].queryValue("pageToken"), "p2");
    EXPECT_EQ(readStateRequests(), 0);
}

TEST_F(GoogleActivityTest, RepliesThenTheLastPageMeanNoRootMessage) {
    enqueueMessages({message("2024-05-01T10:00:03Z", true)}, "p1");
    QJsonObject deleted = message("2024-05-01T10:00:02Z");
    deleted.insert("deletionMetadata", QJsonObject{{"deletionType", "CREATOR"}});
    enqueueMessages({deleted, message("2024-05-01T10:00:01Z", true)});
    const Conversation result = refreshed(start());
    EXPECT_EQ(result.lastActivity, at("2024-05-01T10:00:03Z"));
    EXPECT_EQ(result.newestRootAt, std::nullopt);
    EXPECT_FALSE(result.unread);
}

TEST_F(GoogleActivityTest, AnUnreadableNewestTimeFallsToTheNextPage) {
    enqueueMessages({message("garbled", true)}, "p1");
    enqueueMessages({message("2024-05-01T10:00:01Z")});
    google.setLastReadTime("spaces/A", "2024-05-01T10:00:05Z");
    const Conversation result = refreshed(start());
    EXPECT_EQ(result.lastActivity, at("2024-05-01T10:00:01Z"));
    EXPECT_FALSE(result.unread);

    enqueueMessages({message("garbled")});
    EXPECT_EQ(runTaskExpecting<ChatError>(service.refreshActivity(start(), CancelToken::none())),
              ChatError::unsupported("Google returned an invalid message timestamp."));
}

TEST_F(GoogleActivityTest, ARepeatedScanTokenFails) {
    enqueueMessages({message("2024-05-01T10:00:03Z", true)}, "same");
    enqueueMessages({message("2024-05-01T10:00:02Z", true)}, "same");
    EXPECT_EQ(runTaskExpecting<ChatError>(service.refreshActivity(start(), CancelToken::none())),
              ChatError::unsupported("Google repeated a pagination cursor."));
    EXPECT_EQ(google.requests("GET", "/v1/spaces/A/messages").size(), 2);
}

TEST_F(GoogleActivityTest, ARefusedFieldMaskIsDroppedForGood) {
    google.setRejectFieldMasks(true);
    google.addMessage("spaces/A", QJsonObject{{"text", "hi"}});
    const Conversation first = refreshed(start());
    EXPECT_TRUE(first.newestRootAt.has_value());
    EXPECT_TRUE(service.partialMessageFieldsRejected());
    refreshed(start());
    const auto scans = google.requests("GET", "/v1/spaces/A/messages");
    ASSERT_EQ(scans.size(), 3);
    EXPECT_TRUE(scans[0].queryValue("fields").has_value());
    EXPECT_FALSE(scans[1].queryValue("fields").has_value());
    EXPECT_FALSE(scans[2].queryValue("fields").has_value());
}

TEST_F(GoogleActivityTest, AFailingReadStateFailsTheRefresh) {
    enqueueMessages({message("2024-05-01T10:00:01Z")});
    google.enqueue("GET", "/v1/users/me/spaces/A/spaceReadState", answer(403, "{}"));
    EXPECT_EQ(runTaskExpecting<ChatError>(service.refreshActivity(start(), CancelToken::none())), ChatError::permission());
}

// ---- Read state --------------------------------------------------------------------------------

TEST_F(GoogleMembersTest, MarkReadRoundsUpToTheMillisecond) {
    const Timestamp base = *parseGoogleTimestamp("2024-05-01T10:20:30Z");
    const struct {
        Timestamp time;
        const char *sent;
    } cases[] = {
        {base.addingSeconds(0.1234), "2024-05-01T10:20:30.124Z"},
        {*parseGoogleTimestamp("2024-05-01T10:20:30.123Z"), "2024-05-01T10:20:30.123Z"},
        {*parseGoogleTimestamp("2024-05-01T10:20:30.125Z"), "2024-05-01T10:20:30.125Z"},
        {base.addingSeconds(0.9999), "2024-05-01T10:20:31.000Z"},
        {base, "2024-05-01T10:20:30.000Z"},
    };
    for (const auto &c : cases) {
        runTask(service.markRead("spaces/A", c.time, CancelToken::none()));
        EXPECT_EQ(google.lastReadTime("spaces/A"), QString::fromLatin1(c.sent));
        const RecordedRequest request = google.requests().last();
        EXPECT_EQ(request.method, "PATCH");
        EXPECT_EQ(request.path, "/v1/users/me/spaces/A/spaceReadState");
        EXPECT_EQ(request.queryValue("updateMask"), "last_read_time");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
    EXPECT_EQ(runTask(service.lastReadTime("spaces/A", CancelToken::none())),
              parseGoogleTimestamp("2024-05-01T10:20:30Z"));
}

TEST_F(GoogleMembersTest, MarkReadIsAWriteSentOnceAndPaced) {
    google.enqueue("PATCH", "/v1/users/me/spaces/A/spaceReadState", answer(503, "{}"));
    EXPECT_EQ(runTaskExpecting<ChatError>(service.markRead("spaces/A", Timestamp{}, CancelToken::none())),
              ChatError::ambiguous());
    EXPECT_EQ(google.requests().size(), 1);

    // By hand from here, so that time stands still while a request travels.
    clock.setAutoAdvance(false);
    QList<double> sent;
    google.setHandler("PATCH", "/v1/users/me/spaces/A/spaceReadState", [&](const RecordedRequest &) {
        sent.append(clock.monotonicNow());
        return std::optional<Response>();
    });
    clock.advance(5);
    const double startedAt = clock.monotonicNow();
    auto first = service.markRead("spaces/A", Timestamp{}, CancelToken::none());
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }));
    clock.advance(0.2);
    auto second = service.markRead("spaces/A", Timestamp{}, CancelToken::none());
    settle();
    clock.advance(0.79);
    settle();
    EXPECT_EQ(sent.size(), 1);
    clock.advance(0.01);
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 2; }));
    EXPECT_EQ(sent[0], startedAt);
    EXPECT_DOUBLE_EQ(sent[1], startedAt + 1.0);
    runTask(std::move(first));
    runTask(std::move(second));
}

TEST_F(GoogleMembersTest, AMissingReadTimeIsNothing) {
    EXPECT_EQ(runTask(service.lastReadTime("spaces/A", CancelToken::none())), std::nullopt);
    google.enqueue("GET", "/v1/users/me/spaces/A/spaceReadState", answer(200, R"({"lastReadTime":5})"));
    EXPECT_EQ(runTask(service.lastReadTime("spaces/A", CancelToken::none())), std::nullopt);
}

// ---- Notification settings ---------------------------------------------------------------------

TEST_F(GoogleMembersTest, NotificationSettingsComeAsTheServerWordsThem) {
    google.setNotificationSetting("spaces/A", QJsonObject{{"notificationSetting", "FOR_YOU"}, {"muteSetting", "MUTED"}});
    EXPECT_EQ(runTask(service.notificationSettings("spaces/A", CancelToken::none())),
              (GoogleNotificationSettings{"FOR_YOU", "MUTED"}));
    EXPECT_EQ(google.requests().last().path, "/v1/users/me/spaces/A/spaceNotificationSetting");

    google.enqueue("GET", "/v1/users/me/spaces/A/spaceNotificationSetting", answer(200, R"({"muteSetting":true})"));
    EXPECT_EQ(runTask(service.notificationSettings("spaces/A", CancelToken::none())), (GoogleNotificationSettings{"", ""}));

    google.enqueue("GET", "/v1/users/me/spaces/A/spaceNotificationSetting", answer(404, "{}"));
    EXPECT_EQ(runTaskExpecting<ChatError>(service.notificationSettings("spaces/A", CancelToken::none())),
              ChatError::missing());
}
