/*
 * Drives GoogleChatService against a fake Google server and checks how it adds, removes, counts
 * and lists emoji reactions. Requests reach the server over its own client, and answers come from
 * its stored state unless a test queues a response or installs a handler for that path. The tests
 * then compare the returned values with the recorded requests, so they also see calls that should
 * not have been made. A virtual clock replaces real waiting. What the service knows about the
 * signed-in account changes the results, so some tests load the account first and others
 * deliberately do not.
 */
#include "Chat/ChatError.h"
#include "Google/GoogleChatService.h"
#include "Platform/VirtualClock.h"

#include "support/AsyncTestHelpers.h"
#include "support/FakeGoogleServer.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace orvane;
using Response = HttpsTestServer::Response;

namespace {

const Timestamp kStart = Timestamp::fromSecondsSince1970(1'714'557'600);
const ChatError kInvalidName = ChatError::invalidInput(QStringLiteral("Invalid Google resource name."));
const ChatError kRepeatedCursor = ChatError::unsupported(QStringLiteral("Google repeated a pagination cursor."));

QJsonObject reaction(const QString &name, const QString &user, const QString &emoji) {
    return QJsonObject{{"name", name}, {"user", QJsonObject{{"name", user}}}, {"emoji", QJsonObject{{"unicode", emoji}}}};
}

// A null next leaves the key out of the answer, while an empty but non-null one is still written,
// which lets a test send both forms of a last page.
Response reactionPage(const QList<QJsonObject> &reactions, const QString &next = {}) {
    QJsonArray array;
    for (const QJsonObject &r : reactions)
        array.append(r);
    QJsonObject body{{"reactions", array}};
    if (!next.isNull())
        body.insert("nextPageToken", next);
    return Response::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// Members are initialised in the order they are declared, and the service is built from the
// server's client, the server's endpoints and the clock. Those two must therefore stay above it;
// the order also makes the service go first at destruction.
class GoogleReactionsTest : public ::testing::Test {
protected:
    GoogleReactionsTest() {
        // Waits on the virtual clock then complete by moving it forward, so pacing and retry
        // delays cost no real time.
        clock.setAutoAdvance(true);
        google.addSpace(QJsonObject{{"name", "spaces/A"}});
        google.addSpace(QJsonObject{{"name", "spaces/B"}});
        // The server assigns the message name, so it is read back from the answer.
        messageName = google.addMessage("spaces/A", QJsonObject{{"text", "hello"}}).value("name").toString();
    }

    // For reactions that should succeed; tests of a failure call the service through
    // runTaskExpecting, which returns the error.
    MessageReaction react(QString emoji) {
        return runTask(service.react(messageName, std::move(emoji), CancelToken::none()));
    }

    FakeGoogleServer google;
    VirtualClock clock{kStart};
    QString messageName;
    GoogleChatService service{[]() -> QCoro::Task<QString> { co_return QStringLiteral("token"); }, google.client(),
                              {}, google.endpoints(), clock};
};

} // namespace

TEST_F(GoogleReactionsTest, ReactSendsTheEmojiAsGivenAndReturnsTheNewReaction) {
    const MessageReaction added = react(QStringLiteral(" 👍 "));
    ASSERT_EQ(google.reactions(messageName).size(), 1);
    const QString created = google.reactions(messageName).at(0).value("name").toString();
    // The text keeps its surrounding spaces: the service neither trims nor otherwise normalises
    // the emoji. The count of 1 covers just this new reaction, and the name is the one the server
    // created.
    EXPECT_EQ(added, (MessageReaction{" 👍 ", 1, created}));

    const auto request = google.requests("POST", "/v1/" + messageName + "/reactions").at(0);
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object(),
              (QJsonObject{{"emoji", QJsonObject{{"unicode", " 👍 "}}}}));
    EXPECT_TRUE(request.query.isEmpty());

    // An answer without a name still reports the reaction, with an empty name.
    google.enqueue("POST", "/v1/" + messageName + "/reactions", Response::json(200, "{}"));
    EXPECT_EQ(react(QStringLiteral("🎉")), (MessageReaction{"🎉", 1, QString()}));
}

// After a server error, an unreadable answer or a dropped connection, the client cannot tell
// whether the write took effect. Each of these becomes an ambiguous error for the caller, because
// sending again could apply the change twice.
TEST_F(GoogleReactionsTest, UncertainReactionWritesAreAmbiguousAndNeverRepeated) {
    const QString reactions = "/v1/" + messageName + "/reactions";
    google.enqueue("POST", reactions, Response::json(503, "{}"));
    google.enqueue("POST", reactions, Response::json(200, "not json"));
    google.enqueue("POST", reactions, Response::dropConnection());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(runTaskExpecting<ChatError>(service.react(messageName, QStringLiteral("👍"), CancelToken::none())),
                  ChatError::ambiguous());
    }
    // Three calls left three requests, so none was retried behind the caller's back.
    EXPECT_EQ(google.requests("POST", reactions).size(), 3);

