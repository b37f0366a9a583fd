// The fake Google server's model, driven through the real request core, so that later tests
// can rely on it behaving like Google.

#include "Chat/ChatError.h"
#include "Google/GoogleChatService.h"
#include "Platform/VirtualClock.h"

#include "support/AsyncTestHelpers.h"
#include "support/FakeGoogleServer.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace orvane;
using Query = GoogleChatService::Query;

namespace {

// Tests fill the fake server directly and then read it back through the real service, so each
// check covers both the request core and the model. The server and clock stand before the service
// because its initializer uses both, and members are built in the order they are declared.
class FakeGoogleServerTest : public ::testing::Test {
protected:
    // Time is virtual here, so a pause taken on this clock costs a test no real waiting.
    FakeGoogleServerTest() { clock.setAutoAdvance(true); }

    // Runs the request to its end and hands back the parsed object. An absent body differs from an
    // empty one: the Meet call below passes an empty object explicitly, while reads leave the
    // argument out.
    GoogleObject call(const QByteArray &method, const QString &host, const QString &path, Query query = {},
                      std::optional<QJsonObject> body = std::nullopt) {
        // Whatever is not a GET counts as a write for the request core, including PATCH and
        // DELETE.
        const bool isWrite = method != "GET";
        return runTask(service.request(path, method, std::move(query), std::move(body), host, isWrite,
                                       CancelToken::none()));
    }
    GoogleObject chat(const QByteArray &method, const QString &path, Query query = {},
                      std::optional<QJsonObject> body = std::nullopt) {
        return call(method, google.endpoints().chatAPI, path, std::move(query), std::move(body));
    }
    // Repeats the request of call() instead of using it, because call() already unwraps the task
    // as a success. Here the task has to end in a ChatError, which becomes the return value to
    // compare.
    ChatError chatError(const QByteArray &method, const QString &path, Query query = {},
                        std::optional<QJsonObject> body = std::nullopt) {
        return runTaskExpecting<ChatError>(service.request(path, method, std::move(query), std::move(body),
                                                           google.endpoints().chatAPI, method != "GET",
                                                           CancelToken::none()));
    }

    FakeGoogleServer google;
    VirtualClock clock;
    // The token source always gives the same token and the refresh callback is left empty. A
    // refused token therefore surfaces as an error after a single request, which the request count
    // in the last test relies on.
    GoogleChatService service{[]() -> QCoro::Task<QString> { co_return QStringLiteral("token"); }, google.client(),
                              {}, google.endpoints(), clock};
};

} // namespace

