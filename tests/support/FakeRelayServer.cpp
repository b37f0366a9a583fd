/*
 * Runs an in-memory relay over HTTPS that hands workspace events to enrolled devices. A device
 * first posts its public key to get a nonce, then enrolls by signing that nonce together with
 * digests of its tokens, and receives a session token. With that token and a fresh signature on
 * each request it polls its subject's event stream by cursor, and finally logs out. Tests feed the
 * streams directly, while subscriptions and access tokens are looked up in the workspace events
 * server passed in. Scripted responses come before all of this.
 */
#include "FakeRelayServer.h"

#include "P256Verifier.h"

#include "Platform/Crypto.h"
#include "Platform/Uuid.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <variant>

namespace orvane {

namespace {

using Response = FakeRelayServer::Response;
using RecordedRequest = FakeRelayServer::RecordedRequest;

QString text(const char *literal) { return QString::fromUtf8(literal); }

Response refusal(int status, const char *code) { return Response::json(status, QJsonObject{{"error", text(code)}}); }

// 43 characters of the Base64url alphabet: 32 random bytes.
QString randomToken() { return crypto::base64Url(crypto::randomBytes(32)); }

// Nonces are compared as text, so accepting a single spelling keeps one UUID from counting as two.
bool isLowerUuid(const QString &text) { return isUuid(text) && text == text.toLower(); }

QString sha256Hex(const QString &text) { return crypto::sha256Hex(text.toUtf8()); }

// Checks a signature over the lines joined by single newlines, with none added at the end. A
// 64-byte signature takes 86 Base64url characters without padding (512 bits at 6 per character,
// rounded up). The anchors also reject a trailing newline, and anything of another shape fails
// before it is decoded.
bool verifies(const QByteArray &publicKey, const QStringList &lines, const QString &proof) {
    static const QRegularExpression shape(QStringLiteral("\\A[A-Za-z0-9_-]{86}\\z"));
    if (!shape.match(proof).hasMatch())
        return false;
    const QByteArray signature = QByteArray::fromBase64(proof.toLatin1(), QByteArray::Base64UrlEncoding);
    return verifyP256Signature(publicKey, lines.join(u'\n').toUtf8(), signature);
}

} // namespace

// Member order matters: the host name must exist before the server that is built from it, and the
// network before the client that points to it. The workspace events server and the clock are held
// by reference, so they must outlive this object.
struct FakeRelayServer::State {
    // Kept under its nonce and bound to one device, subject and key. Used challenges stay stored,
    // so a second use gets 409 while an unknown nonce gets 400.
    struct Challenge {
        QString deviceID;
        QString subject;
        QByteArray publicKey;
        bool used = false;
    };
    // Holds its own copy of the key, so a later challenge with a new key for the same device does
    // not affect a running session.
    struct Session {
        QString deviceID;
        QString subject;
        QByteArray publicKey;
        Timestamp expiresAt;
        bool ended = false;
    };
    // Events lie in rising sequence order. droppedThrough is the highest sequence discarded so
    // far, which tells a client with an older cursor that it missed something.
    struct Stream {
        QList<QJsonObject> events;
        qint64 lastSequence = 0;
        qint64 droppedThrough = 0;
    };

    State(FakeWorkspaceEventsServer &workspaceEvents, const Clock &clock)
        : workspaceEvents(workspaceEvents), clock(clock) {}

    FakeWorkspaceEventsServer &workspaceEvents;
    const Clock &clock;
    const QString host = text("relay-") + newUuidString().left(8).toLower() + text(".orvane.test");
    HttpsTestServer server{{host}};
    TestNetwork network;
    HttpClient client{&network};

    ScriptedResponses scripts;

    QSet<QString> invited;
    QHash<QString, Challenge> challenges;
    // The key each device sent with its latest accepted challenge request, whether or not it
    // enrolled afterwards.
    QHash<QString, QByteArray> devicePublicKeys;
    QHash<QString, Session> sessions;
    // By device ID; only nonces of requests whose proof passed are entered.
    QHash<QString, QSet<QString>> usedRequestNonces;
    QHash<QString, Stream> streams;
    QHash<QString, QString> subscriptionsBySubject;
    double sessionLifetime = 2 * 3600;
    int batchLimit = 100;

    Timestamp now() const { return clock.wallNow(); }

