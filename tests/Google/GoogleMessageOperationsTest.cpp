/*
 * Runs GoogleChatService against a fake HTTPS server and a virtual clock to check how messages are
 * listed, fetched, edited, deleted and posted. A test either queues answers for one method and
 * path, which are served in order, or leaves the request to the fake's own store of spaces and
 * messages. It then compares the returned value or ChatError with the requests the server
 * recorded, because many rules are about what must not be sent, or not sent twice. The sending
 * tests use a derived fixture that loads the account first, since a post is refused until the
 * service knows whose it is.
 */
#include "Chat/ChatError.h"
#include "Google/GoogleChatService.h"
#include "Platform/Timestamp.h"
#include "Platform/VirtualClock.h"

#include "support/AsyncTestHelpers.h"
#include "support/FakeGoogleServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <gtest/gtest.h>

using namespace orvane;
using Response = HttpsTestServer::Response;

namespace {

const Timestamp kStart = Timestamp::fromSecondsSince1970(1'714'557'600); // 2024-05-01T10:00:00Z
const QString kList = QStringLiteral("/v1/spaces/A/messages");
const ChatError kInvalidName = ChatError::invalidInput(QStringLiteral("Invalid Google resource name."));
const ChatError kRepeatedCursor = ChatError::unsupported(QStringLiteral("Google repeated a pagination cursor."));

// A message of spaces/A created `second` seconds after the start.
QJsonObject messageAt(const QString &id, int second, bool reply = false, bool deleted = false) {
    QJsonObject message{{"name", "spaces/A/messages/" + id},
                        {"createTime", rfc3339::format(kStart.addingSeconds(second))},
                        {"text", id}};
    // The optional keys are left out instead of being set to false, so an ordinary message also
    // exercises how the service reads their absence.
    if (reply)
        message.insert("threadReply", true);
    if (deleted)
        message.insert("deletionMetadata", QJsonObject{{"deletionType", "CREATOR"}});
    return message;
}

// Builds one list answer in the order given, so callers pass messages newest first, as the
// requested sort order would return them. Without `next` the token key is absent altogether, which
// marks the last page.
Response page(const QList<QJsonObject> &messages, const std::optional<QString> &next = std::nullopt) {
    QJsonObject body;
    QJsonArray array;
    for (const QJsonObject &message : messages)
        array.append(message);
    body.insert("messages", array);
    if (next)
        body.insert("nextPageToken", *next);
    return Response::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QStringList idsOf(const QList<ChatMessage> &messages) {
    QStringList ids;
    // Section 3 is what follows the third slash, so "spaces/A/messages/top" becomes "top".
    for (const ChatMessage &message : messages)
        ids.append(message.id.section(u'/', 3));
    return ids;
}

class GoogleMessageOperationsTest : public ::testing::Test {
protected:
    GoogleMessageOperationsTest() {
        // Time moves on by itself when the service waits on this clock. Retry delays and write
        // pacing therefore end without a test having to advance the clock while it is blocked in
        // runTask.
        clock.setAutoAdvance(true);
        // Two spaces exist so that tests can tell a rule that holds per conversation from one that
        // holds for the whole service.
        google.addSpace(QJsonObject{{"name", "spaces/A"}});
        google.addSpace(QJsonObject{{"name", "spaces/B"}});
    }

    Page<ChatMessage> messages(std::optional<QString> thread = std::nullopt,
                               std::optional<QString> pageToken = std::nullopt) {
        return runTask(service.messages(QStringLiteral("spaces/A"), std::move(thread), std::move(pageToken),
                                        CancelToken::none()));
    }

    // Runs the same call as messages() but expects it to throw, and hands back the error for
    // comparison. The space is a parameter here because malformed space names are among the inputs
    // tested.
    ChatError messagesError(QString space, std::optional<QString> thread, std::optional<QString> pageToken = {}) {
        return runTaskExpecting<ChatError>(
            service.messages(std::move(space), std::move(thread), std::move(pageToken), CancelToken::none()));
    }

    // Notes the monotonic time at which each request with `method` reaches the server.
    void recordArrivals(const QByteArray &method, const QString &path) {
        // Returning an empty optional lets the request go on to the fake's normal answer, so the
        // handler only observes. `method` is captured by value because the handler is called after
        // this function has returned.
        google.setHandler(method, path, [this, method](const HttpsTestServer::RecordedRequest &) {
            arrivals.append({QString::fromLatin1(method), clock.monotonicNow()});
            return std::optional<Response>();
        });
    }

    // Declaration order matters: the service is built from the server and the clock, so it comes
    // last, and it is therefore also destroyed before them.
    FakeGoogleServer google;
    VirtualClock clock{kStart};
    QList<QPair<QString, double>> arrivals;
    GoogleChatService service{[]() -> QCoro::Task<QString> { co_return QStringLiteral("token"); }, google.client(),
                              {}, google.endpoints(), clock};
};

} // namespace

// A first page holding nothing but thread replies would show an empty conversation, so the service
// keeps fetching until a top-level message turns up. Here r0 to r99 have times 1000 down to 901
// and "top" has time 5; both pages are merged and turned oldest first, giving 101 values from
// "top" to r0.
TEST_F(GoogleMessageOperationsTest, NewestPageWalksPastThreadRepliesUntilATopLevelMessage) {
    QList<QJsonObject> replies;
    for (int i = 0; i < 100; ++i)
        replies.append(messageAt(QStringLiteral("r%1").arg(i), 1000 - i, true));
    google.enqueue("GET", kList, page(replies, QStringLiteral("p2")));
    google.enqueue("GET", kList, page({messageAt("top", 5)}, QStringLiteral("p3")));

    const Page<ChatMessage> result = messages();
    ASSERT_EQ(result.values.size(), 101);
    EXPECT_EQ(result.values.first().id, "spaces/A/messages/top");
    EXPECT_EQ(result.values.last().id, "spaces/A/messages/r0");
    EXPECT_TRUE(std::is_sorted(result.values.cbegin(), result.values.cend(),
                               [](const ChatMessage &a, const ChatMessage &b) { return a.createdAt < b.createdAt; }));
    // The cursor handed back is that of the last page fetched, so loading older messages continues
    // after "top" and not after the first page.
    EXPECT_EQ(result.nextPageToken, QStringLiteral("p3"));

    const auto requests = google.requests("GET", kList);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].queryValue("pageSize"), QStringLiteral("100"));
    EXPECT_EQ(requests[0].queryValue("orderBy"), QStringLiteral("create_time desc"));
    EXPECT_EQ(requests[0].queryValue("showDeleted"), QStringLiteral("true"));
    // An empty optional means the parameter was not in the query at all, which differs from one
    // sent with an empty value.
    EXPECT_EQ(requests[0].queryValue("pageToken"), std::nullopt);
    EXPECT_EQ(requests[0].queryValue("filter"), std::nullopt);
    EXPECT_EQ(requests[1].queryValue("pageToken"), QStringLiteral("p2"));
}

