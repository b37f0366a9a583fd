#pragma once

#include "HttpsTestServer.h"
#include "ScriptedResponses.h"
#include "TestNetwork.h"

#include "Google/GoogleEndpoints.h"
#include "Platform/HttpClient.h"
#include "Platform/Timestamp.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// A local stand-in for Google's Chat, People and Meet APIs over real HTTPS, for the Google client
// and everything built on it. One server answers the three API hosts of endpoints(); client()
// reaches it through a TestNetwork that trusts only the test authority.
//
// Every request is answered by, in this order:
//   1. a response scripted with enqueue() for its method and path (decoded, without the query);
//   2. an override set with setHandler() that returns a response;
//   3. the model: a small in-memory Google holding spaces, members, messages, reactions, read
//      and notification state, people, uploads and media, which enforces the bearer token, the
//      API host of each method and Google's error shape ({"error": {"code", "message",
//      "status"}}). It answers as Google does under user sign-in: senders, members and reaction
//      users carry only "name" and "type" (whatever else a test stored), names come from the
//      People API; a direct message or group made by spaces:setup is not listed until its first
//      message; a deleted message carries "deleteTime" beside "deletionMetadata".
// Every request, scripted or not, is recorded. Objects go in and come out in Google's JSON form,
// so a test can store shapes the client must cope with. Main thread only.
//
// Model routes (hosts as in endpoints()):
//   people: GET /v1/people/me, GET /v1/people/{id}, GET /v1/people:searchDirectoryPeople
//   chat:   GET /v1/spaces, POST /v1/spaces:setup, POST /v1/spaces/-/messages:search,
//           GET /v1/{space}/members, GET|POST /v1/{space}/messages, GET|PATCH|DELETE /v1/{message},
//           GET|POST /v1/{message}/reactions, DELETE /v1/{reaction},
//           GET|PATCH /v1/users/me/{space}/spaceReadState,
//           GET /v1/users/me/{space}/spaceNotificationSetting,
//           POST /upload/v1/{space}/attachments:upload, GET /v1/media/{resource}?alt=media
//   meet:   POST /v2/spaces
// Listings page with "pageSize" and "pageToken"; a token the model did not hand out is a 400.
class FakeGoogleServer final {
public:
    using Response = HttpsTestServer::Response;
    using RecordedRequest = HttpsTestServer::RecordedRequest;
    using Handler = ScriptedResponses::Handler;

    // The signed-in user the model starts with: people/ + kOwnID, "Test User".
    static constexpr const char *kOwnID = "100000000000000000001";

    FakeGoogleServer();
    ~FakeGoogleServer();
    FakeGoogleServer(const FakeGoogleServer &) = delete;
    FakeGoogleServer &operator=(const FakeGoogleServer &) = delete;

    // Test host names for the three APIs (the web hosts keep their defaults).
    [[nodiscard]] GoogleEndpoints endpoints() const;
    [[nodiscard]] HttpClient &client();
    [[nodiscard]] TestNetwork &network();
    [[nodiscard]] HttpsTestServer &server();

    // ---- Scripting ---------------------------------------------------------------------------
    void enqueue(const QByteArray &method, const QString &path, Response response);
    void setHandler(const QByteArray &method, const QString &path, Handler handler);
    // The model's own answer to `request`, with its effects: for a handler that lets a request take
    // effect and then answers otherwise (an error, a dropped connection, no answer at all).
    Response modelAnswer(const RecordedRequest &request);
    // Only these bearer tokens are accepted by the model; others get 401. Initially any token.
    void setAcceptedTokens(QStringList tokens);
    // Answers every request that has a "fields" query with a 400 naming the field mask.
    void setRejectFieldMasks(bool reject);

    // ---- Recording ---------------------------------------------------------------------------
    [[nodiscard]] QList<RecordedRequest> requests() const;
    [[nodiscard]] QList<RecordedRequest> requests(const QByteArray &method, const QString &path) const;

    // ---- Model -------------------------------------------------------------------------------
    // The model's clock: the time of new messages, edits and reads. It moves one second forward
    // at every message created, so messages keep their creation order.
    [[nodiscard]] Timestamp now() const;
    void setNow(Timestamp now);

    // The own profile (a People API person with "resourceName" "people/…"); "users/" + its id
    // is the sender of messages the client posts.
    void setMe(QJsonObject person);
    [[nodiscard]] QString ownUserName() const;
    // A person the People API knows; looked up by "resourceName".
    void addPerson(QJsonObject person);

    // Adds a space, filling "name" ("spaces/S1", …) and "spaceType" ("SPACE") when absent;
    // "membershipCount" is computed from the members unless given. Returns the stored space.
    QJsonObject addSpace(QJsonObject space);
    [[nodiscard]] std::optional<QJsonObject> space(const QString &name) const;
    // Every space, listed or not yet.
    [[nodiscard]] QList<QJsonObject> spaces() const;
    // Adds a membership whose "member" is `member` ({"name", "displayName", "type", …}).
    void addMember(const QString &spaceName, QJsonObject member);

    // Adds a message to a space, filling "name", "createTime" (now, then the clock moves on),
    // "sender" (the own user), "thread" (a new thread) and "space" when absent.
    QJsonObject addMessage(const QString &spaceName, QJsonObject message);
    [[nodiscard]] std::optional<QJsonObject> message(const QString &name) const;
    // The messages of a space in creation order, deleted ones included.
    [[nodiscard]] QList<QJsonObject> messages(const QString &spaceName) const;

    // Adds a reaction by `userName` and updates the message's "emojiReactionSummaries".
    QJsonObject addReaction(const QString &messageName, const QString &userName, const QString &emoji);
    [[nodiscard]] QList<QJsonObject> reactions(const QString &messageName) const;

    // Read state as stored ("lastReadTime" text), and notification settings of a space.
    void setLastReadTime(const QString &spaceName, const QString &lastReadTime);
    [[nodiscard]] std::optional<QString> lastReadTime(const QString &spaceName) const;
    void setNotificationSetting(const QString &spaceName, QJsonObject setting);

    // Media bytes by resource name, as the media download serves them; uploads land here too.
    void addMedia(const QString &resourceName, QByteArray bytes, QByteArray contentType);
    [[nodiscard]] std::optional<QByteArray> media(const QString &resourceName) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace orvane
