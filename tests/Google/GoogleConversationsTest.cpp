/*
 * Runs a Google chat client's account lookup and paged space listing against a local fake server,
 * checking both the decoded results and the requests sent. Tests either fill the fake's model with
 * people and spaces, or queue raw response bodies when they need a page the model would not give.
 * The fallback cases for single spaces skip the server and call the static decoder directly. The
 * client keeps identities and seen page tokens between calls, so the order of calls within a test
 * matters.
 */
#include "GoogleClientFixture.h"

#include "Google/GoogleTimestampFormatter.h"

#include <QJsonArray>

using namespace orvane;
using namespace orvane::testing;

namespace {

class GoogleConversationsTest : public GoogleClientTest {
protected:
    // Without a token this starts a new listing; with one it continues from that page. It blocks
    // until the coroutine is done.
    Page<Conversation> page(std::optional<QString> token = std::nullopt) {
        return runTask(service.conversations(std::move(token), CancelToken::none()));
    }
    // Counterpart of page() for a call that must throw: the ChatError comes back as a value to
    // compare.
    ChatError pageError(std::optional<QString> token) {
        return runTaskExpecting<ChatError>(service.conversations(std::move(token), CancelToken::none()));
    }
    // Must run before the page() call it is meant to answer. The body is raw text, so it can hold
    // entries of the wrong type.
    void enqueueSpaces(const QByteArray &body) { google.enqueue("GET", "/v1/spaces", answer(200, body)); }
};

// One element of a People API list. The metadata object is left out unless primary is set, so
// ordinary entries carry no marker at all.
QJsonObject entry(const char *key, const QString &value, bool primary = false) {
    QJsonObject object{{QString::fromLatin1(key), value}};
    if (primary)
        object.insert("metadata", QJsonObject{{"primary", true}});
    return object;
}

// Decodes without any request. Text that is not valid JSON becomes an empty object here, so a typo
// in a literal shows up as fallback values, not as a parse error.
Conversation decoded(const char *json) {
    return GoogleChatService::conversation(GoogleObject(QJsonDocument::fromJson(json).object()));
}

} // namespace

TEST_F(GoogleConversationsTest, AccountReadsTheOwnProfileAndStartsAFreshGeneration) {
    google.setMe(QJsonObject{
        {"resourceName", "people/12345"},
        {"emailAddresses", QJsonArray{entry("value", "old@example.com"), entry("value", "ann@example.com", true)}},
        {"names", QJsonArray{entry("displayName", "Ann Lee")}},
        {"photos", QJsonArray{QJsonObject{{"url", "https://lh3.googleusercontent.com/me"}}}}});
    // Something of an earlier generation that must go.
    google.addPerson(person("77", "Earlier"));
    runTask(service.profile("users/77", epoch(), CancelToken::none()));
    // Read after the profile call and before account(), so the comparison below spans only the
    // account call.
    const QString before = epoch();

    const ChatAccount account = runTask(service.account(CancelToken::none()));
    // The People resource name people/12345 turns into the chat ID users/12345, and the photo URL
    // gains a size parameter.
    EXPECT_EQ(account, (ChatAccount{"users/12345", "ann@example.com", "Ann Lee",
                                    QUrl("https://lh3.googleusercontent.com/me?sz=256")}));
    EXPECT_NE(epoch(), before);
    EXPECT_EQ(service.ownID(), "users/12345");
    EXPECT_EQ(service.verifiedAccountID(), "users/12345");
    // A size of one proves that users/77 was dropped, not merely joined by the new account.
    ASSERT_EQ(service.identities().size(), 1);
    EXPECT_EQ(service.identities().value("users/12345"),
              (ChatMember{"users/12345", "Ann Lee", "ann@example.com", account.photoURL, "HUMAN"}));
    EXPECT_EQ(service.fetchedProfiles(), QSet<QString>{"users/12345"});

    const RecordedRequest request = google.requests("GET", "/v1/people/me").last();
    EXPECT_EQ(request.header("Host"), google.endpoints().peopleAPI.toLatin1());
    EXPECT_EQ(request.queryValue("personFields"), "names,emailAddresses,photos");
}

TEST_F(GoogleConversationsTest, AccountFallsBackForMissingNamesAndAddresses) {
    // The placeholder name applies only when the names list is absent. A list whose entry has an
    // empty or missing displayName gives an empty name instead.
    const struct {
        QJsonObject profile;
        QString name;
        QString email;
    } cases[] = {
        {QJsonObject{{"resourceName", "people/1"}}, "Google account", ""},
        {QJsonObject{{"resourceName", "people/1"}, {"names", QJsonArray{QJsonObject{}}}}, "", ""},
        {QJsonObject{{"resourceName", "people/1"}, {"names", QJsonArray{entry("displayName", "")}},
                     {"emailAddresses", QJsonArray{entry("value", "a@example.com")}}},
         "", "a@example.com"},
    };
    for (const auto &c : cases) {
        google.setMe(c.profile);
        const ChatAccount account = runTask(service.account(CancelToken::none()));
        EXPECT_EQ(account.name, c.name);
        EXPECT_EQ(account.email, c.email);
        EXPECT_EQ(account.photoURL, std::nullopt);
    }
}