// Deleted messages do not end the walk either, so only the limit stops it. Page i carries the
// cursor p(i+1), so the fifth page leaves p6 for the caller to continue from. The sixth page is
// queued to show that it is not requested.
TEST_F(GoogleMessageOperationsTest, NewestPageStopsAfterFivePages) {
    for (int i = 1; i <= 6; ++i)
        google.enqueue("GET", kList, page({messageAt(QStringLiteral("d%1").arg(i), 100 - i, false, true)},
                                          QStringLiteral("p%1").arg(i + 1)));
    const Page<ChatMessage> result = messages();
    EXPECT_EQ(idsOf(result.values), (QStringList{"d5", "d4", "d3", "d2", "d1"}));
    EXPECT_EQ(result.nextPageToken, QStringLiteral("p6"));
    EXPECT_EQ(google.requests("GET", kList).size(), 5);
}

TEST_F(GoogleMessageOperationsTest, APageTokenOrAThreadFetchesOnePage) {
    // A page of replies alone would make the newest-page call walk on. With a cursor from the
    // caller it is returned as it is, even though it holds no top-level message and names a
    // further page.
    google.enqueue("GET", kList, page({messageAt("r1", 1, true)}, QStringLiteral("p3")));
    const Page<ChatMessage> older = messages(std::nullopt, QStringLiteral("p2"));
    EXPECT_EQ(idsOf(older.values), QStringList{"r1"});
    EXPECT_EQ(older.nextPageToken, QStringLiteral("p3"));
    EXPECT_EQ(google.requests("GET", kList).at(0).queryValue("pageToken"), QStringLiteral("p2"));

    google.enqueue("GET", kList, page({messageAt("r2", 2, true)}, QStringLiteral("t2")));
    const Page<ChatMessage> thread = messages(QStringLiteral("spaces/A/threads/T_1-x"));
    EXPECT_EQ(idsOf(thread.values), QStringList{"r2"});
    EXPECT_EQ(thread.nextPageToken, QStringLiteral("t2"));
    const auto requests = google.requests("GET", kList);
    ASSERT_EQ(requests.size(), 2);
    // The thread name goes into the filter without quotes. That is why its characters are
    // restricted before the request is built, as OnlyAThreadOfTheConversationReachesTheFilter
    // checks.
    EXPECT_EQ(requests[1].queryValue("filter"), QStringLiteral("thread.name = spaces/A/threads/T_1-x"));
}

