#pragma once

#include "Platform/KeychainBackend.h"

#include <memory>

namespace orvane {

// Keychain entries in the desktop's Secret Service (gnome-keyring, KWallet, KeePassXC, ...).
// Entries carry the attributes "service" and "account" under this application's schema, are
// created in the default collection with the label "<service> (<account>)", and hold their
// bytes as an "application/octet-stream" secret. There is no fallback store: when no Secret
// Service answers, every operation fails with KeychainStatus::notAvailable. All instances of
// the process take turns, so an add cannot race another add of this process.
class SecretServiceKeychain final : public KeychainBackend {
public:
    // Connects lazily: constructing touches no bus.
    SecretServiceKeychain() = default;

    // The process-wide instance that keychain items use unless given another backend.
    [[nodiscard]] static std::shared_ptr<SecretServiceKeychain> shared();

    [[nodiscard]] KeychainCopyResult copy(const QString &service, const QString &account,
                                          bool allowingInteraction) override;
    [[nodiscard]] std::int32_t add(const QString &service, const QString &account,
                                   const QByteArray &data) override;
    [[nodiscard]] std::int32_t update(const QString &service, const QString &account,
                                      const QByteArray &data) override;
    [[nodiscard]] std::int32_t remove(const QString &service, const QString &account) override;
};

} // namespace orvane
