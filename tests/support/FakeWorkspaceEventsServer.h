#pragma once

#include "HttpsTestServer.h"
#include "ScriptedResponses.h"

#include "Platform/Clock.h"
#include "Relay/GoogleWorkspaceEventsEndpoint.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// A local stand-in for Google's Workspace Events API over real HTTPS, holding the subscriptions
// that the relay fake creates and adopts (one subscription model for both). It answers on the
// host of endpoint(); FakeRelayServer routes its network there.
//
// Every request is answered by, in this order:
//   1. a response scripted with enqueue() for its method and path (decoded, without the query);
//   2. an override set with setHandler() that returns a response;
//   3. the model, which knows users by their access tokens (401 for any other bearer token),
//      lets each user see only their own subscriptions (403 otherwise), treats a subscription whose
//      "expireTime" has passed as gone (404), and runs renewals and deletions as long-running
//      operations.
// Every request, scripted or not, is recorded. Time is the given clock's wall time. Main thread only.
//
// Model routes:
//   GET /v1/subscriptions ("filter" required: event_types:"T" and target_resource="R" clauses
//       joined by AND, event types may be ORed in parentheses; "pageSize", "pageToken")
//   GET|PATCH|DELETE /v1/subscriptions/{id} (PATCH: "updateMask" "ttl", body {"ttl": "Ns"})
//   GET /v1/operations/{id}
class FakeWorkspaceEventsServer final {
public:
    using Response = HttpsTestServer::Response;
    using RecordedRequest = HttpsTestServer::RecordedRequest;
    using Handler = ScriptedResponses::Handler;

    static constexpr const char *kHost = "workspaceevents.googleapis.test";
    static constexpr const char *kChatEventTypePrefix = "google.workspace.chat.";
    static constexpr double kDefaultTimeToLive = 7 * 24 * 3600;

    explicit FakeWorkspaceEventsServer(const Clock &clock);
    ~FakeWorkspaceEventsServer();
    FakeWorkspaceEventsServer(const FakeWorkspaceEventsServer &) = delete;
    FakeWorkspaceEventsServer &operator=(const FakeWorkspaceEventsServer &) = delete;

    [[nodiscard]] GoogleWorkspaceEventsEndpoint endpoint() const;
    [[nodiscard]] HttpsTestServer &server();

    // ---- Scripting ---------------------------------------------------------------------------
    void enqueue(const QByteArray &method, const QString &path, Response response);
    void setHandler(const QByteArray &method, const QString &path, Handler handler);

    // ---- Recording ---------------------------------------------------------------------------
    [[nodiscard]] QList<RecordedRequest> requests() const;
    [[nodiscard]] QList<RecordedRequest> requests(const QByteArray &method, const QString &path) const;

    // ---- Model -------------------------------------------------------------------------------
    // The access token of the user "users/" + subject.
    void addUser(const QString &accessToken, const QString &subject);
    [[nodiscard]] std::optional<QString> subjectOf(const QString &accessToken) const;

    // Stores a subscription, filling "name" ("subscriptions/…"), "state" ("ACTIVE") and
    // "expireTime" (now plus seven days) when absent. Returns the stored object.
    QJsonObject addSubscription(QJsonObject subscription);
    // A subscription of the user's Chat events as the relay makes one: the user's authority, the
    // target, the topic and metadata-only payloads.
    QJsonObject createSubscription(const QString &subject, const QString &targetResource, const QString &topic,
                                   const QStringList &eventTypes);
    // The stored object, also once it has expired.
    [[nodiscard]] std::optional<QJsonObject> subscription(const QString &name) const;
    void setState(const QString &name, const QString &state);
    // Its time runs out now; from then on it reads as gone.
    void expire(const QString &name);
    void remove(const QString &name);

    // Operations report "done" only at their reads number `reads` (0: already in the answer that
    // starts them); their effect applies then.
    void setOperationReadsUntilDone(int reads);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace orvane