TEST_F(FakeGoogleServerTest, MessagesAreCreatedListedEditedAndDeleted) {
    const QString space = google.addSpace(QJsonObject{{"displayName", "Team"}}).value("name").toString();
    // Seeded straight into the model, so it lands in a thread of its own and serves as the oldest
    // entry in the listings below.
    const QString older = google.addMessage(space, QJsonObject{{"text", "first"}}).value("name").toString();

    const GoogleObject sent = chat("POST", "/v1/" + space + "/messages", {{"requestId", "r1"}},
                                   QJsonObject{{"text", "second"}});
    EXPECT_EQ(sent.object("sender")->string("name"), google.ownUserName());
    // The texts differ on purpose: the answer must still equal the first message with "second", so
    // the id decides and not the content. The later listings also show that no extra message was
    // made.
    EXPECT_EQ(chat("POST", "/v1/" + space + "/messages", {{"requestId", "r1"}}, QJsonObject{{"text", "again"}}),
              sent) << "a repeated request id returns the message already made";

    const QString thread = sent.object("thread")->string("name").value();
    // The thread named here is the one the model gave to the sent message, so the strict reply
    // option finds it and the answer is marked as a thread reply.
    const GoogleObject reply = chat("POST", "/v1/" + space + "/messages",
                                    {{"messageReplyOption", "REPLY_MESSAGE_OR_FAIL"}},
                                    QJsonObject{{"text", "reply"}, {"thread", QJsonObject{{"name", thread}}}});
    EXPECT_EQ(reply.boolean("threadReply"), true);
    // With the same option an unknown thread must fail instead of quietly starting a new one.
    EXPECT_EQ(chatError("POST", "/v1/" + space + "/messages", {{"messageReplyOption", "REPLY_MESSAGE_OR_FAIL"}},
                        QJsonObject{{"text", "x"}, {"thread", QJsonObject{{"name", space + "/threads/none"}}}}),
              ChatError::missing());

    const QString name = sent.string("name").value();
    EXPECT_EQ(chat("PATCH", "/v1/" + name, {{"updateMask", "text"}}, QJsonObject{{"text", "edited"}}).string("text"),
              QStringLiteral("edited"));
    // Deleting leaves a marker behind instead of removing the entry, so the message can still be
    // looked up and now carries its deletion data.
    chat("DELETE", "/v1/" + name);
    EXPECT_TRUE(google.message(name)->contains("deletionMetadata"));
    EXPECT_TRUE(rfc3339::parse(google.message(name)->value("deleteTime").toString())) << "deleted messages say when";

    // A message without a name becomes an empty string, so it shows up as a difference in the
    // compared list instead of being dropped.
    const auto names = [](const GoogleObject &page) {
        QStringList all;
        for (const GoogleObject &message : page.objects("messages"))
            all.append(message.string("name").value_or(QString()));
        return all;
    };
    const QString replyName = reply.string("name").value();
    // Three messages exist by now: older, the deleted one and the reply. Without showDeleted the
    // deleted one is left out, and descending order puts the reply first.
    EXPECT_EQ(names(chat("GET", "/v1/" + space + "/messages", {{"orderBy", "create_time desc"}})),
              (QStringList{replyName, older}));
    // Counting the deleted message there are three entries, so a page size of 2 yields the reply
    // and the deleted message, and the token leads to a last page holding only the oldest.
    const GoogleObject newest = chat("GET", "/v1/" + space + "/messages",
                                     {{"orderBy", "create_time desc"}, {"showDeleted", "true"}, {"pageSize", "2"}});
    EXPECT_EQ(names(newest), (QStringList{replyName, name}));
    // The follow-up repeats the order, the deleted flag and the page size, changing nothing but
    // the token.
    EXPECT_EQ(names(chat("GET", "/v1/" + space + "/messages",
                         {{"orderBy", "create_time desc"}, {"showDeleted", "true"}, {"pageSize", "2"},
                          {"pageToken", newest.string("nextPageToken").value()}})),
              QStringList{older});
    // No order is given here, so the result is oldest first: the deleted message precedes its
    // reply. The seeded message belongs to another thread and is filtered out.
    EXPECT_EQ(names(chat("GET", "/v1/" + space + "/messages", {{"filter", "thread.name = " + thread}, {"showDeleted", "true"}})),
              (QStringList{name, replyName}));
    // A page token the server did not issue is rejected as bad input, not treated as a request for
    // the first page.
    EXPECT_EQ(chatError("GET", "/v1/" + space + "/messages", {{"pageToken", "forged"}}),
              ChatError::invalidInput(QStringLiteral("Google rejected the request.")));
}

TEST_F(FakeGoogleServerTest, OnlyTheSenderMayEditOrDelete) {
    const QString space = google.addSpace({}).value("name").toString();
    // The sender is set to someone other than the signed-in user, so the message can be read but
    // not changed.
    const QString theirs = google.addMessage(space, QJsonObject{{"text", "hi"}, {"sender", QJsonObject{{"name", "users/2"}}}})
                               .value("name")
                               .toString();
    EXPECT_EQ(chatError("PATCH", "/v1/" + theirs, {{"updateMask", "text"}}, QJsonObject{{"text", "x"}}),
              ChatError::permission());
    EXPECT_EQ(chatError("DELETE", "/v1/" + theirs), ChatError::permission());
    // An unknown message has to be told apart from a forbidden one, so it reports missing and not
    // permission.
    EXPECT_EQ(chatError("GET", "/v1/" + space + "/messages/missing"), ChatError::missing());
}