// Message "a" arrives on both pages, as can happen when the list shifts between requests, and must
// appear once. Sorting by time puts c (3) first; a and b share time 7, so their names decide,
// although the server sent b before a.
TEST_F(GoogleMessageOperationsTest, DuplicatesAreDroppedAndEqualTimesOrderByName) {
    google.enqueue("GET", kList, page({messageAt("b", 7, true), messageAt("a", 7, true)}, QStringLiteral("p2")));
    google.enqueue("GET", kList, page({messageAt("a", 7, true), messageAt("c", 3)}));
    const Page<ChatMessage> result = messages();
    EXPECT_EQ(idsOf(result.values), (QStringList{"c", "a", "b"}));
    EXPECT_EQ(result.nextPageToken, std::nullopt);
}

TEST_F(GoogleMessageOperationsTest, ARepeatedCursorFails) {
    // Even a single-page fetch fails if the answer returns the very cursor it was asked with,
    // since following it would load the same page for ever.
    google.enqueue("GET", kList, page({messageAt("r", 1, true)}, QStringLiteral("same")));
    EXPECT_EQ(messagesError("spaces/A", std::nullopt, QStringLiteral("same")), kRepeatedCursor);

    // The cursors run p2, p3, p2. The third differs from the one just used, so the service has to
    // remember all cursors of the walk and not only the latest. The count of four is one request
    // from the case above plus three here.
    google.enqueue("GET", kList, page({messageAt("r1", 9, true)}, QStringLiteral("p2")));
    google.enqueue("GET", kList, page({messageAt("r2", 8, true)}, QStringLiteral("p3")));
    google.enqueue("GET", kList, page({messageAt("r3", 7, true)}, QStringLiteral("p2")));
    EXPECT_EQ(messagesError("spaces/A", std::nullopt), kRepeatedCursor);
    EXPECT_EQ(google.requests("GET", kList).size(), 4);
}

TEST_F(GoogleMessageOperationsTest, OnlyAThreadOfTheConversationReachesTheFilter) {
    // Each name breaks one rule: a thread of another space, an added filter clause, a tab, quotes,
    // an extra path segment, an empty thread ID, parentheses, and a percent escape.
    const QString names[] = {
        QStringLiteral("spaces/B/threads/T1"),
        QStringLiteral("spaces/A/threads/T1 OR thread.name = spaces/B/threads/T2"),
        QStringLiteral("spaces/A/threads/T1\tx"),
        QStringLiteral("spaces/A/threads/\"T1\""),
        QStringLiteral("spaces/A/threads/T1/x"),
        QStringLiteral("spaces/A/threads/"),
        QStringLiteral("spaces/A/threads/T(1)"),
        QStringLiteral("spaces/A/threads/T%201"),
    };
    for (const QString &thread : names)
        EXPECT_EQ(messagesError("spaces/A", thread), kInvalidName) << thread.toStdString();
    // This thread does begin with the given space name, so a prefix check alone would accept it.
    // The space name has to be validated as well.
    EXPECT_EQ(messagesError("spaces/A OR x", QStringLiteral("spaces/A OR x/threads/T1")), kInvalidName);
    EXPECT_EQ(messagesError("users/A", std::nullopt), kInvalidName);
    EXPECT_EQ(messagesError("spaces/A/../B", std::nullopt), kInvalidName);
    // The request list is empty for every path, so each name was refused before anything was sent.
    EXPECT_TRUE(google.requests().isEmpty());
}

