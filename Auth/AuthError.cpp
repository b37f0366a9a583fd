/*
 * Maps each error case to its fixed text, which both the Qt description and the standard what()
 * return, so the two cannot differ. Hashing uses the case alone, as equality does, so equal errors
 * hash alike.
 */
#include "Auth/AuthError.h"

#include <QHashFunctions>

namespace orvane {

namespace {

const char *descriptionOf(AuthError::Case value) {
    switch (value) {
    case AuthError::configuration:
        return "A valid downloaded Google Desktop OAuth client configuration is required.";
    case AuthError::noSession:
        return "No authorized session. Sign in first.";
    case AuthError::authorization:
        return "Google authorization failed or was denied. Check tenant API controls and consent.";
    case AuthError::credentialStore:
        return "Unable to securely persist or remove the session in the keyring.";
    case AuthError::invalidArchive:
        return "Stored session is invalid. Sign in again.";
    case AuthError::busy:
        return "An authorization flow is already active.";
    case AuthError::canceled:
        return "Authorization canceled.";
    case AuthError::network:
        return "Google could not be reached to renew your session. Check your connection and try again.";
    }
    // Reached only by a value outside the enum. With no default label above, a compiler can warn
    // when a new case lacks its text.
    return "";
}

} // namespace

QString AuthError::errorDescription() const {
    return QString::fromUtf8(descriptionOf(m_case));
}

const char *AuthError::what() const noexcept {
    // The texts are string literals, so the pointer outlives the error object.
    return descriptionOf(m_case);
}

std::size_t qHash(const AuthError &error, std::size_t seed) noexcept {
    return ::qHash(static_cast<int>(error.errorCase()), seed);
}

} // namespace orvane
