#pragma once

#include "Chat/ChatError.h"
#include "Platform/CancelToken.h"
#include "Platform/Clock.h"
#include "Relay/GoogleWorkspaceEventsEndpoint.h"
#include "Relay/RelayBatch.h"
#include "Relay/RelayClientError.h"
#include "Relay/RelayDevice.h"
#include "Relay/RelayLocalStore.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace orvane {

class HttpClient;
class KeychainBackend;

// The signed-in user's Google tokens, in the order the relay client asks for them.
struct RelayTokens {
    QString idToken;
    QString accessToken;
};

// Hands the client fresh tokens whenever it needs them; its errors reach the client's callers.
using RelayTokenProvider = std::function<QCoro::Task<RelayTokens>(CancelToken)>;

// What an HTTP failure of the relay or the Workspace Events API becomes.
using RelayFailure = std::variant<RelayClientError, ChatError>;
[[noreturn]] void throwFailure(const RelayFailure &failure);

// The app's one way to the live-update relay and to the user's Google Workspace Events
// subscription. It owns the device record (identifier and P-256 key) of its relay origin, enrols
// the signed-in account, polls signed event batches, keeps the subscription alive and logs out.
//
// Made for one signed-in session; a logout stops it for good. Every request is sent once: retries,
// pacing and back-off are the caller's. Operations remember `generation` when they start and fail
// with `stopped` when a logout came in between. Cancelling an operation's token ends its request
// with `stopped`.
//
// Main thread only. Held by shared_ptr: a running operation keeps its client alive, so the owner
// may drop it at any time.
class RelayClient final : public std::enable_shared_from_this<RelayClient> {
public:
    // An HTTP reply whose status is outside 200 to 299; never leaves the client.
    struct HTTPFailure : std::exception {
        int status = 0;
        // The relay's "error" code; never read for Workspace Events replies.
        std::optional<QString> code;

        HTTPFailure(int status, std::optional<QString> code) : status(status), code(std::move(code)) {}
        [[nodiscard]] const char *what() const noexcept override { return "relay HTTP failure"; }
    };

    using Query = QMap<QString, QString>;
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // The Workspace Events target naming every Chat space of the user.
    [[nodiscard]] static QString allSpacesTarget();
    // Refusals of an enrolment, as opposed to answers that leave its outcome open.
    [[nodiscard]] static const QSet<QString> &enrollErrorCodes();

    // Checks the origin (https, a host, no credentials, query, fragment, port other than 443 or
    // path), the topic and the target, then loads the origin's device record from `store` (by
    // default the keychain entry of the origin) or makes and saves a new one. Throws
    // RelayClientError::invalidConfiguration before touching anything, credentials for a record
    // or key that cannot be used, or the store's error. `session` must outlive the client; without
    // one the client has its own.
    [[nodiscard]] static std::shared_ptr<RelayClient> create(
        const QUrl &baseURL, std::optional<QString> expectedTopic, QString expectedTarget,
        RelayTokenProvider tokenProvider, std::shared_ptr<RelayLocalStore> store = {},
        HttpClient *session = nullptr, GoogleWorkspaceEventsEndpoint workspaceEvents = {},
        Clock &clock = Clock::system());
    ~RelayClient();
    RelayClient(const RelayClient &) = delete;
    RelayClient &operator=(const RelayClient &) = delete;

    // Deletes the keychain record of an origin without a client; a missing one counts as deleted.
    // Throws RelayClientError::credentials.
    static void forgetDevice(const QUrl &baseURL,
                             const std::shared_ptr<KeychainBackend> &keychain = defaultKeychain());

    [[nodiscard]] QString deviceID() const { return m_device.id; }
    [[nodiscard]] const RelayDevice &device() const { return m_device; }
    [[nodiscard]] const QUrl &baseURL() const { return m_baseURL; }
    [[nodiscard]] const std::optional<QString> &expectedTopic() const { return m_expectedTopic; }
    [[nodiscard]] const QString &expectedTarget() const { return m_expectedTarget; }
    [[nodiscard]] qint64 generation() const { return m_generation; }
    [[nodiscard]] bool isEnrolling() const { return m_enrolling; }
    [[nodiscard]] bool isStopped() const { return m_stopped; }
    [[nodiscard]] const std::optional<QString> &currentSubject() const { return m_currentSubject; }

    // Writes the device record through the store.
    void persistDevice();