// Nothing is queued here, so the fake's store answers. The third message is added without a thread
// name and ends up outside the root's thread, which is why the filtered page holds two messages
// and not three.
TEST_F(GoogleMessageOperationsTest, ListsAndFetchesFromTheServer) {
    const QJsonObject root = google.addMessage("spaces/A", QJsonObject{{"text", "root <users/5>"}});
    const QString thread = root.value("thread").toObject().value("name").toString();
    google.addMessage("spaces/A", QJsonObject{{"text", "reply"}, {"thread", QJsonObject{{"name", thread}}},
                                              {"threadReply", true}});
    google.addMessage("spaces/A", QJsonObject{{"text", "elsewhere"}});

    const Page<ChatMessage> threadPage = messages(thread);
    ASSERT_EQ(threadPage.values.size(), 2);
    EXPECT_EQ(threadPage.values[0].text, "root <users/5>");
    EXPECT_EQ(threadPage.values[1].text, "reply");
    EXPECT_TRUE(threadPage.values[1].isThreadReply);
    EXPECT_EQ(threadPage.values[1].threadID, thread);

    const ChatMessage fetched =
        runTask(service.message(root.value("name").toString(), CancelToken::none()));
    EXPECT_EQ(fetched.id, root.value("name").toString());
    EXPECT_EQ(fetched.spaceID, "spaces/A");

    // A well-formed name that the server does not know yields missing. The next one is refused as
    // a name, because its "?" would start a query string once placed in a URL.
    EXPECT_EQ(runTaskExpecting<ChatError>(service.message(QStringLiteral("spaces/A/messages/none"),
                                                          CancelToken::none())),
              ChatError::missing());
    EXPECT_EQ(runTaskExpecting<ChatError>(service.message(QStringLiteral("spaces/A/messages/x?y"),
                                                          CancelToken::none())),
              kInvalidName);
}

// Listing changes nothing on the server, so a 503 may be answered by asking again, and the caller
// sees only the second answer. Edits, deletes and posts follow the opposite rule in the tests
// below.
TEST_F(GoogleMessageOperationsTest, AMessagePageIsARetriedRead) {
    google.enqueue("GET", kList, Response::json(503, "{}"));
    google.enqueue("GET", kList, page({messageAt("m", 1)}));
    EXPECT_EQ(idsOf(messages().values), QStringList{"m"});
    EXPECT_EQ(google.requests("GET", kList).size(), 2);
}

// The text is sent as typed, including the mention markup, the trailing space and the line break;
// trimming it would change what the user wrote.
TEST_F(GoogleMessageOperationsTest, EditSendsTheNewTextAndReturnsTheServersMessage) {
    const QString name = google.addMessage("spaces/A", QJsonObject{{"text", "draft"}}).value("name").toString();
    const ChatMessage edited =
        runTask(service.edit(name, QStringLiteral("final <users/9> \n"), CancelToken::none()));
    EXPECT_EQ(edited.id, name);
    EXPECT_EQ(edited.text, "final <users/9> \n");
    EXPECT_TRUE(edited.updatedAt.has_value());

    const auto request = google.requests("PATCH", "/v1/" + name).at(0);
    // The update mask is the whole query and limits the change to the text field.
    EXPECT_EQ(request.query, (QList<QPair<QString, QString>>{{"updateMask", "text"}}));
    // Raw bytes are compared, so the spelling matters: the slash is expected as \/ and the line
    // break as a backslash and an n. Other JSON spellings with the same meaning would fail here.
    EXPECT_EQ(request.body, QByteArray(R"({"text":"final <users\/9> \n"})"));
}

