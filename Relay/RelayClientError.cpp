/*
 * Gives each relay error case a fixed English text and a hash, both derived from the case alone.
 */
#include "Relay/RelayClientError.h"

#include <QHashFunctions>

namespace orvane {

// errorDescription() reads m_case, so m_case has to be initialised before m_what. The order of
// declaration in the class decides that, not the order of this list.
RelayClientError::RelayClientError(Case errorCase) : m_case(errorCase), m_what(errorDescription().toUtf8()) {}

QString RelayClientError::errorDescription() const {
    // There is no default label, so a compiler can warn when a new case lacks its text. Falling
    // out of the switch is undefined behaviour because of Q_UNREACHABLE.
    switch (m_case) {
    case Case::invalidConfiguration:
        return QStringLiteral("Configure a valid HTTPS relay origin without credentials or query parameters.");
    case Case::credentials:
        return QStringLiteral("Secure relay credentials are unavailable.");
    case Case::unavailable:
        return QStringLiteral("The metadata relay is unavailable. Reconcile Google state when reconnecting.");
    case Case::rejected:
        return QStringLiteral("Relay access was denied. Check account enrollment and administrator controls.");
    case Case::invalidResponse:
        return QStringLiteral("The relay returned an invalid metadata response.");
    case Case::ambiguousEnrollment:
        return QStringLiteral(
            "Subscription enrollment is not confirmed. Recover the existing subscription before creating another.");
    case Case::busy:
        return QStringLiteral("Relay enrollment is already in progress.");
    case Case::stopped:
        return QStringLiteral("The relay session was stopped.");
    case Case::cursorRejected:
        return QStringLiteral(
            "The relay no longer accepts this device's event position. Reconcile and enroll a new device.");
    case Case::notInvited:
        return QStringLiteral("Live updates are invite-only for this account.");
    }
    Q_UNREACHABLE();
    return {};
}

std::size_t qHash(const RelayClientError &error, std::size_t seed) noexcept {
    // The leading "::" reaches Qt's overload for int; inside this namespace the plain name would
    // find the function being defined here and hide the global ones.
    return ::qHash(static_cast<int>(error.errorCase()), seed);
}

} // namespace orvane