TEST_F(GoogleConversationsTest, AccountWithoutAPeopleResourceNameFailsAndStaysReset) {
    // A successful call first, so that there is an identity for the failing call to clear.
    runTask(service.account(CancelToken::none()));
    // In turn: the right prefix with no ID, a wrong prefix, a value that is not a string, and no
    // name at all.
    for (const QJsonObject &profile : {QJsonObject{{"resourceName", "people/"}}, QJsonObject{{"resourceName", "users/5"}},
                                       QJsonObject{{"resourceName", 5}}, QJsonObject{}}) {
        google.setMe(profile);
        EXPECT_EQ(runTaskExpecting<ChatError>(service.account(CancelToken::none())), ChatError::authentication());
        EXPECT_EQ(service.ownID(), "");
        EXPECT_EQ(service.verifiedAccountID(), std::nullopt);
        EXPECT_TRUE(service.identities().isEmpty());
        EXPECT_TRUE(service.fetchedProfiles().isEmpty());
    }

    // The queued reply takes the place of the model's profile. A 403 is reported as a permission
    // error, unlike the authentication error for an unusable profile.
    google.enqueue("GET", "/v1/people/me", answer(403, "{}"));
    EXPECT_EQ(runTaskExpecting<ChatError>(service.account(CancelToken::none())), ChatError::permission());
}

TEST_F(GoogleConversationsTest, SpacesDecodeWithTheirFallbacks) {
    const Conversation direct = decoded(R"({"name":"spaces/D","spaceType":"DIRECT_MESSAGE"})");
    EXPECT_EQ(direct.id, "spaces/D");
    EXPECT_EQ(direct.kind, Conversation::Kind::direct);
    EXPECT_EQ(direct.title, "Direct message");
    EXPECT_EQ(direct.subtitle, "");
    EXPECT_EQ(direct.lastActivity, GoogleChatService::kDistantPast);
    EXPECT_EQ(direct.newestRootAt, std::nullopt);
    EXPECT_FALSE(direct.unread);
    EXPECT_FALSE(direct.favorite);
    EXPECT_EQ(direct.memberCount, 0);
    EXPECT_EQ(direct.isAppConversation, false);
    EXPECT_EQ(direct.avatarMembers, std::nullopt);

    EXPECT_EQ(decoded(R"({"spaceType":"SPACE"})").title, "Conversation");
    EXPECT_EQ(decoded(R"({"spaceType":"SPACE"})").kind, Conversation::Kind::space);
    // A type that is not a string is treated as a space, not rejected.
    EXPECT_EQ(decoded(R"({"spaceType":7})").kind, Conversation::Kind::space);
    EXPECT_EQ(decoded(R"({"spaceType":"GROUP_CHAT"})").title, "Conversation");
    EXPECT_EQ(decoded(R"({"spaceType":"GROUP_CHAT"})").kind, Conversation::Kind::group);
    // Only a missing displayName gets the fallback title; an empty one is kept.
    EXPECT_EQ(decoded(R"({"spaceType":"GROUP_CHAT","displayName":""})").title, "");
    EXPECT_EQ(decoded(R"({"name":4})").id, "");

    // The member count arrives as the string "12" and must become a number, and the .250 fraction
    // must survive as a quarter of a second.
    const Conversation full = decoded(R"({"name":"spaces/S","displayName":"Design","lastActiveTime":"2024-05-01T10:20:30.250Z",
        "membershipCount":{"joinedDirectHumanUserCount":"12"},"singleUserBotDm":true})");
    EXPECT_EQ(full.title, "Design");
    EXPECT_EQ(full.lastActivity, parseGoogleTimestamp("2024-05-01T10:20:30Z")->addingSeconds(0.25));
    EXPECT_EQ(full.memberCount, 12);
    EXPECT_EQ(full.isAppConversation, true);
    EXPECT_EQ(decoded(R"({"lastActiveTime":"yesterday"})").lastActivity, GoogleChatService::kDistantPast);
}

