#pragma once

#include "FakeWorkspaceEventsServer.h"
#include "HttpsTestServer.h"
#include "ScriptedResponses.h"
#include "TestNetwork.h"

#include "Platform/Clock.h"
#include "Platform/HttpClient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// A local stand-in for the live-update relay over real HTTPS, beside a FakeWorkspaceEventsServer
// whose subscriptions it creates and adopts. client() reaches both through one TestNetwork that
// trusts only the test authority. Each instance has a host of its own, so the device records that
// clients keep per origin never meet between tests.
//
// Every request is answered by, in this order:
//   1. a response scripted with enqueue() for its method and path;
//   2. an override set with setHandler() that returns a response;
//   3. the model, a small relay that checks what a real one must:
//      POST /challenge  the ID token names a user; a device id (lower-case UUID) and a P-256
//                       public key as a JSON Web Key; answers a fresh single-use "nonce".
//      POST /enroll     the nonce was handed to this device and not used ("invalid_challenge",
//                       "used_challenge"), the proof over the "orvane-enroll-v1" lines verifies
//                       ("invalid_proof"), the user is invited (403 "not_invited"), the access
//                       token is the same user's ("account_mismatch"); adopts a named
//                       subscription of the user (re-activating a suspended one; 404 when it is
//                       gone) or creates one; answers a session.
//      GET /events      the session token is live and the device's (401 "unauthorized"); the
//                       nonce is new for the device, the time within five minutes and the proof
//                       over the "orvane-events-v1" lines verifies (401); the user is still
//                       invited (403 "not_invited"); a cursor beyond the
//                       last event is 409 "invalid_cursor". Numbers the user's events from 1,
//                       at most the batch limit per answer with "more", and "gap" when the
//                       cursor lies below events the relay already dropped.
//      POST /logout     as /events, over the "orvane-logout-v1" lines; ends the session.
//   Errors carry {"error": code}.
// Every request is recorded. Time is the given clock's wall time. Main thread only.
class FakeRelayServer final {
public:
    using Response = HttpsTestServer::Response;
    using RecordedRequest = HttpsTestServer::RecordedRequest;
    using Handler = ScriptedResponses::Handler;

    // A Google user as both fakes know them.
    struct User {
        QString subject;
        QString idToken;
        QString accessToken;
    };

    static constexpr const char *kTopic = "projects/orvane-tests/topics/relay-events";

    FakeRelayServer(FakeWorkspaceEventsServer &workspaceEvents, const Clock &clock);
    ~FakeRelayServer();
    FakeRelayServer(const FakeRelayServer &) = delete;
    FakeRelayServer &operator=(const FakeRelayServer &) = delete;

    [[nodiscard]] QUrl origin() const;
    [[nodiscard]] HttpClient &client();
    [[nodiscard]] TestNetwork &network();
    [[nodiscard]] HttpsTestServer &server();

    // ---- Scripting ---------------------------------------------------------------------------
    void enqueue(const QByteArray &method, const QString &path, Response response);
    void setHandler(const QByteArray &method, const QString &path, Handler handler);

    // ---- Recording ---------------------------------------------------------------------------
    [[nodiscard]] QList<RecordedRequest> requests() const;
    [[nodiscard]] QList<RecordedRequest> requests(const QByteArray &method, const QString &path) const;

    // ---- Model -------------------------------------------------------------------------------
    // An invited user with tokens that both fakes accept.
    User addUser(const QString &subject);
    // An ID token of the shape Google's have (header.payload.signature), naming `subject`.
    [[nodiscard]] static QString idTokenFor(const QString &subject);
    void setInvited(const QString &subject, bool invited);
    // How long sessions last (default two hours).
    void setSessionLifetime(double seconds);
    // The most events per answer (default 100).
    void setBatchLimit(int limit);

    // Appends an event to the user's stream and returns its sequence number.
    qint64 appendEvent(const QString &subject, const QString &type, const QStringList &resourceNames);
    // Forgets the user's events up to `sequence`: a cursor below it then gets a gap.
    void dropEventsThrough(const QString &subject, qint64 sequence);

    // Sessions that have not ended or expired.
    [[nodiscard]] int liveSessionCount() const;
    // The public key (X9.63) a device gave with its last challenge.
    [[nodiscard]] std::optional<QByteArray> publicKeyOf(const QString &deviceID) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace orvane