    Response answer(const RecordedRequest &request) {
        // A scripted answer returns before the model runs, so a scripted enrollment, for example,
        // opens no session here.
        if (std::optional<Response> scripted = scripts.take(request))
            return std::move(*scripted);
        if (request.method == "POST" && request.path == QLatin1String("/challenge"))
            return challenge(request);
        if (request.method == "POST" && request.path == QLatin1String("/enroll"))
            return enroll(request);
        if (request.method == "GET" && request.path == QLatin1String("/events"))
            return events(request);
        if (request.method == "POST" && request.path == QLatin1String("/logout"))
            return logout(request);
        return refusal(404, "not_found");
    }

    // The subject of an ID token made by idTokenFor().
    static std::optional<QString> subjectOf(const QString &idToken) {
        const QStringList pieces = idToken.split(u'.');
        if (pieces.size() != 3)
            return std::nullopt;
        // Undecodable claims give an empty object and so no subject, which ends as a 401. The
        // signature part is not examined; idTokenFor() fills it with random bytes.
        const QJsonObject claims =
            QJsonDocument::fromJson(QByteArray::fromBase64(pieces[1].toLatin1(), QByteArray::Base64UrlEncoding)).object();
        const QString subject = claims.value("sub").toString();
        return subject.isEmpty() ? std::nullopt : std::optional(subject);
    }

    // A request with a user's ID token as bearer token and a JSON body.
    struct Identified {
        QString idToken;
        QString subject;
        QJsonObject body;
    };

    // The token is checked before the body, so a request with neither a usable token nor valid
    // JSON gets 401, not 400.
    static std::variant<Identified, Response> identified(const RecordedRequest &request) {
        const QString idToken = request.bearerToken().value_or(QString());
        const auto subject = subjectOf(idToken);
        if (!subject)
            return refusal(401, "invalid_identity");
        const auto body = request.jsonBody();
        if (!body)
            return refusal(400, "invalid_json");
        return Identified{idToken, *subject, *body};
    }

    Response challenge(const RecordedRequest &request) {
        const auto checked = identified(request);
        if (const Response *refused = std::get_if<Response>(&checked))
            return *refused;
        const auto &[idToken, subject, body] = std::get<Identified>(checked);
        const QString deviceID = body.value("deviceID").toString();
        const auto publicKey = p256PointOfJwk(body.value("publicKey").toObject());
        if (!isLowerUuid(deviceID) || !publicKey)
            return refusal(400, "invalid_request");
        const QString nonce = randomToken();
        challenges.insert(nonce, Challenge{deviceID, subject, *publicKey, false});
        devicePublicKeys.insert(deviceID, *publicKey);
        return Response::json(200, QJsonObject{{"nonce", nonce}});
    }

