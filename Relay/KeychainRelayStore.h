#pragma once

#include "Chat/KeychainItem.h"
#include "Relay/RelayLocalStore.h"

#include <QUrl>

#include <memory>

namespace orvane {

// The device record of one relay origin in the keychain: service "com.tamsel.orvane.relay-device",
// account the SHA-256 of the origin's text. Every failure is RelayClientError::credentials, a
// missing entry excepted, which loads as no record.
class KeychainRelayStore final : public RelayLocalStore {
public:
    static constexpr const char *kService = "com.tamsel.orvane.relay-device";

    // `origin` is already reduced to scheme and host. Touches no keychain.
    explicit KeychainRelayStore(const QUrl &origin,
                                std::shared_ptr<KeychainBackend> keychain = KeychainItem::defaultBackend());

    // Scheme and host of a relay URL alone: an explicit port 443 and a trailing slash name the
    // same origin, and so the same record.
    [[nodiscard]] static QUrl origin(QUrl url);
    // The entry of an origin's record.
    [[nodiscard]] static KeychainItem itemFor(const QUrl &origin, std::shared_ptr<KeychainBackend> keychain);

    [[nodiscard]] std::optional<QByteArray> load() override;
    void save(const QByteArray &record) override;
    void remove() override;

    const KeychainItem item;
};

} // namespace orvane
