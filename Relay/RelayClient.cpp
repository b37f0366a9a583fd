// Set-up of the relay client: the checks of its configuration, the device record and its store.

#include "Relay/RelayClient.h"

#include "Chat/KeychainError.h"
#include "Chat/KeychainItem.h"
#include "Platform/Crypto.h"
#include "Platform/HttpClient.h"
#include "Platform/P256SigningKey.h"
#include "Platform/Uuid.h"
#include "Relay/KeychainRelayStore.h"

#include <QRegularExpression>

namespace orvane {

namespace {

// The target is a resource name, not a host the client talks to: it stays Google's in every build.
const QString kChatServiceHost = QStringLiteral("chat.googleapis.com");

bool isAcceptedOrigin(const QUrl &url) {
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()
           && url.userName().isEmpty() && url.password().isEmpty() && !url.authority().contains(u'@')
           && !url.hasQuery() && !url.hasFragment() && (url.port() == -1 || url.port() == 443)
           && (url.path().isEmpty() || url.path() == QLatin1String("/"));
}

// No topic at all is accepted. The topic's own name has 3 to 255 characters and begins with a
// letter, so "projects/p/topics/ab" fails. \A and \z tie the match to the whole text, where "$"
// would let a trailing newline through.
bool isAcceptedTopic(const std::optional<QString> &topic) {
    static const QRegularExpression pattern(
        QStringLiteral("\\Aprojects/[A-Za-z0-9_-]+/topics/[A-Za-z][A-Za-z0-9_.~+%-]{2,254}\\z"));
    return !topic || pattern.match(*topic).hasMatch();
}

// The host is escaped so that its dots match only dots. The space part allows "-", which lets
// allSpacesTarget() pass.
bool isAcceptedTarget(const QString &target) {
    static const QRegularExpression pattern(QStringLiteral("\\A//") + QRegularExpression::escape(kChatServiceHost)
                                            + QStringLiteral("/spaces/[A-Za-z0-9_-]+\\z"));
    return target.size() <= 256 && pattern.match(target).hasMatch();
}

RelayDevice loadedDevice(const QByteArray &record) {
    try {
        RelayDevice device = RelayDevice::fromJson(JsonReader::parse(record));
        // Parsed only to prove that the stored key is usable; the result is dropped. A bad key or
        // bad JSON ends in the throw below, so create() fails and leaves the record as it was
        // instead of saving a new device over it.
        static_cast<void>(crypto::P256SigningKey::fromRawRepresentation(device.privateKey));
        return device;
    } catch (const JsonError &) {
    } catch (const crypto::CryptoError &) {
    }
    throw RelayClientError::credentials();
}

RelayDevice newDevice() {
    // newUuidString() gives upper case; the device identifier is kept in lower case. The last
    // member starts out empty.
    return RelayDevice{newUuidString().toLower(), crypto::P256SigningKey::generate().rawRepresentation(), {}};
}

} // namespace

QString RelayClient::allSpacesTarget() {
    return QStringLiteral("//") + kChatServiceHost + QStringLiteral("/spaces/-");
}

const QSet<QString> &RelayClient::enrollErrorCodes() {
    static const QSet<QString> codes{
        QStringLiteral("unauthorized"),      QStringLiteral("invalid_json"),      QStringLiteral("request_too_large"),
        QStringLiteral("invalid_request"),   QStringLiteral("invalid_identity"),  QStringLiteral("not_invited"),
        QStringLiteral("invalid_challenge"), QStringLiteral("invalid_proof"),     QStringLiteral("used_challenge"),
        QStringLiteral("account_mismatch")};
    return codes;
}

// Lets the header name a default argument for forgetDevice() while it only forward-declares
// KeychainBackend.
std::shared_ptr<KeychainBackend> RelayClient::defaultKeychain() {
    return KeychainItem::defaultBackend();
}

// m_session is a reference that may bind to *m_ownSession, so m_ownSession must stay declared
// before it in the class. A session passed in is borrowed, and m_ownSession is then null.
RelayClient::RelayClient(QUrl baseURL, std::optional<QString> expectedTopic, QString expectedTarget,
                         RelayTokenProvider tokenProvider, std::shared_ptr<RelayLocalStore> store,
                         HttpClient *session, GoogleWorkspaceEventsEndpoint workspaceEvents, Clock &clock)
    : m_expectedTopic(std::move(expectedTopic)), m_expectedTarget(std::move(expectedTarget)),
      m_baseURL(std::move(baseURL)), m_tokenProvider(std::move(tokenProvider)), m_store(std::move(store)),
      m_ownSession(session ? nullptr : std::make_unique<HttpClient>()), m_session(session ? *session : *m_ownSession),
      m_workspaceEvents(std::move(workspaceEvents)), m_clock(clock) {}

// Defined here because the header only forward-declares HttpClient, and the unique_ptr member
// needs the complete type to delete it.
RelayClient::~RelayClient() = default;

std::shared_ptr<RelayClient> RelayClient::create(const QUrl &baseURL, std::optional<QString> expectedTopic,
                                                 QString expectedTarget, RelayTokenProvider tokenProvider,
                                                 std::shared_ptr<RelayLocalStore> store, HttpClient *session,
                                                 GoogleWorkspaceEventsEndpoint workspaceEvents, Clock &clock) {
    if (!isAcceptedOrigin(baseURL) || !isAcceptedTopic(expectedTopic) || !isAcceptedTarget(expectedTarget))
        throw RelayClientError::invalidConfiguration();
    const QUrl origin = KeychainRelayStore::origin(baseURL);
    if (!store)
        store = std::make_shared<KeychainRelayStore>(origin);

    RelayDevice device;
    if (const std::optional<QByteArray> record = store->load()) {
        device = loadedDevice(*record);
    } else {
        device = newDevice();
        // Saved before the client exists: if the store throws, no client runs with an identity
        // that was never stored.
        store->save(canonicalJson(device.toJson()));
    }

    // The constructor is private, which rules out std::make_shared. The client gets the reduced
    // origin, so baseURL() returns it without port or path.
    std::shared_ptr<RelayClient> client(new RelayClient(origin, std::move(expectedTopic), std::move(expectedTarget),
                                                        std::move(tokenProvider), std::move(store), session,
                                                        std::move(workspaceEvents), clock));
    client->m_device = std::move(device);
    return client;
}

void RelayClient::persistDevice() {
    m_store->save(canonicalJson(m_device.toJson()));
}

void RelayClient::forgetDevice(const QUrl &baseURL, const std::shared_ptr<KeychainBackend> &keychain) {
    if (!baseURL.isValid())
        return;
    // Reduced exactly as in create(), so that the same keychain account is derived, with or
    // without ":443" or a trailing slash.
    const QUrl origin = KeychainRelayStore::origin(baseURL);
    if (!origin.isValid())
        return;
    try {
        KeychainRelayStore::itemFor(origin, keychain).remove();
    } catch (const KeychainError &) {
        // This path uses the keychain item directly, not the store, so it has to translate the
        // error itself.
        throw RelayClientError::credentials();
    }
}

Timestamp RelayClient::now() const {
    return m_clock.wallNow();
}

} // namespace orvane