TEST_F(FakeGoogleServerTest, ReactionsAreAddedFilteredAndRemoved) {
    const QString space = google.addSpace({}).value("name").toString();
    const QString message = google.addMessage(space, QJsonObject{{"text", "hi"}}).value("name").toString();
    google.addReaction(message, QStringLiteral("users/2"), QStringLiteral("\U0001F600"));
    // The emoji is the three characters quote, q and backslash. It is not a real emoji, but it
    // holds exactly the two characters that need escaping inside a filter string.
    const GoogleObject own = chat("POST", "/v1/" + message + "/reactions", {},
                                  QJsonObject{{"emoji", QJsonObject{{"unicode", "\"q\\"}}}});
    const QString ownName = own.string("name").value();
    EXPECT_TRUE(ownName.startsWith(message + "/reactions/"));

    const GoogleObject filtered = chat("GET", "/v1/" + message + "/reactions",
                                       {{"filter", "emoji.unicode = \"\\\"q\\\\\""}});
    ASSERT_EQ(filtered.objects("reactions").size(), 1);
    EXPECT_EQ(filtered.objects("reactions")[0].string("name"), ownName);
    // Summaries are kept per emoji: two different emoji on one message make two entries.
    EXPECT_EQ(google.message(message)->value("emojiReactionSummaries").toArray().size(), 2);

    // After the own reaction is gone the one left at index 0 belongs to users/2, so the next
    // delete must be refused.
    chat("DELETE", "/v1/" + ownName);
    EXPECT_EQ(google.reactions(message).size(), 1);
    EXPECT_EQ(chatError("DELETE", "/v1/" + google.reactions(message)[0].value("name").toString()),
              ChatError::permission());
}

TEST_F(FakeGoogleServerTest, ReadStateAndNotificationSettings) {
    const QString space = google.addSpace({}).value("name").toString();
    const QString readState = "/v1/users/me/" + space + "/spaceReadState";
    // A space that was never marked as read answers without the field, not with an empty or zero
    // time.
    EXPECT_EQ(chat("GET", readState).string("lastReadTime"), std::nullopt);
    // The mask names the field in snake case while the body uses camel case, and the model has to
    // connect the two. The fraction .125 checks that milliseconds survive the round trip.
    chat("PATCH", readState, {{"updateMask", "last_read_time"}}, QJsonObject{{"lastReadTime", "2024-05-01T10:20:30.125Z"}});
    EXPECT_EQ(chat("GET", readState).string("lastReadTime"), QStringLiteral("2024-05-01T10:20:30.125Z"));

    // Only the mute setting is stored, so the value ALL read below is the model's default for the
    // other field.
    google.setNotificationSetting(space, QJsonObject{{"muteSetting", "MUTED"}});
    const GoogleObject setting = chat("GET", "/v1/users/me/" + space + "/spaceNotificationSetting");
    EXPECT_EQ(setting.string("notificationSetting"), QStringLiteral("ALL"));
    EXPECT_EQ(setting.string("muteSetting"), QStringLiteral("MUTED"));
}

