#include "Relay/KeychainRelayStore.h"

#include "Chat/KeychainError.h"
#include "Relay/RelayClientError.h"
#include "Relay/Sha256Hex.h"

namespace orvane {

KeychainRelayStore::KeychainRelayStore(const QUrl &origin, std::shared_ptr<KeychainBackend> keychain)
    : item(itemFor(origin, std::move(keychain))) {}

QUrl KeychainRelayStore::origin(QUrl url) {
    url.setPath(QString());
    url.setPort(-1);
    return url;
}

KeychainItem KeychainRelayStore::itemFor(const QUrl &origin, std::shared_ptr<KeychainBackend> keychain) {
    return KeychainItem(QString::fromLatin1(kService), sha256Hex(origin.toString(QUrl::FullyEncoded)),
                        std::move(keychain));
}

std::optional<QByteArray> KeychainRelayStore::load() {
    // A keychain that cannot be read says nothing about what it holds: treating that as "no
    // record" would replace the device and strand its enrolments.
    try {
        return item.read(true);
    } catch (const KeychainError &) {
        throw RelayClientError::credentials();
    }
}

void KeychainRelayStore::save(const QByteArray &record) {
    try {
        item.write(record);
    } catch (const KeychainError &) {
        throw RelayClientError::credentials();
    }
}

void KeychainRelayStore::remove() {
    try {
        item.remove();
    } catch (const KeychainError &) {
        throw RelayClientError::credentials();
    }
}

} // namespace orvane
