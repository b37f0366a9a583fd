// The end of a device's life with the relay: the signed logout, the subscription's deletion and
// the wipe of the device record.

#include "Relay/RelayClient.h"

#include "Relay/Sha256Hex.h"

namespace orvane {

QCoro::Task<void> RelayClient::logout(bool deleteSubscription, CancelToken cancel) {
    const auto self = shared_from_this();
    ++m_generation;
    m_stopped = true;

    std::optional<RelayTokens> tokens;
    try {
        tokens = co_await m_tokenProvider(cancel);
    } catch (...) {
        // Without tokens the relay logout can still run; the deletion cannot.
    }
    std::optional<QString> subject;
    if (tokens) {
        try {
            subject = RelayClient::subject(tokens->idToken);
        } catch (const RelayClientError &) {
        }
    }
    if (!subject)
        subject = m_currentSubject;
    if (!subject && m_device.accounts.size() == 1)
        subject = m_device.accounts.firstKey();
    const std::optional<RelayEnrollment> enrollment =
        subject && m_device.accounts.contains(*subject) ? std::optional(m_device.accounts.value(*subject)) : std::nullopt;

    bool failed = false;
    if (enrollment && enrollment->token) {
        const QString sessionToken = *enrollment->token;
        std::optional<Headers> headers;
        try {
            const QStringList proofLines{QStringLiteral("orvane-logout-v1"), sha256Hex(sessionToken), m_device.id};
            headers = signedHeaders(proofLines);
        } catch (...) {
            failed = true;
        }
        if (headers) {
            try {
                // Braced lists stay in named variables in coroutines: GCC 12 miscompiles them as temporaries.
                const QJsonObject body{{QStringLiteral("deviceID"), m_device.id}};
                static_cast<void>(co_await requestObject(QStringLiteral("/logout"), sessionToken,
                                                         QByteArrayLiteral("POST"), body, {}, *headers, false, cancel));
            } catch (...) {
                failed = true;
            }
        }
    }
    if (deleteSubscription && enrollment && enrollment->subscription) {
        if (!tokens) {
            failed = true;
        } else {
            try {
                co_await this->deleteSubscription(*enrollment->subscription, tokens->accessToken, *subject, cancel);
            } catch (...) {
                failed = true;
            }
        }
    }

    // Every account goes, not only this one: the key they shared is gone with them.
    m_device.accounts.clear();
    m_device.privateKey.fill('\0');
    m_device.privateKey.clear();
    m_store->remove();
    if (failed)
        throw RelayClientError::unavailable();
}

} // namespace orvane
