#pragma once

#include "Auth/CredentialStore.h"
#include "Chat/KeychainItem.h"

namespace orvane {

// The session archive in one keychain item. Every keychain failure becomes
// AuthError::credentialStore; the keychain's status is not kept.
class KeychainCredentialStore final : public CredentialStore {
public:
    static constexpr const char *kService = "com.tamsel.orvane.oauth";
    static constexpr const char *kAccount = "prendal-session";

    // The item every run of the app uses.
    KeychainCredentialStore();
    explicit KeychainCredentialStore(KeychainItem item);

    [[nodiscard]] std::optional<QByteArray> load() override;
    void save(const QByteArray &archive) override;
    void remove() override;

    const KeychainItem item;
};

} // namespace orvane