TEST_F(FakeGoogleServerTest, PeopleProfilesDirectoryAndHosts) {
    google.addPerson(QJsonObject{{"resourceName", "people/42"},
                                 {"names", QJsonArray{QJsonObject{{"displayName", "Ada Lovelace"}}}}});
    const QString people = google.endpoints().peopleAPI;
    const Query fields{{"personFields", "names,emailAddresses,photos"}};
    // The alias "me" resolves to the fixed own ID, although no profile for it was added in this
    // test.
    EXPECT_EQ(call("GET", people, "/v1/people/me", fields).string("resourceName"),
              QStringLiteral("people/") + FakeGoogleServer::kOwnID);
    EXPECT_EQ(call("GET", people, "/v1/people/42", fields).objects("names").size(), 1);
    // Sent through the service directly because chatError() is bound to the Chat host and this
    // request goes to the People host.
    EXPECT_EQ(runTaskExpecting<ChatError>(service.request("/v1/people/43", "GET", fields, std::nullopt, people, false,
                                                          CancelToken::none())),
              ChatError::missing());
    // The path just worked on the People host, so this failure shows that the model looks at the
    // host as well as the path.
    EXPECT_EQ(runTaskExpecting<ChatError>(service.request("/v1/people/me", "GET", fields, std::nullopt,
                                                          google.endpoints().chatAPI, false, CancelToken::none())),
              ChatError::missing())
        << "a People method asked of the Chat host";

    // The query is a lower-case fragment of "Lovelace", so a match needs a search that ignores
    // case and accepts part of a name. The own profile must not appear in the result.
    const GoogleObject found = call("GET", people, "/v1/people:searchDirectoryPeople",
                                    {{"query", "lovel"}, {"readMask", "names"},
                                     {"sources", "DIRECTORY_SOURCE_TYPE_DOMAIN_PROFILE"}, {"pageSize", "20"}});
    ASSERT_EQ(found.objects("people").size(), 1);
    EXPECT_EQ(found.objects("people")[0].string("resourceName"), QStringLiteral("people/42"));
}

TEST_F(FakeGoogleServerTest, SpacesAreListedAndSetUpOnce) {
    // This person has an address but no display name, since the setup below refers to its member
    // by e-mail address.
    google.addPerson(QJsonObject{{"resourceName", "people/7"},
                                 {"emailAddresses", QJsonArray{QJsonObject{{"value", "b@example.com"}}}}});
    google.addSpace(QJsonObject{{"displayName", "Existing"}});
    const QJsonObject setup{{"space", QJsonObject{{"spaceType", "DIRECT_MESSAGE"}, {"singleUserBotDm", false}}},
                            {"memberships", QJsonArray{QJsonObject{{"member", QJsonObject{{"name", "users/b@example.com"},
                                                                                          {"type", "HUMAN"}}}}}},
                            {"requestId", "q1"}};
    const GoogleObject direct = chat("POST", "/v1/spaces:setup", {}, setup);
    EXPECT_EQ(direct.string("spaceType"), QStringLiteral("DIRECT_MESSAGE"));
    // The request lists one member, and the caller is counted as well, which gives 2.
    EXPECT_EQ(direct.object("membershipCount")->integer("joinedDirectHumanUserCount"), 2);
    // A new request id rules out that the repeat is answered as a duplicate request. The same name
    // can then only come from finding the direct message that already exists with this person.
    QJsonObject again = setup;
    again.insert("requestId", "q2");
    EXPECT_EQ(chat("POST", "/v1/spaces:setup", {}, again).string("name"), direct.string("name"))
        << "the direct message with one person exists once";

    // The one space listed is "Existing", which shows up without messages; the new direct message
    // stays hidden until it has one.
    EXPECT_EQ(chat("GET", "/v1/spaces").objects("spaces").size(), 1) << "listed only from its first message";
    google.addMessage(direct.string("name").value(), QJsonObject{{"text", "hello"}});
    // Two spaces are now visible, so a page size of 1 needs exactly two pages. The second one
    // holds the direct message and carries no further token.
    const GoogleObject first = chat("GET", "/v1/spaces", {{"pageSize", "1"}});
    EXPECT_EQ(first.objects("spaces").size(), 1);
    const GoogleObject second = chat("GET", "/v1/spaces", {{"pageSize", "1"}, {"pageToken", first.string("nextPageToken").value()}});
    EXPECT_EQ(second.objects("spaces")[0].string("name"), direct.string("name"));
    EXPECT_EQ(second.string("nextPageToken"), std::nullopt);

    // The path ends like the Chat one, but version and host differ, and the body is an empty
    // object. The link in the answer points to the Meet web host, not to the API host.
    const GoogleObject meeting = call("POST", google.endpoints().meetAPI, "/v2/spaces", {}, QJsonObject{});
    EXPECT_TRUE(meeting.string("meetingUri").value().startsWith("https://" + google.endpoints().meetWeb + "/"));
}