// Once an edit has left, a lost or unreadable answer does not tell whether it was applied. The
// service reports that as ambiguous instead of as a plain failure, and does not repeat the edit by
// itself.
TEST_F(GoogleMessageOperationsTest, AnEditWhoseAnswerShowsNoMessageIsAmbiguous) {
    const QString path = QStringLiteral("/v1/spaces/A/messages/M1");
    const Response answers[] = {
        Response::json(200, ""),
        Response::json(200, "{}"),
        Response::json(200, R"({"text": "no name"})"),
        Response::json(200, "[1]"),
        Response::json(200, "not json"),
        Response::json(503, "{}"),
        Response::dropConnection(),
    };
    for (const Response &answer : answers) {
        // One answer is queued per edit. A second attempt would fall through to the store, which
        // does not know M1 and would give missing instead of ambiguous.
        google.enqueue("PATCH", path, answer);
        EXPECT_EQ(runTaskExpecting<ChatError>(
                      service.edit(QStringLiteral("spaces/A/messages/M1"), QStringLiteral("x"), CancelToken::none())),
                  ChatError::ambiguous());
    }
    // Each edit was sent exactly once.
    EXPECT_EQ(google.requests("PATCH", path).size(), std::size(answers));
}

TEST_F(GoogleMessageOperationsTest, DeleteSendsNoBodyAndAcceptsAnEmptyAnswer) {
    const QString name = google.addMessage("spaces/A", QJsonObject{{"text", "bye"}}).value("name").toString();
    runTask(service.deleteMessage(name, CancelToken::none()));
    // The fake keeps a deleted message and marks it with deletionMetadata, so the deletion can be
    // seen in its store.
    EXPECT_TRUE(google.message(name)->contains("deletionMetadata"));
    const auto request = google.requests("DELETE", "/v1/" + name).at(0);
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_EQ(request.header("Content-Type"), std::nullopt);

    // M2 does not exist in the store; the queued answer is served first, so the test can check
    // that an empty 204 counts as success.
    google.enqueue("DELETE", "/v1/spaces/A/messages/M2", Response::json(204, ""));
    runTask(service.deleteMessage(QStringLiteral("spaces/A/messages/M2"), CancelToken::none()));

    // A 200 whose body is not JSON leaves open who answered and whether the message is gone, so
    // the result is ambiguous even though the status reports success.
    google.enqueue("DELETE", "/v1/spaces/A/messages/M3", Response::json(200, "<html>"));
    EXPECT_EQ(runTaskExpecting<ChatError>(
                  service.deleteMessage(QStringLiteral("spaces/A/messages/M3"), CancelToken::none())),
              ChatError::ambiguous());
}

// The name becomes part of the request path, so only spaces/ID/messages/ID with two plain,
// non-empty IDs may pass. Dots and percent escapes matter because URL handling can turn them into
// other paths: %2e%2e decodes to "..", and %2F to a slash that would address a reaction below M1.
TEST_F(GoogleMessageOperationsTest, EditAndDeleteTakeOnlyANameOfTheMessageShape) {
    const QString names[] = {
        QStringLiteral("spaces/A"),
        QStringLiteral("spaces/A/"),
        QStringLiteral("spaces/A/messages"),
        QStringLiteral("spaces/A/messages/"),
        QStringLiteral("spaces//messages/M1"),
        QStringLiteral("spaces/A/threads/T1"),
        QStringLiteral("spaces/A/messages/M1/reactions/R1"),
        QStringLiteral("spaces/A/messages/M1/"),
        QStringLiteral("spaces/A/messages/M 1"),
        QStringLiteral("spaces/A/messages/."),
        QStringLiteral("spaces/A/messages/%2e%2e"),
        QStringLiteral("spaces/A/messages/%2E"),
        QStringLiteral("spaces/A/messages/M1?x"),
        QStringLiteral("users/A/messages/M1"),
        QStringLiteral("spaces/A/messages/M1%2Freactions%2FR1"),
    };
    for (const QString &name : names) {
        EXPECT_EQ(runTaskExpecting<ChatError>(service.edit(name, QStringLiteral("x"), CancelToken::none())),
                  kInvalidName)
            << name.toStdString();
        EXPECT_EQ(runTaskExpecting<ChatError>(service.deleteMessage(name, CancelToken::none())), kInvalidName)
            << name.toStdString();
    }
    EXPECT_TRUE(google.requests().isEmpty());
}