TEST_F(GoogleConversationsTest, OnePagePerCallWithTheTokenPassedOn) {
    // "junk" is not an object and is skipped, so three entries yield two conversations and
    // spaces/B moves up to index 1.
    enqueueSpaces(R"({"spaces":[{"name":"spaces/A"},"junk",{"name":"spaces/B"}],"nextPageToken":"p1"})");
    const Page<Conversation> first = page();
    ASSERT_EQ(first.values.size(), 2);
    EXPECT_EQ(first.values[1].id, "spaces/B");
    EXPECT_EQ(first.nextPageToken, "p1");
    const RecordedRequest request = google.requests().last();
    EXPECT_EQ(request.queryValue("pageSize"), "100");
    EXPECT_EQ(request.queryValue("pageToken"), std::nullopt);

    // An empty next token means the end, just like a missing one, and a missing spaces list is an
    // empty page.
    enqueueSpaces(R"({"nextPageToken":""})");
    const Page<Conversation> last = page(QString("p1"));
    EXPECT_TRUE(last.values.isEmpty());
    EXPECT_EQ(last.nextPageToken, std::nullopt);
    EXPECT_EQ(google.requests().last().queryValue("pageToken"), "p1");

    enqueueSpaces("{}");
    EXPECT_EQ(page(QString("")).nextPageToken, std::nullopt);
    // An empty token is still sent as a parameter, whereas nullopt leaves the parameter out.
    EXPECT_EQ(google.requests().last().queryValue("pageToken"), "");
}

TEST_F(GoogleConversationsTest, ListingTheModelPageByPageEndsOnTheLastPage) {
    for (int i = 0; i < 250; ++i)
        google.addSpace(QJsonObject{});
    // Twice, so that the first listing's tokens do not trouble the second.
    for (int round = 0; round < 2; ++round) {
        int pages = 0;
        qsizetype spaces = 0;
        std::optional<QString> token;
        // A null token both starts and ends a listing, so the check has to come after the first
        // page.
        do {
            const Page<Conversation> next = page(token);
            spaces += next.values.size();
            token = next.nextPageToken;
            ++pages;
        } while (token);
        // At 100 spaces a page, 250 make pages of 100, 100 and 50.
        EXPECT_EQ(pages, 3);
        EXPECT_EQ(spaces, 250);
    }
}

TEST_F(GoogleConversationsTest, ARepeatedPageTokenStopsTheListing) {
    // A page that names itself as the next one.
    enqueueSpaces(R"({"spaces":[{"name":"spaces/A"}],"nextPageToken":"a"})");
    page();
    enqueueSpaces(R"({"spaces":[{"name":"spaces/B"}],"nextPageToken":"a"})");
    EXPECT_EQ(pageError(QString("a")), ChatError::unsupported("Google repeated a pagination cursor."));

    // A longer loop: a, b, then back to a.
    enqueueSpaces(R"({"nextPageToken":"a"})");
    page();
    enqueueSpaces(R"({"nextPageToken":"b"})");
    EXPECT_EQ(page(QString("a")).nextPageToken, "b");
    enqueueSpaces(R"({"nextPageToken":"a"})");
    // Page b leads back to a, which was seen two steps earlier. Comparing only with the token just
    // sent would miss this loop.
    EXPECT_EQ(pageError(QString("b")), ChatError::unsupported("Google repeated a pagination cursor."));

    // The same tokens in a new listing are fine.
    enqueueSpaces(R"({"nextPageToken":"a"})");
    // Calling without a token begins a new listing, so a and b may appear again.
    page();
    enqueueSpaces(R"({"nextPageToken":"b"})");
    EXPECT_EQ(page(QString("a")).nextPageToken, "b");
    enqueueSpaces("{}");
    EXPECT_EQ(page(QString("b")).nextPageToken, std::nullopt);
}

TEST_F(GoogleConversationsTest, ConcurrentListingsOfTheSameSpacesDoNotTripTheGuard) {
    for (int i = 0; i < 350; ++i)
        google.addSpace(QJsonObject{});
    // Both listings are opened before either continues, so their pages interleave below.
    std::optional<QString> first = page().nextPageToken;
    std::optional<QString> second = page().nextPageToken;
    int pages = 1;
    // Stops as soon as either listing ends; the checks after the loop show that both ended on the
    // same round. With 350 spaces that is page four, holding the last 50.
    while (first && second) {
        first = page(first).nextPageToken;
        second = page(second).nextPageToken;
        ++pages;
    }
    EXPECT_EQ(pages, 4);
    EXPECT_EQ(first, std::nullopt);
    EXPECT_EQ(second, std::nullopt);
}

// The app model holds the client only as a ChatService: its Google-only calls must be reachable
// without knowing the concrete class.
TEST_F(GoogleConversationsTest, ServesThroughTheChatServiceInterfaceAndItsGoogleCapabilities) {
    google.addSpace(QJsonObject{{"name", "spaces/AAA"}, {"spaceType", "SPACE"}, {"displayName", "Design"}});
    // Calls go through the base reference from here on, so only what the interface offers can be
    // used.
    ChatService &chat = service;

    const Page<Conversation> listed = runTask(chat.conversations(std::nullopt, CancelToken::none()));
    ASSERT_EQ(listed.values.size(), 1);
    EXPECT_EQ(listed.values.first().id, QStringLiteral("spaces/AAA"));

    // This local hides the fixture's fake server of the same name for the rest of the test.
    GoogleCapabilities *google = chat.googleExtensions();
    ASSERT_NE(google, nullptr);
    EXPECT_NO_THROW(runTask(google->lastReadTime(QStringLiteral("spaces/AAA"), CancelToken::none())));
}