    Response enroll(const RecordedRequest &request) {
        const auto checked = identified(request);
        if (const Response *refused = std::get_if<Response>(&checked))
            return *refused;
        const auto &[idToken, subject, body] = std::get<Identified>(checked);
        const QString deviceID = body.value("deviceID").toString();
        const QString nonce = body.value("nonce").toString();
        const QString accessToken = body.value("accessToken").toString();
        const QJsonValue namedValue = body.value("subscriptionName");
        const QString named = namedValue.toString();
        // The nonce counts only for the device and subject that asked for it; a mismatch is
        // answered like an unknown nonce.
        const auto challenge = challenges.find(nonce);
        if (challenge == challenges.end() || challenge->deviceID != deviceID || challenge->subject != subject)
            return refusal(400, "invalid_challenge");
        if (challenge->used)
            return refusal(409, "used_challenge");
        // Marked before the proof is checked, so any later refusal also spends the challenge, and
        // the client must ask for a new nonce before it tries again.
        challenge->used = true;
        // The order is part of the signed text. Without a subscription name the last line is
        // empty, so the text then ends in a newline.
        const QStringList lines{text("orvane-enroll-v1"), nonce, deviceID, sha256Hex(idToken), sha256Hex(accessToken),
                                named};
        if (!verifies(challenge->publicKey, lines, body.value("proof").toString()))
            return refusal(401, "invalid_proof");
        if (!invited.contains(subject))
            return refusal(403, "not_invited");
        // The access token must belong to the same user as the ID token.
        if (workspaceEvents.subjectOf(accessToken) != subject)
            return refusal(403, "account_mismatch");

        QJsonObject subscription;
        // A name sent by the client resumes that subscription; without one a new subscription is
        // created.
        if (namedValue.isString()) {
            const auto stored = workspaceEvents.subscription(named);
            const auto expiry = stored ? rfc3339::parse(stored->value("expireTime").toString()) : std::nullopt;
            // A missing or unreadable expiry counts as not found, and so does one that falls
            // exactly on the present moment.
            if (!stored || !expiry || *expiry <= now())
                return refusal(404, "subscription_not_found");
            if (stored->value("userAuthority").toString() != text("users/") + subject)
                return refusal(403, "account_mismatch");
            if (stored->value("state").toString() == QLatin1String("SUSPENDED"))
                workspaceEvents.setState(named, text("ACTIVE"));
            // Read again because setState() may just have changed it.
            subscription = *workspaceEvents.subscription(named);
        } else {
            subscription = workspaceEvents.createSubscription(
                subject, text("//chat.googleapis.com/spaces/-"), text(kTopic),
                {text("google.workspace.chat.message.v1.created"), text("google.workspace.chat.message.v1.updated"),
                 text("google.workspace.chat.message.v1.deleted"), text("google.workspace.chat.membership.v1.created"),
                 text("google.workspace.chat.membership.v1.deleted"), text("google.workspace.chat.space.v1.updated")});
        }

        // appendEvent() stamps later events with this name; a new enrollment of the same subject
        // replaces it.
        subscriptionsBySubject.insert(subject, subscription.value("name").toString());
        const QString sessionToken = randomToken();
        // Fixed at enrollment and not extended by use: with the default lifetime, a session opened
        // at 12:00 ends at 14:00.
        const Timestamp expiresAt = now().addingSeconds(sessionLifetime);
        sessions.insert(sessionToken, Session{deviceID, subject, challenge->publicKey, expiresAt, false});
        return Response::json(200, QJsonObject{{"sessionToken", sessionToken},
                                     {"expiresAt", rfc3339::format(expiresAt, 3)},
                                     {"subscriptionName", subscription.value("name")},
                                     {"subscriptionExpiresAt", subscription.value("expireTime")}});
    }

    // The session of a signed request, or a refusal. The proof covers the lines `kind`, the
    // session token's digest, the device, `more`, the nonce and the time.
    std::variant<Session *, Response> signedSession(const RecordedRequest &request, const char *kind,
                                                    const QString &deviceID, const QStringList &more = {}) {
        const QString token = request.bearerToken().value_or(QString());
        const auto session = sessions.find(token);
        // The device ID comes from the request and must match the session's, so a token does not
        // work for another device. A session is over at the very moment it expires.
        if (session == sessions.end() || session->ended || session->expiresAt <= now() || session->deviceID != deviceID)
            return refusal(401, "unauthorized");
        const QString nonce = QString::fromLatin1(request.header("X-Request-Nonce").value_or(QByteArray()));
        const QString time = QString::fromLatin1(request.header("X-Request-Time").value_or(QByteArray()));
        bool ok = false;
        const qint64 seconds = time.toLongLong(&ok);
        // The time header holds whole seconds and may differ from the clock by 300 either way: at
        // 1000, the times 700 to 1300 pass and 1301 is stale.
        if (!isLowerUuid(nonce) || !ok || std::abs(double(seconds) - now().secondsSince1970()) > 300)
            return refusal(401, "stale_request");
        if (usedRequestNonces[deviceID].contains(nonce))
            return refusal(401, "replayed_request");
        // Nonce and time are signed as the text received, so the client must sign exactly the
        // characters it sends.
        const QStringList lines = QStringList{text(kind), sha256Hex(token), deviceID} + more + QStringList{nonce, time};
        if (!verifies(session->publicKey, lines,
                      QString::fromLatin1(request.header("X-Device-Proof").value_or(QByteArray()))))
            return refusal(401, "invalid_proof");
        // Recorded only after the proof passes, so a request refused earlier does not use up its
        // nonce.
        usedRequestNonces[deviceID].insert(nonce);
        // Points into the sessions hash, so it must be used before a session is inserted; logout()
        // changes the session through it.
        return &*session;
    }