// Edits and deletes in one space share a queue that lets one write leave per second. M1 leaves at
// 0 and M2, also in space A, at 1. M3 belongs to space B and leaves at 1 as well, as soon as the
// call before it is done; a queue shared by both spaces would hold it until 2.
TEST_F(GoogleMessageOperationsTest, EditAndDeleteArePacedPerConversation) {
    recordArrivals("PATCH", "/v1/spaces/A/messages/M1");
    recordArrivals("DELETE", "/v1/spaces/A/messages/M2");
    recordArrivals("DELETE", "/v1/spaces/B/messages/M3");
    const double start = clock.monotonicNow();

    // The model knows none of these messages; each write still leaves, at its paced time.
    EXPECT_EQ(runTaskExpecting<ChatError>(
                  service.edit(QStringLiteral("spaces/A/messages/M1"), QStringLiteral("x"), CancelToken::none())),
              ChatError::missing());
    EXPECT_EQ(runTaskExpecting<ChatError>(
                  service.deleteMessage(QStringLiteral("spaces/A/messages/M2"), CancelToken::none())),
              ChatError::missing());
    EXPECT_EQ(runTaskExpecting<ChatError>(
                  service.deleteMessage(QStringLiteral("spaces/B/messages/M3"), CancelToken::none())),
              ChatError::missing());
    ASSERT_EQ(arrivals.size(), 3);
    EXPECT_EQ(arrivals[0].second - start, 0.0);
    EXPECT_EQ(arrivals[1].second - start, 1.0);
    EXPECT_EQ(arrivals[2].second - start, 1.0);
}

namespace {

// A fixed ID makes the expected requestId predictable. It also means that all intents built below
// count as the same send, however much their text differs.
const QUuid kIntentID = QUuid::fromString(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));

SendIntent intentFor(const QString &account, const QString &space, std::optional<QString> thread, QString text,
                     std::optional<UploadedAttachment> uploaded = std::nullopt,
                     std::optional<QUrl> fileURL = std::nullopt) {
    return SendIntent(kIntentID, ComposeTarget{account, space, std::move(thread)}, std::move(text), std::move(fileURL),
                      std::nullopt, kStart, std::move(uploaded), SendIntent::State::posting);
}

class GoogleSendTest : public GoogleMessageOperationsTest {
protected:
    // Loads the account before each test. The service compares an intent's account with the one it
    // has fetched, and without this step each send would end in an authentication error.
    void SetUp() override { ownID = runTask(service.account(CancelToken::none())).id; }

    ChatMessage send(SendIntent intent) { return runTask(service.send(std::move(intent), CancelToken::none())); }
    ChatError sendError(SendIntent intent) {
        return runTaskExpecting<ChatError>(service.send(std::move(intent), CancelToken::none()));
    }
    // A body that is not a JSON object gives an empty object, so a malformed request shows up as a
    // failed comparison.
    QJsonObject bodyOf(const HttpsTestServer::RecordedRequest &request) const {
        return QJsonDocument::fromJson(request.body).object();
    }

    QString ownID;
};

} // namespace

TEST_F(GoogleSendTest, PostsTheTextUnchangedOnceUnderTheIntentsRequestID) {
    // The double space, the mentions and the final line break are there to catch any trimming or
    // rewriting on the way out or back.
    const QString text = QStringLiteral("Hi <users/5>, see  <users/all>\n");
    const ChatMessage posted = send(intentFor(ownID, "spaces/A", std::nullopt, text));
    EXPECT_EQ(posted.text, text);
    EXPECT_EQ(posted.spaceID, "spaces/A");
    EXPECT_EQ(posted.senderID, ownID);
    EXPECT_EQ(posted.senderName, "Test User");
    EXPECT_TRUE(posted.isOwn);
    EXPECT_EQ(posted.delivery, ChatMessage::Delivery::confirmed);

    const auto requests = google.requests("POST", kList);
    ASSERT_EQ(requests.size(), 1);
    // The request ID is the intent's UUID in lower case and without braces.
    EXPECT_EQ(requests[0].query,
              (QList<QPair<QString, QString>>{{"requestId", "6f9619ff-8b86-d011-b42d-00c04fc964ff"}}));
    EXPECT_EQ(bodyOf(requests[0]), (QJsonObject{{"text", text}}));

    // Posting the intent again finds the first post instead of making a second one.
    EXPECT_EQ(send(intentFor(ownID, "spaces/A", std::nullopt, text)).id, posted.id);
    // Both posts carry one requestId, by which the fake recognises the repeat. Two requests
    // therefore leave one stored message, and this is what lets a user retry after an ambiguous
    // result without posting twice.
    EXPECT_EQ(google.requests("POST", kList).at(1).queryValue("requestId"), requests[0].queryValue("requestId"));
    EXPECT_EQ(google.messages("spaces/A").size(), 1);
}