// Under user sign-in Google gives the people in messages and memberships by resource name and
// type only, whatever a test stored.
TEST_F(FakeGoogleServerTest, PeopleInAnswersCarryOnlyTheirNameAndType) {
    const QString space = google.addSpace({}).value("name").toString();
    // The display name and domain are extra fields that the model stores but must not give back.
    const QJsonObject bo{{"name", "users/2"}, {"displayName", "Bo"}, {"type", "HUMAN"}, {"domainId", "d"}};
    const QJsonObject expected{{"name", "users/2"}, {"type", "HUMAN"}};
    google.addMember(space, bo);
    const QString message = google.addMessage(space, QJsonObject{{"text", "hi"}, {"sender", bo}}).value("name").toString();

    // A missing object turns into an empty one, so the comparison fails with a readable difference
    // instead of dereferencing nothing.
    const auto json = [](const std::optional<GoogleObject> &object) { return object ? object->toJson() : QJsonObject(); };
    // The member list, the single message and the message list are checked separately, as each
    // answer must strip the extra fields.
    EXPECT_EQ(json(chat("GET", "/v1/" + space + "/members").objects("memberships").value(0).object("member")), expected);
    EXPECT_EQ(json(chat("GET", "/v1/" + message).object("sender")), expected);
    EXPECT_EQ(json(chat("GET", "/v1/" + space + "/messages").objects("messages").value(0).object("sender")), expected);
}

TEST_F(FakeGoogleServerTest, UploadsBecomeMediaAndAttachments) {
    const QString space = google.addSpace({}).value("name").toString();
    const QByteArray boundary = "orvane-B";
    // The body has a JSON part with the file name and a part with the bytes. The line break before
    // each boundary belongs to the delimiter and not to the content, so the stored media must be
    // exactly "%PDF-bytes".
    const QByteArray body = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
                            + R"({"filename":"plan.pdf"})" + "\r\n--" + boundary
                            + "\r\nContent-Type: application/pdf\r\n\r\n%PDF-bytes\r\n--" + boundary + "--\r\n";
    // This goes straight to the HTTP client because request() takes a JSON body, not a multipart
    // one. The authorization header that the service would add has to be set by hand.
    HttpRequest request{.method = "POST",
                        .url = GoogleChatService::makeURL("/upload/v1/" + space + "/attachments:upload",
                                                          {{"uploadType", "multipart"}}, google.endpoints().chatAPI),
                        .headers = {{"Authorization", "Bearer token"},
                                    {"Content-Type", "multipart/related; boundary=" + boundary}},
                        .body = body};
    const HttpResponse uploaded = runTask(google.client().send(request, CancelToken::none()));
    ASSERT_EQ(uploaded.status, 200);
    const GoogleObject reference = GoogleChatService::parseJSONObject(uploaded.body)->object("attachmentDataRef").value();
    const QString resourceName = reference.string("resourceName").value();
    EXPECT_EQ(google.media(resourceName), QByteArray("%PDF-bytes"));

    // The reference is passed back as it was received, with an empty text. The message only names
    // the upload, so the content name seen below must have been remembered from the upload's JSON
    // part.
    const GoogleObject sent = chat("POST", "/v1/" + space + "/messages", {},
                                   QJsonObject{{"text", ""}, {"attachment", QJsonArray{QJsonObject{
                                                                 {"attachmentDataRef", reference.toJson()}}}}});
    ASSERT_EQ(sent.objects("attachment").size(), 1);
    EXPECT_EQ(sent.objects("attachment")[0].string("contentName"), QStringLiteral("plan.pdf"));

    // Fetching with alt=media returns raw bytes instead of JSON, again through the plain client.
    // The type in the answer is the one declared in the upload's second part.
    const HttpResponse media = runTask(google.client().send(
        HttpRequest{.method = "GET",
                    .url = GoogleChatService::makeURL("/v1/media/" + resourceName, {{"alt", "media"}},
                                                      google.endpoints().chatAPI),
                    .headers = {{"Authorization", "Bearer token"}}},
        CancelToken::none()));
    EXPECT_EQ(media.status, 200);
    EXPECT_EQ(media.body, QByteArray("%PDF-bytes"));
    EXPECT_EQ(media.header("Content-Type"), QByteArray("application/pdf"));
}