    Response events(const RecordedRequest &request) {
        const QString deviceID = request.queryValue("deviceID").value_or(QString());
        const QString cursorText = request.queryValue("cursor").value_or(QString());
        // The cursor is signed as raw text and parsed later, so a missing one is signed as an
        // empty line and then refused with 400.
        const auto checked = signedSession(request, "orvane-events-v1", deviceID, {cursorText});
        if (const Response *refused = std::get_if<Response>(&checked))
            return *refused;
        const Session &session = *std::get<Session *>(checked);
        // Checked on every poll, so withdrawing an invitation stops delivery to sessions that are
        // already open.
        if (!invited.contains(session.subject))
            return refusal(403, "not_invited");
        bool ok = false;
        const qint64 cursor = cursorText.toLongLong(&ok);
        if (!ok || cursor < 0)
            return refusal(400, "invalid_request");
        // A subject without events gets an empty stream here, for which only cursor 0 is valid.
        const Stream &stream = streams[session.subject];
        if (cursor > stream.lastSequence)
            return refusal(409, "invalid_cursor");

        // With events 1 to 5 dropped through 3, cursor 1 reports a gap and gets 4 and 5, while
        // cursor 3 gets the same events without a gap.
        const bool gap = cursor < stream.droppedThrough;
        QJsonArray batch;
        // Starting at the dropped mark moves the client past a gap even when no events remain;
        // otherwise it would report the same gap at every poll.
        qint64 batchCursor = std::max(cursor, stream.droppedThrough);
        bool more = false;
        for (const QJsonObject &event : stream.events) {
            const qint64 sequence = event.value("sequence").toInteger();
            if (sequence <= cursor)
                continue;
            // Set only when a further event exists. With limit 2 and events 1 to 3, cursor 0 gets
            // 1 and 2, cursor 2 and more; the next poll gets 3 without more.
            if (batch.size() == batchLimit) {
                more = true;
                break;
            }
            batch.append(event);
            batchCursor = sequence;
        }
        return Response::json(200, QJsonObject{{"cursor", batchCursor}, {"gap", gap}, {"more", more}, {"events", batch}});
    }