TEST_F(GoogleSendTest, AReplyNamesItsThread) {
    const QString thread =
        google.addMessage("spaces/A", QJsonObject{{"text", "root"}}).value("thread").toObject().value("name").toString();
    const ChatMessage reply = send(intentFor(ownID, "spaces/A", thread, "reply"));
    EXPECT_EQ(reply.threadID, thread);
    EXPECT_TRUE(reply.isThreadReply);
    const auto request = google.requests("POST", kList).at(0);
    // With this option Google rejects a reply whose thread cannot be found, where the fallback
    // option would start a new thread with it.
    EXPECT_EQ(request.queryValue("messageReplyOption"), QStringLiteral("REPLY_MESSAGE_OR_FAIL"));
    EXPECT_EQ(bodyOf(request), (QJsonObject{{"text", "reply"}, {"thread", QJsonObject{{"name", thread}}}}));

    // The thread lies in space B while the target is space A, so the intent is refused locally and
    // the count of posts stays at one.
    EXPECT_EQ(sendError(intentFor(ownID, "spaces/A", QStringLiteral("spaces/B/threads/T1"), "x")), kInvalidName);
    EXPECT_EQ(google.requests("POST", kList).size(), 1);
}

TEST_F(GoogleSendTest, AttachesTheUploadedFile) {
    // This handler returns a response itself, so the store is bypassed and the same bare message
    // answers all three posts. That keeps the test on the request bodies alone.
    google.setHandler("POST", kList, [](const HttpsTestServer::RecordedRequest &) {
        return std::optional<Response>(Response::json(200, R"({"name": "spaces/A/messages/X"})"));
    });
    send(intentFor(ownID, "spaces/A", std::nullopt, "", UploadedAttachment{"media/1", std::nullopt}));
    // An empty resource name is left out of the reference, while a token that is present but empty
    // is still sent. The optional, not the string's length, decides about the token.
    send(intentFor(ownID, "spaces/A", std::nullopt, "", UploadedAttachment{"", QStringLiteral("")}));
    // A staged file does not block the post once its upload is recorded in the intent.
    send(intentFor(ownID, "spaces/A", std::nullopt, "", UploadedAttachment{"media/2", QStringLiteral("tok")},
                   QUrl::fromLocalFile("/tmp/staged.png")));
    const auto requests = google.requests("POST", kList);
    ASSERT_EQ(requests.size(), 3);
    // If one of the levels is absent, Qt returns an empty value for it, so the lambda ends in an
    // empty object and the comparison fails without a crash.
    const auto attachmentOf = [this](const HttpsTestServer::RecordedRequest &request) {
        return bodyOf(request).value("attachment").toArray().at(0).toObject().value("attachmentDataRef").toObject();
    };
    EXPECT_EQ(attachmentOf(requests[0]), (QJsonObject{{"resourceName", "media/1"}}));
    EXPECT_EQ(attachmentOf(requests[1]), (QJsonObject{{"attachmentUploadToken", ""}}));
    EXPECT_EQ(attachmentOf(requests[2]), (QJsonObject{{"resourceName", "media/2"}, {"attachmentUploadToken", "tok"}}));

    // The file is staged but has no upload record. Posting now would drop the attachment, so the
    // send is refused and the request count stays at three.
    EXPECT_EQ(sendError(intentFor(ownID, "spaces/A", std::nullopt, "", std::nullopt,
                                  QUrl::fromLocalFile("/tmp/staged.png"))),
              ChatError::invalidInput(
                  QStringLiteral("Upload the staged attachment before posting this saved send intent.")));
    EXPECT_EQ(google.requests("POST", kList).size(), 3);
}