TEST_F(FakeGoogleServerTest, SearchFiltersByTextSpaceAndTime) {
    const QString a = google.addSpace({}).value("name").toString();
    const QString b = google.addSpace({}).value("name").toString();
    google.addMessage(a, QJsonObject{{"text", "Quarterly plan"}, {"createTime", "2024-03-01T09:00:00Z"}});
    google.addMessage(a, QJsonObject{{"text", "plan B"}, {"createTime", "2024-03-02T09:00:00Z"}});
    google.addMessage(b, QJsonObject{{"text", "another plan"}, {"createTime", "2024-03-03T09:00:00Z"}});
    // Each condition removes something. "Quarterly plan" is from 09:00 on 1 March, before the
    // limit of 12:00; "another plan" is in the other space; only "plan B" passes text, space and
    // time.
    const GoogleObject found = call("POST", google.endpoints().chatAPI, "/v1/spaces/-/messages:search", {},
                                    QJsonObject{{"filter", "\"plan\" AND space.name = \"" + a
                                                               + "\" AND create_time >= \"2024-03-01T12:00:00Z\""},
                                                {"pageSize", 100},
                                                {"orderBy", "create_time desc"}});
    ASSERT_EQ(found.objects("results").size(), 1);
    EXPECT_EQ(found.objects("results")[0].object("message")->string("text"), QStringLiteral("plan B"));
}

TEST_F(FakeGoogleServerTest, ScriptsAndOverridesComeBeforeTheModelAndTokensAreChecked) {
    google.enqueue("GET", "/v1/spaces", FakeGoogleServer::Response::json(200, R"({"scripted":true})"));
    EXPECT_EQ(chat("GET", "/v1/spaces").boolean("scripted"), true);
    EXPECT_EQ(chat("GET", "/v1/spaces").boolean("scripted"), std::nullopt) << "the script is used once";

    // The handler decides per request: it answers when a page size is given and otherwise returns
    // nothing, which passes the request on to the model.
    google.setHandler("GET", "/v1/spaces", [](const FakeGoogleServer::RecordedRequest &request) {
        return request.queryValue("pageSize") ? std::optional(FakeGoogleServer::Response::json(200, R"({"handled":true})"))
                                              : std::nullopt;
    });
    EXPECT_EQ(chat("GET", "/v1/spaces", {{"pageSize", "5"}}).boolean("handled"), true);
    EXPECT_EQ(chat("GET", "/v1/spaces").boolean("handled"), std::nullopt);

    // From here the fixture's fixed token is no longer accepted, so even a plain listing fails.
    google.setAcceptedTokens({QStringLiteral("other")});
    EXPECT_EQ(chatError("GET", "/v1/spaces"), ChatError::authentication());
    // Two calls around the script, two around the handler and the refused one make 5. Scripted and
    // rejected requests are thus recorded too, and none was repeated.
    EXPECT_EQ(google.requests().size(), 5);
}