    // ---- Requests ----------------------------------------------------------------------------
    // A relay URL, or with `workspaceEvents` one of the Workspace Events API; the query sorted by
    // name. Throws RelayClientError::invalidResponse for a path that does not begin with "/".
    [[nodiscard]] QUrl makeURL(const QString &path, const Query &query, bool workspaceEvents) const;
    // One request with a bearer token and a 20-second silence timeout; the body of a 2xx reply.
    // Throws HTTPFailure, RelayClientError::unavailable or stopped.
    [[nodiscard]] QCoro::Task<QByteArray> requestJSON(QString path, QString token, QByteArray method,
                                                      std::optional<QJsonObject> body, Query query,
                                                      Headers headers, bool workspaceEvents, CancelToken cancel);
    // The same, read as a JSON object (an empty body is an empty one); an HTTP failure is mapped.
    [[nodiscard]] QCoro::Task<QJsonObject> requestObject(QString path, QString token, QByteArray method,
                                                         std::optional<QJsonObject> body, Query query,
                                                         Headers headers, bool workspaceEvents, CancelToken cancel);
    [[nodiscard]] static RelayFailure mapFailure(int status, const std::optional<QString> &code);
    // The device's signature over the text: raw r‖s in unpadded Base64url, 86 characters.
    [[nodiscard]] QString signProof(const QString &text) const;
    // The "sub" claim of an ID token; its signature is not checked. Throws credentials.
    [[nodiscard]] static QString subject(const QString &idToken);

    // ---- Subscriptions -----------------------------------------------------------------------
    // The subscription belongs to the user, has the expected target and no service account;
    // throws RelayClientError::rejected otherwise.
    void validateSubscription(const QJsonObject &subscription, const QString &subject) const;
    // The name of the one usable subscription of the user, or nothing. Never picks one of several.
    [[nodiscard]] QCoro::Task<std::optional<QString>> findSubscription(QString subject, QString accessToken,
                                                                       CancelToken cancel);
    // Deletes the user's subscription and proves it gone; a subscription already gone is no
    // error. Ignores `stopped`, so it runs to its end during a logout.
    [[nodiscard]] QCoro::Task<void> deleteSubscription(QString name, QString accessToken, QString subject,
                                                       CancelToken cancel);
    [[nodiscard]] QCoro::Task<void> confirmSubscriptionUnlisted(QString name, QJsonObject subscription,
                                                                QString accessToken, QString subject,
                                                                CancelToken cancel);

    // ---- Session -----------------------------------------------------------------------------
    // Enrols the device for the signed-in account, adopting `subscriptionName` or an existing
    // subscription of the user, else letting the relay create one.
    [[nodiscard]] QCoro::Task<void> ensureEnrollment(std::optional<QString> subscriptionName, CancelToken cancel);
    // The next batch after `cursor`, checked so that it is safe to apply and its cursor to save.
    [[nodiscard]] QCoro::Task<RelayBatch> poll(qint64 cursor, CancelToken cancel);
    // Keeps the enrolment and the subscription alive before a poll; true when the subscription
    // had been suspended or had vanished, so events may have been missed.
    [[nodiscard]] QCoro::Task<bool> prepare(bool revalidate, CancelToken cancel);
    // Ends the device's session with the relay, optionally deletes the subscription, then wipes
    // the key and enrolments and removes the record, whatever happened before. Throws the store's
    // error, else RelayClientError::unavailable when a step did not succeed.
    [[nodiscard]] QCoro::Task<void> logout(bool deleteSubscription, CancelToken cancel);

    // Decoding and checks of one poll's answer; throws RelayClientError::invalidResponse.
    [[nodiscard]] static RelayBatch checkedBatch(const QByteArray &body, qint64 cursor);

private:
    // A transport failure before any byte of a request could leave: no connection, no TLS session.
    struct UnsentRequest : std::exception {
        [[nodiscard]] const char *what() const noexcept override { return "relay request never sent"; }
    };

    RelayClient(QUrl baseURL, std::optional<QString> expectedTopic, QString expectedTarget,
                RelayTokenProvider tokenProvider, std::shared_ptr<RelayLocalStore> store, HttpClient *session,
                GoogleWorkspaceEventsEndpoint workspaceEvents, Clock &clock);

    [[nodiscard]] static std::shared_ptr<KeychainBackend> defaultKeychain();

    // requestJSON, also telling a request that certainly never left (UnsentRequest) from one
    // that may have reached the server.
    [[nodiscard]] QCoro::Task<QByteArray> send(QString path, QString token, QByteArray method,
                                               std::optional<QJsonObject> body, Query query, Headers headers,
                                               bool workspaceEvents, bool reportUnsent, CancelToken cancel);
    [[nodiscard]] static QJsonObject objectOf(const QByteArray &body);
    // "X-Request-Nonce", "X-Request-Time" and "X-Device-Proof" over `lines` followed by the
    // nonce and the time.
    [[nodiscard]] Headers signedHeaders(QStringList lines) const;
    [[nodiscard]] Timestamp now() const;
    [[nodiscard]] QCoro::Task<void> enroll(std::optional<QString> subscriptionName, qint64 startGeneration,
                                           CancelToken cancel);

    const std::optional<QString> m_expectedTopic;
    const QString m_expectedTarget;
    const QUrl m_baseURL;
    const RelayTokenProvider m_tokenProvider;
    const std::shared_ptr<RelayLocalStore> m_store;
    const std::unique_ptr<HttpClient> m_ownSession;
    HttpClient &m_session;
    const GoogleWorkspaceEventsEndpoint m_workspaceEvents;
    Clock &m_clock;
    RelayDevice m_device;
    qint64 m_generation = 0;
    bool m_enrolling = false;
    bool m_stopped = false;
    std::optional<QString> m_currentSubject;
};

} // namespace orvane