// A post may have been stored even when its answer is lost, a server error or unreadable, so none
// of these is retried, not even the 503 that a read would repeat. The last answer names a message
// but gives users/999 as its sender; that does not confirm the user's own post, so it is ambiguous
// too.
TEST_F(GoogleSendTest, EveryUncertainOutcomeIsAmbiguousAfterExactlyOneRequest) {
    const Response answers[] = {
        Response::dropConnection(),
        Response::json(503, "{}"),
        Response::json(500, "{}"),
        Response::json(200, "not json"),
        Response::json(200, "[]"),
        Response::json(200, ""),
        Response::json(200, R"({"text": "no name"})"),
        Response::json(200, R"({"name": "spaces/A/messages/Z", "sender": {"name": "users/999"}})"),
    };
    for (const Response &answer : answers) {
        google.enqueue("POST", kList, answer);
        EXPECT_EQ(sendError(intentFor(ownID, "spaces/A", std::nullopt, "hello")), ChatError::ambiguous());
    }
    const auto requests = google.requests("POST", kList);
    ASSERT_EQ(requests.size(), std::size(answers));
    for (const auto &request : requests)
        EXPECT_EQ(request.queryValue("requestId"), QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));

    // A post without a sender in its answer is the user's own.
    google.enqueue("POST", kList, Response::json(200, R"({"name": "spaces/A/messages/Y"})"));
    // Sender ID and name are filled in from the account loaded in SetUp, as the answer contains
    // nothing but the message name.
    const ChatMessage posted = send(intentFor(ownID, "spaces/A", std::nullopt, "hello"));
    EXPECT_EQ(posted.senderID, ownID);
    EXPECT_EQ(posted.senderName, "Test User");
    EXPECT_TRUE(posted.isOwn);
}

TEST_F(GoogleSendTest, OnlyTheVerifiedAccountPostsToAValidConversation) {
    EXPECT_EQ(sendError(intentFor("users/2", "spaces/A", std::nullopt, "x")),
              ChatError::invalidInput(QStringLiteral("This draft belongs to another Google account.")));
    EXPECT_EQ(sendError(intentFor(ownID, "spaces/A/../B", std::nullopt, "x")), kInvalidName);
    EXPECT_EQ(sendError(intentFor(ownID, "users/A", std::nullopt, "x")), kInvalidName);
    EXPECT_TRUE(google.requests("POST", kList).isEmpty());

    // This second service shares the server and the clock but has never fetched its account. The
    // right account ID in the intent is not enough; the service must have verified it itself.
    GoogleChatService signedOut{[]() -> QCoro::Task<QString> { co_return QStringLiteral("token"); }, google.client(),
                                {}, google.endpoints(), clock};
    EXPECT_EQ(runTaskExpecting<ChatError>(
                  signedOut.send(intentFor(ownID, "spaces/A", std::nullopt, "x"), CancelToken::none())),
              ChatError::authentication());
    EXPECT_TRUE(google.requests("POST", kList).isEmpty());
}

// The second post is requested at 0.3 and leaves at 1.0, so it waits 0.7. The interval runs from
// the previous write and not from the moment of the request, which would give 1.3.
TEST_F(GoogleSendTest, SendsQueueBehindOtherWritesToTheirConversation) {
    QList<double> arrivals;
    google.setHandler("POST", kList, [this, &arrivals](const HttpsTestServer::RecordedRequest &) {
        arrivals.append(clock.monotonicNow());
        return std::optional<Response>();
    });
    const double start = clock.monotonicNow();
    send(intentFor(ownID, "spaces/A", std::nullopt, "one"));
    clock.advance(0.3);
    send(intentFor(ownID, "spaces/A", std::nullopt, "two"));
    ASSERT_EQ(arrivals.size(), 2);
    EXPECT_EQ(arrivals[0] - start, 0.0);
    // Adding 0.3 and the remaining wait may leave a rounding error, so this check allows a tiny
    // difference where the first one is exact.
    EXPECT_DOUBLE_EQ(arrivals[1] - start, 1.0);
}