    const QString reactionPath = "/v1/" + messageName + "/reactions/R1";
    google.enqueue("DELETE", reactionPath, Response::json(502, "{}"));
    // This body is valid JSON but an array, and a success status with anything but an object is
    // still treated as uncertain.
    google.enqueue("DELETE", reactionPath, Response::json(200, "[]"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(runTaskExpecting<ChatError>(service.removeReaction(messageName + "/reactions/R1", CancelToken::none())),
                  ChatError::ambiguous());
    }
    EXPECT_EQ(google.requests("DELETE", reactionPath).size(), 2);
}

TEST_F(GoogleReactionsTest, RemoveDeletesTheNamedReaction) {
    const QString name = react(QStringLiteral("👍")).ownReactionName.value();
    runTask(service.removeReaction(name, CancelToken::none()));
    EXPECT_TRUE(google.reactions(messageName).isEmpty());
    const auto request = google.requests("DELETE", "/v1/" + name).at(0);
    EXPECT_TRUE(request.body.isEmpty());
    // A request without a body must not announce a content type either.
    EXPECT_EQ(request.header("Content-Type"), std::nullopt);

    // The second removal finds nothing and reports a definite missing error, unlike the server
    // failures that stay ambiguous.
    EXPECT_EQ(runTaskExpecting<ChatError>(service.removeReaction(name, CancelToken::none())), ChatError::missing());
}

TEST_F(GoogleReactionsTest, ReactAndRemoveTakeOnlyNamesOfTheirShape) {
    // Adding needs exactly a space and a message id. Parents, siblings and a reaction's own name
    // are all refused, as are dot segments and ids with a blank.
    const QString messageNames[] = {
        QStringLiteral("spaces/A"),
        QStringLiteral("users/A"),
        QStringLiteral("spaces/A/messages"),
        QStringLiteral("spaces/A/messages/"),
        QStringLiteral("spaces/A/threads/T"),
        QStringLiteral("spaces/A/messages/M/reactions/R"),
        QStringLiteral("spaces/A/messages/."),
        QStringLiteral("spaces/A/messages/M 1"),
    };
    for (const QString &name : messageNames)
        EXPECT_EQ(runTaskExpecting<ChatError>(service.react(name, "👍", CancelToken::none())), kInvalidName)
            << name.toStdString();
    // Removing needs one more level, the reaction id. The row with %2E is an encoded dot and is
    // refused like the plain one, and a trailing slash or extra segment is not tolerated.
    const QString names[] = {
        messageName,
        QStringLiteral("spaces/A"),
        messageName + "/reactions",
        messageName + "/reactions/",
        messageName + "/reactions/R1/",
        messageName + "/reactions/R1/x",
        messageName + "/reactions/..",
        messageName + "/reactions/.",
        messageName + "/reactions/%2E",
        messageName + "/reactions/R 1",
        QStringLiteral("spaces/A/threads/T/reactions/R1"),
        QStringLiteral("spaces/A/messages//reactions/R1"),
        QStringLiteral("users/A/messages/M/reactions/R1"),
    };
    for (const QString &name : names)
        EXPECT_EQ(runTaskExpecting<ChatError>(service.removeReaction(name, CancelToken::none())), kInvalidName)
            << name.toStdString();
    // The names are checked before anything is sent, so not even a lookup reached the server.
    EXPECT_TRUE(google.requests().isEmpty());
}

// Writes to one space are kept a second apart, and reactions count as such writes whether they add
// or remove. The pace belongs to the space and not to the message or the method.
TEST_F(GoogleReactionsTest, ReactionWritesArePacedWithTheirConversation) {
    QList<double> arrivals;
    // Notes the arrival time and returns no response, which leaves the server to answer as it
    // normally would. M9 is not a stored message, so both removals end in an error, but their
    // arrival times are still recorded.
    const auto note = [this, &arrivals](const HttpsTestServer::RecordedRequest &) {
        arrivals.append(clock.monotonicNow());
        return std::optional<Response>();
    };
    google.setHandler("POST", "/v1/" + messageName + "/reactions", note);
    google.setHandler("DELETE", "/v1/spaces/A/messages/M9/reactions/R1", note);
    google.setHandler("DELETE", "/v1/spaces/B/messages/M9/reactions/R1", note);
    const double start = clock.monotonicNow();

    react(QStringLiteral("👍"));
    // The second write is asked for at 0.3 and has to wait 0.7 more, arriving at 1.0.
    clock.advance(0.3);
    runTaskExpecting<ChatError>(
        service.removeReaction(QStringLiteral("spaces/A/messages/M9/reactions/R1"), CancelToken::none()));
    runTaskExpecting<ChatError>(
        service.removeReaction(QStringLiteral("spaces/B/messages/M9/reactions/R1"), CancelToken::none()));
    ASSERT_EQ(arrivals.size(), 3);
    EXPECT_EQ(arrivals[0] - start, 0.0);
    EXPECT_DOUBLE_EQ(arrivals[1] - start, 1.0);
    // Space B has had no write yet, so its removal leaves at once, at the 1.0 the clock has
    // already reached. Sharing the pace with space A would have made it 2.0.
    EXPECT_DOUBLE_EQ(arrivals[2] - start, 1.0);
}

TEST_F(GoogleReactionsTest, OwnReactionsCountEveryPageAndFindTheUsersReaction) {
    const QString path = "/v1/" + messageName + "/reactions";
    const QString m = messageName + "/reactions/";
    // The three pages are served in this order, one for each request. The 🎉 appears once on each
    // page and so counts 3, with the user's reaction name taken from m7 on the last; the 👍 is on
    // the first two pages and counts 2.
    google.enqueue("GET", path, reactionPage({reaction(m + "1", "users/7", "🎉"), reaction(m + "2", "users/me", "👍"),
                                              reaction(m + "3", "users/8", "")},
                                             "p2"));
    google.enqueue("GET", path, reactionPage({reaction(m + "4", "users/8", "👍"), reaction("", "users/me", "🎉")},
                                             "p3"));
    google.enqueue("GET", path, reactionPage({reaction(m + "6", "users/9", "😀"), reaction(m + "7", "users/me", "🎉")},
                                             ""));

    const QList<MessageReaction> own = runTask(service.ownReactions(messageName, CancelToken::none()));
    // Code-point order: U+1F389, U+1F44D, U+1F600.
    const QList<MessageReaction> expected{{"🎉", 3, m + "7"}, {"👍", 2, m + "2"}, {"😀", 1, std::nullopt}};
    EXPECT_EQ(own, expected);

    const auto requests = google.requests("GET", path);
    ASSERT_EQ(requests.size(), 3);
    // The query is compared as a whole, so the first request must carry the page size and no page
    // token.
    EXPECT_EQ(requests[0].query, (QList<QPair<QString, QString>>{{"pageSize", "200"}}));
    EXPECT_EQ(requests[1].queryValue("pageToken"), QStringLiteral("p2"));
    EXPECT_EQ(requests[2].queryValue("pageToken"), QStringLiteral("p3"));
}

TEST_F(GoogleReactionsTest, OwnReactionsFromTheServerAndItsRepeatedCursors) {
    google.addReaction(messageName, QStringLiteral("users/5"), QStringLiteral("👍"));
    const MessageReaction mine = react(QStringLiteral("👍"));
    // The server lists the user's reaction under the user's resource name, not "users/me": before
    // the account is known the client cannot tell that it is the user's.
    EXPECT_EQ(google.reactions(messageName).at(1).value("name").toString(), mine.ownReactionName);
    // Both reactions are counted, yet neither is marked as the user's own, even though one was
    // added through this very service.
    EXPECT_EQ(runTask(service.ownReactions(messageName, CancelToken::none())),
              (QList<MessageReaction>{{"👍", 2, std::nullopt}}));

    const QString path = "/v1/" + messageName + "/reactions";
    // The cursors run a, b, a. The repeat is not next to its first use, so the service has to
    // remember every cursor of the walk and not just the previous one; otherwise the listing would
    // go round for ever.
    google.enqueue("GET", path, reactionPage({}, "a"));
    google.enqueue("GET", path, reactionPage({}, "b"));
    google.enqueue("GET", path, reactionPage({}, "a"));
    EXPECT_EQ(runTaskExpecting<ChatError>(service.ownReactions(messageName, CancelToken::none())), kRepeatedCursor);
    EXPECT_EQ(runTaskExpecting<ChatError>(service.ownReactions(QStringLiteral("spaces/A#x"), CancelToken::none())),
              kInvalidName);
}

namespace {

// Takes the whole user object, unlike reaction, so a test can add a type, a display name or the
// anonymous flag.
QJsonObject byUser(const QString &name, QJsonObject user, const QString &emoji = QStringLiteral("👍")) {
    return QJsonObject{{"name", name}, {"user", user}, {"emoji", QJsonObject{{"unicode", emoji}}}};
}

// Gives the ids the service asked the people endpoint about, leaving out the request for the
// user's own profile.
QStringList peopleLookedUp(const FakeGoogleServer &google) {
    QStringList ids;
    for (const auto &request : google.requests()) {
        // The prefix "/v1/people/" is 11 characters long, so mid(11) keeps just the id.
        if (request.path.startsWith(u"/v1/people/") && request.path != u"/v1/people/me")
            ids.append(request.path.mid(11));
    }
    // Sorting removes any dependence on request order. It compares text, so "12" comes before "5".
    ids.sort();
    return ids;
}

} // namespace

TEST_F(GoogleReactionsTest, ParticipantsAreListedOncePerPersonWithTheBestKnownName) {
    // Loading the account first lets the service match "users/me" to the user's real id and
    // profile.
    runTask(service.account(CancelToken::none()));
    google.addPerson(QJsonObject{{"resourceName", "people/5"},
                                 {"names", QJsonArray{QJsonObject{{"displayName", "Five Person"}}}}});
    const QString m = messageName + "/reactions/";
    // The emoji is checked again on the client, since the queued answer ignores the filter. A
    // repeated reaction name is dropped even with a different user, and a repeated user is dropped
    // even with a different reaction name; the first entry wins in both cases.
    google.enqueue("GET", "/v1/" + messageName + "/reactions", reactionPage({
        byUser(m + "1", {{"name", "users/me"}}),
        byUser(m + "2", {{"name", "users/5"}, {"type", "HUMAN"}}),
        byUser(m + "3", {{"name", "users/5"}}),                                 // the same person again
        byUser(m + "2", {{"name", "users/6"}}),                                 // the same reaction again
        byUser(m + "4", {{"name", "users/7"}, {"displayName", "Hidden"}, {"isAnonymous", true}}),
        byUser(m + "5", {{"name", "users/8"}, {"type", "BOT"}}),
        byUser(m + "6", {{"name", "users/9"}}, QStringLiteral("🎉")),           // another emoji
        byUser("spaces/A/messages/OTHER/reactions/7", {{"name", "users/10"}}), // another message
        byUser(m, {{"name", "users/11"}}),                                      // no reaction id
        byUser(m + "8", {}),                                                    // nobody
        byUser(m + "9", {{"name", "users/12"}, {"displayName", "Twelve"}}),
    }));

    const Page<ReactionParticipant> page = runTask(
        service.reactionParticipants(messageName, QStringLiteral("👍"), std::nullopt, CancelToken::none()));
    const QString own = service.ownID();
    // Entries keep the order of the answer. A looked-up name is used for users/5, while users/12
    // has no profile on the server and keeps the display name from the reaction. The anonymous
    // entry's "Hidden" is replaced, not shown.
    const QList<ReactionParticipant> expected{
        {m + "1", service.identities().value(own)},
        {m + "2", ChatMember{"users/5", "Five Person", std::nullopt, std::nullopt, QStringLiteral("HUMAN")}},
        {m + "4", ChatMember{"users/7", "Unavailable participant", std::nullopt, std::nullopt, std::nullopt}},
        {m + "5", ChatMember{"users/8", "Chat app", std::nullopt, std::nullopt, QStringLiteral("BOT")}},
        {m + "9", ChatMember{"users/12", "Twelve", std::nullopt, std::nullopt, std::nullopt}},
    };
    EXPECT_EQ(page.values, expected);
    EXPECT_EQ(page.values[0].user.name, "Test User");
    EXPECT_EQ(page.nextPageToken, std::nullopt);
    // Apps and anonymous people are not looked up; an anonymous person is not remembered.
    EXPECT_EQ(peopleLookedUp(google), (QStringList{"12", "5"}));
    EXPECT_FALSE(service.identities().contains("users/7"));
    EXPECT_EQ(service.identities().value("users/8").name, "Chat app");
}

// With no account loaded, "users/me" cannot be turned into a real id, so it is kept as the id
// under the name "You", and no profile is requested for it.
TEST_F(GoogleReactionsTest, TheUserListedAsMeIsYouBeforeAnythingElseIsKnown) {
    google.enqueue("GET", "/v1/" + messageName + "/reactions",
                   reactionPage({byUser(messageName + "/reactions/1", {{"name", "users/me"}})}));
    const Page<ReactionParticipant> page = runTask(
        service.reactionParticipants(messageName, QStringLiteral("👍"), std::nullopt, CancelToken::none()));
    ASSERT_EQ(page.values.size(), 1);
    EXPECT_EQ(page.values[0].user, (ChatMember{"users/me", "You", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_TRUE(peopleLookedUp(google).isEmpty());
}

TEST_F(GoogleReactionsTest, ParticipantsOfTheServerWithTheirFilterAndPages) {
    runTask(service.account(CancelToken::none()));
    // The two emoji differ only in their spaces, so just one participant may come back if the
    // filter carries the text exactly.
    google.addReaction(messageName, QStringLiteral("users/5"), QStringLiteral(" 👍 "));
    google.addReaction(messageName, QStringLiteral("users/6"), QStringLiteral("👍"));
    const Page<ReactionParticipant> page = runTask(
        service.reactionParticipants(messageName, QStringLiteral(" 👍 "), std::nullopt, CancelToken::none()));
    ASSERT_EQ(page.values.size(), 1);
    EXPECT_EQ(page.values[0].user.id, "users/5");

    const QString path = "/v1/" + messageName + "/reactions";
    google.enqueue("GET", path, reactionPage({}, "p2"));
    // The text is a, backslash, quote, b. In the quoted filter the backslash is doubled and the
    // quote gets a backslash of its own, giving a\\\"b; without that the quote would end the
    // string early.
    const QString tricky = QStringLiteral(R"(a\"b)");
    const Page<ReactionParticipant> next =
        runTask(service.reactionParticipants(messageName, tricky, QStringLiteral("p1"), CancelToken::none()));
    // The caller pages through participants: one call fetches one page and hands back its token,
    // whereas ownReactions walks all pages itself.
    EXPECT_EQ(next.nextPageToken, QStringLiteral("p2"));

    const auto requests = google.requests("GET", path);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].query, (QList<QPair<QString, QString>>{{"filter", "emoji.unicode = \" 👍 \""},
                                                                   {"pageSize", "25"}}));
    EXPECT_EQ(requests[1].queryValue("filter"), QStringLiteral(R"(emoji.unicode = "a\\\"b")"));
    EXPECT_EQ(requests[1].queryValue("pageToken"), QStringLiteral("p1"));

    // The answer names the page that was just asked for, and following it would fetch the same
    // page again.
    google.enqueue("GET", path, reactionPage({}, "same"));
    EXPECT_EQ(runTaskExpecting<ChatError>(service.reactionParticipants(messageName, QStringLiteral("👍"),
                                                                       QStringLiteral("same"), CancelToken::none())),
              kRepeatedCursor);
}

TEST_F(GoogleReactionsTest, OnlyTheFirstTwoHundredReactionsOfAnAnswerCount) {
    QList<QJsonObject> reactions;
    // Sends one entry over the limit. The BOT type spares the test 200 profile lookups, as apps
    // are not looked up.
    for (int i = 1; i <= 201; ++i)
        reactions.append(byUser(messageName + QStringLiteral("/reactions/%1").arg(i),
                                {{"name", QStringLiteral("users/%1").arg(i)}, {"type", "BOT"}}));
    google.enqueue("GET", "/v1/" + messageName + "/reactions", reactionPage(reactions));
    const Page<ReactionParticipant> page = runTask(
        service.reactionParticipants(messageName, QStringLiteral("👍"), std::nullopt, CancelToken::none()));
    ASSERT_EQ(page.values.size(), 200);
    // The entries that are kept are the first ones in order, so the list ends at user 200 and user
    // 201 is cut.
    EXPECT_EQ(page.values.last().user.id, "users/200");
}

// Listing checks its arguments in turn and reports which one was wrong: the resource name first,
// then whether it names a message, then the emoji.
TEST_F(GoogleReactionsTest, ParticipantsNeedAMessageAndAValidEmoji) {
    const ChatError invalidMessage = ChatError::invalidInput(QStringLiteral("Choose a valid message."));
    const ChatError invalidEmoji = ChatError::invalidInput(QStringLiteral("Choose a valid reaction emoji."));
    // A reaction's name is a well-formed resource name but not a message, so it gets past the
    // first check and fails the second. The emoji rows refuse blank text and a line break, though
    // plain spaces around an emoji are allowed elsewhere.
    const struct {
        QString name;
        QString emoji;
        ChatError error;
    } cases[] = {
        {messageName + "/reactions/R1", "👍", invalidMessage},
        {QStringLiteral("spaces/A/threads/T1"), "👍", invalidMessage},
        // Empty ids fail the resource-name check, which comes first.
        {QStringLiteral("spaces/A/messages/"), "👍", kInvalidName},
        {QStringLiteral("spaces//messages/M1"), "👍", kInvalidName},
        {QStringLiteral("spaces/A/messages/M 1"), "👍", invalidMessage},
        {QStringLiteral("spaces/A/messages/M1\u00a0"), "👍", invalidMessage},
        {QStringLiteral("spaces/A/messages/M1#x"), "👍", kInvalidName},
        {messageName, "", invalidEmoji},
        {messageName, " \t", invalidEmoji},
        {messageName, "👍\n", invalidEmoji},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(runTaskExpecting<ChatError>(
                      service.reactionParticipants(c.name, c.emoji, std::nullopt, CancelToken::none())),
                  c.error)
            << c.name.toStdString() << " " << c.emoji.toStdString();
    }
    EXPECT_TRUE(google.requests().isEmpty());
}

// The account is loaded while a listing is still waiting for its answer. The result belongs to the
// earlier state, so the call ends as cancelled instead of returning people.
TEST_F(GoogleReactionsTest, ParticipantsOfAnEarlierAccountAreDropped) {
    Gate gate;
    const QString path = "/v1/" + messageName + "/reactions";
    google.enqueue("GET", path,
                   reactionPage({byUser(messageName + "/reactions/1", {{"name", "users/5"}, {"displayName", "Bo"}})})
                       .heldAt(gate));
    auto listing = service.reactionParticipants(messageName, QStringLiteral("👍"), std::nullopt, CancelToken::none());
    // The request must have arrived before the account is loaded; otherwise the listing could
    // start under the new account and nothing would be stale.
    ASSERT_TRUE(waitUntil([&] { return google.requests("GET", path).size() == 1; }));
    runTask(service.account(CancelToken::none()));
    // Only now does the held answer go out, which guarantees that it arrives after the change of
    // account.
    gate.open();
    runTaskExpecting<CancellationError>(std::move(listing));
    // The late answer must not leave a trace either: its display name is kept out of the
    // remembered identities.
    EXPECT_FALSE(service.identities().contains("users/5"));
}
