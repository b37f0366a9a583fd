/*
 * Stores the archive by handing each call to a single keychain item. A KeychainError is caught at
 * this boundary and replaced, so callers of the store need to handle AuthError only.
 */
#include "Auth/KeychainCredentialStore.h"

#include "Auth/AuthError.h"
#include "Chat/KeychainError.h"

namespace orvane {

KeychainCredentialStore::KeychainCredentialStore()
    : KeychainCredentialStore(KeychainItem(QString::fromLatin1(kService), QString::fromLatin1(kAccount))) {}

// Inside the parentheses the name means the parameter, which hides the member of the same name.
KeychainCredentialStore::KeychainCredentialStore(KeychainItem item) : item(std::move(item)) {}

std::optional<QByteArray> KeychainCredentialStore::load() {
    try {
        return item.read(true);
    } catch (const KeychainError &) {
        throw AuthError(AuthError::credentialStore);
    }
}

void KeychainCredentialStore::save(const QByteArray &archive) {
    try {
        item.write(archive);
    } catch (const KeychainError &) {
        throw AuthError(AuthError::credentialStore);
    }
}

void KeychainCredentialStore::remove() {
    try {
        item.remove();
    } catch (const KeychainError &) {
        throw AuthError(AuthError::credentialStore);
    }
}

} // namespace orvane
