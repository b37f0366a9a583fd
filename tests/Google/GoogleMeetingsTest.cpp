#include "Chat/ChatError.h"
#include "Google/GoogleChatService.h"
#include "Platform/Uuid.h"
#include "Platform/VirtualClock.h"

#include "support/AsyncTestHelpers.h"
#include "support/FakeGoogleServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace orvane;
using Response = HttpsTestServer::Response;

namespace {

const QString kSetup = QStringLiteral("/v1/spaces:setup");
const QString kSearch = QStringLiteral("/v1/people:searchDirectoryPeople");
const QString kOwnUser = QStringLiteral("users/") + QLatin1String(FakeGoogleServer::kOwnID);
const ChatError kInvalidMeetingLink =
    ChatError::unsupported(QStringLiteral("Google returned an invalid meeting link."));
const QJsonObject kDirectSpace{{"spaceType", "DIRECT_MESSAGE"}, {"singleUserBotDm", false}};
const ChatError kIncludedAutomatically =
    ChatError::invalidInput(QStringLiteral("You are included automatically. Choose other people."));

Response json(int code, const QJsonObject &body) {
    return Response::json(code, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QJsonObject entry(const char *key, const QString &value, bool primary = false) {
    QJsonObject object{{QLatin1String(key), value}};
    if (primary)
        object.insert("metadata", QJsonObject{{"primary", true}});
    return object;
}

QJsonObject person(const QString &id, std::optional<QString> name, QStringList emails = {}, int primaryEmail = -1) {
    QJsonObject object{{"resourceName", QStringLiteral("people/") + id}};
    if (name)
        object.insert("names", QJsonArray{entry("displayName", *name)});
    QJsonArray addresses;
    for (int i = 0; i < emails.size(); ++i)
        addresses.append(entry("value", emails[i], i == primaryEmail));
    if (!emails.isEmpty())
        object.insert("emailAddresses", addresses);
    return object;
}

ChatPerson chosen(const QString &id, const QString &name, std::optional<QString> email = std::nullopt) {
    return ChatPerson{QStringLiteral("users/") + id, name, std::move(email), std::nullopt};
}

QJsonObject bodyOf(const HttpsTestServer::RecordedRequest &request) {
    return QJsonDocument::fromJson(request.body).object();
}

class GoogleMeetingsTest : public ::testing::Test {
protected:
    GoogleMeetingsTest() { clock.setAutoAdvance(true); }

    void signIn() { runTask(service.account(CancelToken::none())); }

    QCoro::Task<MeetingLink> createMeeting() { return service.createMeeting(CancelToken::none()); }
    QCoro::Task<QList<ChatPerson>> people(QString query) {
        return service.people(std::move(query), CancelToken::none());
    }
    QCoro::Task<Conversation> createConversation(QList<ChatPerson> chosen) {
        return service.createConversation(std::move(chosen), CancelToken::none());
    }
    QCoro::Task<Conversation> createDirectMessage(QString email) {
        return service.createDirectMessage(std::move(email), CancelToken::none());
    }

    FakeGoogleServer google;
    VirtualClock clock{Timestamp::fromSecondsSince1970(1'714'557'600)};
    int refreshes = 0;
    GoogleChatService service{[]() -> QCoro::Task<QString> { co_return QStringLiteral("token"); }, google.client(),
                              [this]() -> QCoro::Task<> {
                                  ++refreshes;
                                  co_return;
                              },
                              google.endpoints(), clock};
};

// ---- Meetings ------------------------------------------------------------------------------------

TEST_F(GoogleMeetingsTest, MeetingIsCreatedWithAnEmptyBodyOnTheMeetHost) {
    const MeetingLink link = runTask(createMeeting());

    ASSERT_EQ(google.requests().size(), 1);
    const auto request = google.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, QStringLiteral("/v2/spaces"));
    EXPECT_EQ(request.header("Host"), google.endpoints().meetAPI.toLatin1());
    EXPECT_EQ(request.body, "{}");
    EXPECT_TRUE(link.name.startsWith(QStringLiteral("spaces/meet")));
    EXPECT_EQ(link.uri.host(), QStringLiteral("meet.google.com"));
    EXPECT_EQ(link.uri.scheme(), QStringLiteral("https"));
}

TEST_F(GoogleMeetingsTest, OnlyHttpsLinksOnTheMeetWebHostAreAccepted) {
    const QStringList accepted{"https://meet.google.com/abc-defg-hij", "https://meet.google.com:8443/abc-defg-hij",
                               "https://meet.google.com/abc-defg-hij?authuser=ada@example.com",
                               "https://meet.google.com/"};
    for (const QString &link : accepted) {
        SCOPED_TRACE(link.toStdString());
        google.enqueue("POST", QStringLiteral("/v2/spaces"), json(200, {{"name", "spaces/m1"}, {"meetingUri", link}}));
        const MeetingLink created = runTask(createMeeting());
        EXPECT_EQ(created.name, QStringLiteral("spaces/m1"));
        EXPECT_EQ(created.uri, QUrl(link));
    }

    const QStringList refused{"http://meet.google.com/abc-defg-hij",     "https://evil.example/abc-defg-hij",
                              "https://user@meet.google.com/abc",        "https://user:secret@meet.google.com/abc",
                              "https://meet.google.com@evil.example/abc", "https://meet.google.com.evil.example/abc",
                              "https://MEET.GOOGLE.COM/abc",             "HTTPS://meet.google.com/abc",
                              "meet.google.com/abc",                     "https://meet.google.com/a b<c>",
                              ""};
    for (const QString &link : refused) {
        SCOPED_TRACE(link.toStdString());
        google.enqueue("POST", QStringLiteral("/v2/spaces"), json(200, {{"name", "spaces/m1"}, {"meetingUri", link}}));
        EXPECT_EQ(runTaskExpecting<ChatError>(createMeeting()), kInvalidMeetingLink);
    }
    google.enqueue("POST", QStringLiteral("/v2/spaces"), json(200, {{"name", "spaces/m1"}, {"meetingUri", 5}}));
    EXPECT_EQ(runTaskExpecting<ChatError>(createMeeting()), kInvalidMeetingLink);

    google.enqueue("POST", QStringLiteral("/v2/spaces"), json(200, {{"meetingUri", "https://meet.google.com/x"}}));
    EXPECT_EQ(runTask(createMeeting()).name, QString()) << "a missing name is empty";
}

TEST_F(GoogleMeetingsTest, CreationsAreWritesSentOnce) {
    const auto failing = [&](int status, auto create, const QString &path) {
        google.enqueue("POST", path, Response::json(status, "{}"));
        const qsizetype before = google.requests().size();
        const ChatError error = runTaskExpecting<ChatError>(create());
        EXPECT_EQ(google.requests().size(), before + 1);
        return error;
    };
    signIn();
    const auto meeting = [&] { return createMeeting(); };
    const auto group = [&] { return createConversation({chosen("1", "Ada"), chosen("2", "Bob")}); };
    const auto direct = [&] { return createDirectMessage(QStringLiteral("ada@example.com")); };

    EXPECT_EQ(failing(503, meeting, QStringLiteral("/v2/spaces")), ChatError::ambiguous());
    EXPECT_EQ(failing(401, meeting, QStringLiteral("/v2/spaces")), ChatError::authentication());
    EXPECT_EQ(failing(503, group, kSetup), ChatError::ambiguous());
    EXPECT_EQ(failing(401, group, kSetup), ChatError::authentication());
    EXPECT_EQ(failing(500, direct, kSetup), ChatError::ambiguous());
    EXPECT_EQ(failing(403, direct, kSetup), ChatError::permission());
    EXPECT_EQ(refreshes, 0) << "no token refresh for a creation";

    google.enqueue("POST", kSetup, Response::json(200, "not json"));
    EXPECT_EQ(runTaskExpecting<ChatError>(direct()), ChatError::ambiguous());
    google.enqueue("POST", kSetup, Response::dropConnection());
    EXPECT_EQ(runTaskExpecting<ChatError>(group()), ChatError::ambiguous());
}

// ---- Directory search ----------------------------------------------------------------------------

TEST_F(GoogleMeetingsTest, ShortQueriesSearchNothingAndLongOnesAreRefused) {
    EXPECT_TRUE(runTask(people(QStringLiteral("  a \n"))).isEmpty());
    EXPECT_EQ(runTaskExpecting<ChatError>(people(QString(201, u'a'))),
              ChatError::invalidInput(QStringLiteral("Use a name or email prefix of at most 200 characters.")));
    EXPECT_TRUE(google.requests().isEmpty());
}

TEST_F(GoogleMeetingsTest, DirectorySearchAsksForOnePageOfDomainProfiles) {
    google.addPerson(person("1", QStringLiteral("Ada Lovelace"), {"ada@example.com"}));

    const QList<ChatPerson> found = runTask(people(QStringLiteral("  Ada ")));

    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0], (ChatPerson{"users/1", "Ada Lovelace", QStringLiteral("ada@example.com"), std::nullopt}));
    ASSERT_EQ(google.requests().size(), 1);
    const auto request = google.requests().at(0);
    EXPECT_EQ(request.path, kSearch);
    EXPECT_EQ(request.header("Host"), google.endpoints().peopleAPI.toLatin1());
    const QList<QPair<QString, QString>> query{{"pageSize", "20"},
                                               {"query", "Ada"},
                                               {"readMask", "names,emailAddresses,photos"},
                                               {"sources", "DIRECTORY_SOURCE_TYPE_DOMAIN_PROFILE"}};
    EXPECT_EQ(request.query, query);
}

TEST_F(GoogleMeetingsTest, DirectoryPeopleAreCleanedAndRemembered) {
    signIn();
    const QJsonArray listed{
        person("1", QStringLiteral("Ada"), {"ada.other@example.com", "ada@example.com"}, 1),
        person("1", QStringLiteral("Ada again"), {"ada@example.com"}),
        person(QLatin1String(FakeGoogleServer::kOwnID), QStringLiteral("Test User"), {"test.user@example.com"}),
        person(QString(), QStringLiteral("Nobody")),
        person("2", QString(), {"blank@example.com"}),
        person("3", std::nullopt, {"noname@example.com"}),
        person("4", std::nullopt),
        person("5", std::nullopt, {"first@example.com", "second@example.com"}),
        QJsonObject{{"resourceName", 7}},
        QJsonValue("not a person")};
    google.enqueue("GET", kSearch, json(200, {{"people", listed}, {"nextPageToken", "more"}}));

    const QList<ChatPerson> found = runTask(people(QStringLiteral("an")));

    const QString noName = QStringLiteral("noname@example.com");
    const QString first = QStringLiteral("first@example.com");
    const QList<ChatPerson> expected{{"users/1", "Ada", QStringLiteral("ada@example.com"), std::nullopt},
                                     {"users/2", "", QStringLiteral("blank@example.com"), std::nullopt},
                                     {"users/3", noName, noName, std::nullopt},
                                     {"users/4", "Directory participant", std::nullopt, std::nullopt},
                                     {"users/5", first, first, std::nullopt}};
    EXPECT_EQ(found, expected);
    EXPECT_EQ(google.requests("GET", kSearch).size(), 1)
        << "the next page is not asked for";
    for (const ChatPerson &match : expected) {
        EXPECT_EQ(service.identities().value(match.id),
                  (ChatMember{match.id, match.name, match.email, match.photoURL, QStringLiteral("HUMAN")}));
        EXPECT_TRUE(service.fetchedProfiles().contains(match.id));
    }
}

// ---- Conversations -------------------------------------------------------------------------------

TEST_F(GoogleMeetingsTest, ConversationNeedsAVerifiedAccountAndExcludesTheUser) {
    EXPECT_EQ(runTaskExpecting<ChatError>(createConversation({chosen("1", "Ada")})), ChatError::authentication());
    signIn();

    EXPECT_EQ(runTaskExpecting<ChatError>(createConversation({chosen("1", "Ada"), ChatPerson{kOwnUser, "Me", {}, {}}})),
              kIncludedAutomatically);
    EXPECT_EQ(runTaskExpecting<ChatError>(
                  createConversation({chosen("9", "Me", QStringLiteral("Test.User@Example.com"))})),
              kIncludedAutomatically)
        << "the own address in another letter case";
    EXPECT_EQ(runTaskExpecting<ChatError>(createConversation({})).errorCase(), ChatError::Case::invalidInput);
    EXPECT_TRUE(google.requests(QByteArray("POST"), kSetup).isEmpty());
}

TEST_F(GoogleMeetingsTest, OnePersonMakesADirectMessage) {
    signIn();
    google.addPerson(person("1", QStringLiteral("Ada"), {"ada@example.com"}));
    const ChatPerson ada = chosen("1", "Ada");

    const Conversation created = runTask(createConversation({ada}));

    const auto requests = google.requests(QByteArray("POST"), kSetup);
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject body = bodyOf(requests[0]);
    EXPECT_EQ(body.value("space").toObject(), kDirectSpace);
    EXPECT_EQ(body.value("memberships").toArray(),
              (QJsonArray{QJsonObject{{"member", QJsonObject{{"name", "users/1"}, {"type", "HUMAN"}}}}}));
    const QString requestId = body.value("requestId").toString();
    EXPECT_TRUE(isUuid(requestId));
    EXPECT_EQ(requestId, requestId.toLower());

    EXPECT_TRUE(created.id.startsWith(QStringLiteral("spaces/")));
    EXPECT_EQ(created.kind, Conversation::Kind::direct);
    EXPECT_EQ(created.title, QStringLiteral("Ada"));
    EXPECT_EQ(created.memberCount, 2);
    EXPECT_EQ(created.avatarMembers,
              (QList<ChatMember>{ChatMember{"users/1", "Ada", {}, {}, QStringLiteral("HUMAN")}}));

    runTask(createConversation({ada}));
    EXPECT_NE(bodyOf(google.requests(QByteArray("POST"), kSetup).last()).value("requestId").toString(), requestId)
        << "a new request id for every call";
}

TEST_F(GoogleMeetingsTest, SeveralPeopleMakeAGroupNamedAfterThem) {
    signIn();
    QList<ChatPerson> five;
    for (const char *name : {"Ada", "Bob", "Cy", "Di", "Ed"})
        five.append(chosen(QString::number(five.size() + 1), QString::fromLatin1(name)));
    google.enqueue("POST", kSetup, json(200, {{"name", "spaces/G"}, {"spaceType", "SPACE"}}));

    const Conversation created = runTask(createConversation(five));

    const QJsonObject body = bodyOf(google.requests(QByteArray("POST"), kSetup).last());
    EXPECT_EQ(body.value("space").toObject(), (QJsonObject{{"spaceType", "GROUP_CHAT"}}));
    EXPECT_EQ(body.value("memberships").toArray().size(), 5);
    EXPECT_EQ(body.value("memberships").toArray().at(4).toObject().value("member").toObject().value("name"), "users/5");
    EXPECT_EQ(created.kind, Conversation::Kind::group) << "whatever the answer says";
    EXPECT_EQ(created.title, QStringLiteral("Ada, Bob, Cy, Di, Ed"));
    EXPECT_EQ(created.memberCount, 6) << "the answer named no members";
    ASSERT_TRUE(created.avatarMembers);
    ASSERT_EQ(created.avatarMembers->size(), 4);
    EXPECT_EQ(created.avatarMembers->last().name, QStringLiteral("Di"));

    google.enqueue("POST", kSetup,
                   json(200, {{"name", "spaces/H"}, {"displayName", "Plans"},
                              {"membershipCount", QJsonObject{{"joinedDirectHumanUserCount", 9}}}}));
    const Conversation named = runTask(createConversation(five.first(2)));
    EXPECT_EQ(named.title, QStringLiteral("Plans"));
    EXPECT_EQ(named.memberCount, 9);

    google.enqueue("POST", kSetup, json(200, {{"displayName", "Plans"}}));
    EXPECT_EQ(runTaskExpecting<ChatError>(createConversation(five.first(2))), ChatError::ambiguous())
        << "a space without a name cannot be told apart";
}

TEST_F(GoogleMeetingsTest, DirectMessageByAddress) {
    EXPECT_EQ(runTaskExpecting<ChatError>(createDirectMessage(QStringLiteral("not an address"))),
              ChatError::invalidInput(QStringLiteral("Enter a valid email address.")));
    EXPECT_TRUE(google.requests().isEmpty());

    const Conversation created = runTask(createDirectMessage(QStringLiteral("Ada@Example.com")));

    const QJsonObject body = bodyOf(google.requests().last());
    EXPECT_EQ(body.value("space").toObject(), kDirectSpace);
    EXPECT_EQ(body.value("memberships").toArray(),
              (QJsonArray{QJsonObject{{"member", QJsonObject{{"name", "users/Ada@Example.com"}, {"type", "HUMAN"}}}}}));
    EXPECT_EQ(created.kind, Conversation::Kind::direct);
    EXPECT_EQ(created.title, QStringLiteral("Ada@Example.com")) << "named after the address, not the placeholder";

    google.enqueue("POST", kSetup,
                   json(200, {{"name", "spaces/D"}, {"spaceType", "DIRECT_MESSAGE"}, {"displayName", "Ada L."}}));
    EXPECT_EQ(runTask(createDirectMessage(QStringLiteral("ada@example.com"))).title, QStringLiteral("Ada L."));
}

} // namespace