    Response logout(const RecordedRequest &request) {
        const auto body = request.jsonBody();
        if (!body)
            return refusal(400, "invalid_json");
        // The device ID comes from the body here, not the query, so the body has to be parsed
        // before the session can be checked.
        const QString deviceID = body->value("deviceID").toString();
        const auto checked = signedSession(request, "orvane-logout-v1", deviceID);
        if (const Response *refused = std::get_if<Response>(&checked))
            return *refused;
        // The session stays stored but is refused from now on. No invitation is needed to log out.
        std::get<Session *>(checked)->ended = true;
        return Response::json(200, QJsonObject());
    }
};

FakeRelayServer::FakeRelayServer(FakeWorkspaceEventsServer &workspaceEvents, const Clock &clock)
    : m_state(std::make_unique<State>(workspaceEvents, clock)) {
    // The handlers keep this reference; it stays valid because the state lives on the heap for as
    // long as the server object.
    State &state = *m_state;
    state.network.route(state.server);
    // Lets the same client reach the workspace events server too.
    state.network.route(workspaceEvents.server());
    // The prefix sends every path of these methods to answer(), so unknown routes get the relay's
    // own 404 and scripts can use methods the model has no route for.
    for (const QByteArray method : {"GET", "POST", "PATCH", "PUT", "DELETE"}) {
        state.server.setHandler(method, QStringLiteral("/"),
                                [&state](const RecordedRequest &request) { return state.answer(request); },
                                HttpsTestServer::Match::prefix);
    }
}

// Defined here because unique_ptr needs the complete State to destroy it.
FakeRelayServer::~FakeRelayServer() = default;

QUrl FakeRelayServer::origin() const { return QUrl(text("https://") + m_state->host); }
HttpClient &FakeRelayServer::client() { return m_state->client; }
TestNetwork &FakeRelayServer::network() { return m_state->network; }
HttpsTestServer &FakeRelayServer::server() { return m_state->server; }

void FakeRelayServer::enqueue(const QByteArray &method, const QString &path, Response response) {
    m_state->scripts.enqueue(method, path, std::move(response));
}

void FakeRelayServer::setHandler(const QByteArray &method, const QString &path, Handler handler) {
    m_state->scripts.setHandler(method, path, std::move(handler));
}

QList<FakeRelayServer::RecordedRequest> FakeRelayServer::requests() const { return m_state->server.requests(); }

QList<FakeRelayServer::RecordedRequest> FakeRelayServer::requests(const QByteArray &method, const QString &path) const {
    return m_state->server.requests(method, path);
}

// Enrollment needs both steps: without the access token it ends in account_mismatch, without the
// invitation in not_invited. The random ending gives each call a token of its own, even for the
// same subject.
FakeRelayServer::User FakeRelayServer::addUser(const QString &subject) {
    const User user{subject, idTokenFor(subject), text("access-") + subject + text("-") + randomToken()};
    m_state->workspaceEvents.addUser(user.accessToken, subject);
    m_state->invited.insert(subject);
    return user;
}

// Builds the three dot-separated parts that subjectOf() splits. The random last part makes two
// tokens for one subject differ, and so their digests in the enrollment proof.
QString FakeRelayServer::idTokenFor(const QString &subject) {
    const auto part = [](const QJsonObject &object) {
        return crypto::base64Url(QJsonDocument(object).toJson(QJsonDocument::Compact));
    };
    return part(QJsonObject{{"alg", "RS256"}, {"typ", "JWT"}}) + u'.'
           + part(QJsonObject{{"iss", "https://accounts.google.com"}, {"sub", subject}}) + u'.'
           + crypto::base64Url(crypto::randomBytes(64));
}

// Sessions are left alone: while uninvited their polls get 403, and inviting the subject again
// lets them continue if they have not expired.
void FakeRelayServer::setInvited(const QString &subject, bool invited) {
    if (invited)
        m_state->invited.insert(subject);
    else
        m_state->invited.remove(subject);
}

// Applies to later enrollments only; 0 makes a session that has expired as soon as it is created.
void FakeRelayServer::setSessionLifetime(double seconds) { m_state->sessionLifetime = seconds; }
// Takes effect at the next poll. Keep it positive: at 0, waiting events are announced with more
// but none is delivered.
void FakeRelayServer::setBatchLimit(int limit) { m_state->batchLimit = limit; }

qint64 FakeRelayServer::appendEvent(const QString &subject, const QString &type, const QStringList &resourceNames) {
    State::Stream &stream = m_state->streams[subject];
    // Each subject counts on its own, starting at 1, which leaves 0 as the cursor for reading from
    // the beginning.
    const qint64 sequence = ++stream.lastSequence;
    // Whole milliseconds: 1.2345 seconds becomes 1234.
    const double receivedAt = std::floor(m_state->now().secondsSince1970() * 1000);
    // The subscription is empty if the subject has not enrolled yet. The expiry seven days on is
    // only data for the client; events leave the stream through dropEventsThrough() alone.
    stream.events.append(QJsonObject{{"sequence", sequence},
                                     {"type", type},
                                     {"resourceNames", QJsonArray::fromStringList(resourceNames)},
                                     {"subscription", m_state->subscriptionsBySubject.value(subject)},
                                     {"eventID", newUuidString().toLower()},
                                     {"timestamp", rfc3339::format(m_state->now(), 3)},
                                     {"receivedAt", receivedAt},
                                     {"expiresAt", receivedAt + 7 * 24 * 3600 * 1000.0}});
    return sequence;
}

void FakeRelayServer::dropEventsThrough(const QString &subject, qint64 sequence) {
    State::Stream &stream = m_state->streams[subject];
    // The mark never moves back, so dropping through 2 after 5 changes nothing. lastSequence stays
    // as it is, and numbering continues after the dropped events.
    stream.droppedThrough = std::max(stream.droppedThrough, sequence);
    stream.events.removeIf([&](const QJsonObject &event) { return event.value("sequence").toInteger() <= sequence; });
}

int FakeRelayServer::liveSessionCount() const {
    int count = 0;
    // Uses the same test as signedSession(), since ended and expired sessions remain in the hash.
    // Moving the clock past the expiry therefore lowers the count.
    for (const State::Session &session : std::as_const(m_state->sessions))
        count += !session.ended && session.expiresAt > m_state->now() ? 1 : 0;
    return count;
}

// Empty for a device that has had no challenge accepted.
std::optional<QByteArray> FakeRelayServer::publicKeyOf(const QString &deviceID) const {
    const auto it = m_state->devicePublicKeys.constFind(deviceID);
    return it == m_state->devicePublicKeys.constEnd() ? std::nullopt : std::optional(*it);
}

} // namespace orvane
