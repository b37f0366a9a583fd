// Device preparation before a poll: enrolment when needed, and renewal, re-activation or
// replacement of the account's Workspace Events subscription.

#include "Relay/RelayClient.h"

#include "Chat/GoogleTimestamp.h"
#include "Relay/WorkspaceEventsNames.h"

namespace orvane {

namespace {

// A subscription with more than six days left is not touched; a renewal asks for seven.
constexpr double kRenewalMarginSeconds = 518400;
// Seven days of 86400 seconds. With the six-day margin above, a subscription renewed for the full
// time is left alone for about a day.
const QString kTimeToLive = QStringLiteral("604800s");
// Ten waits of half a second give an operation about five seconds, plus the time of the requests.
constexpr int kOperationPolls = 10;
constexpr double kOperationPollInterval = 0.5;

} // namespace

// Returns true when the subscription was found missing or suspended and the device was enrolled
// again. An untouched subscription, a first enrolment and a plain renewal return false. With
// revalidate set, a distant expiry no longer spares the check with Google.
QCoro::Task<bool> RelayClient::prepare(bool revalidate, CancelToken cancel) {
    const auto self = shared_from_this();
    if (m_stopped)
        throw RelayClientError::stopped();
    // An unknown expiry counts as far in the past, so it can never pass for a distant one.
    const auto storedExpiry = [this](const QString &subject) {
        return m_device.accounts.value(subject).subscriptionExpiresAt.value_or(Timestamp{-1e300});
    };
    const auto farFromExpiry = [&](const QString &subject) {
        return storedExpiry(subject) > now().addingSeconds(kRenewalMarginSeconds);
    };
    // The quick way out needs neither tokens nor a request, so frequent calls cost little.
    if (!revalidate && m_currentSubject && m_device.accounts.contains(*m_currentSubject)
        && m_device.accounts.value(*m_currentSubject).subscription && farFromExpiry(*m_currentSubject))
        co_return false;

    const qint64 startGeneration = m_generation;
    const RelayTokens tokens = co_await m_tokenProvider(cancel);
    const QString subject = RelayClient::subject(tokens.idToken);
    m_currentSubject = subject;
    const std::optional<QString> name = m_device.accounts.value(subject).subscription;
    if (!name) {
        co_await ensureEnrollment(std::nullopt, cancel);
        co_return false;
    }
    // Asked again because the tokens may belong to another account than m_currentSubject did, or
    // none was set before.
    if (!revalidate && farFromExpiry(subject))
        co_return false;
    isValidSubscriptionName(*name);

    const QString path = QStringLiteral("/v1/") + *name;
    const QByteArray get = QByteArrayLiteral("GET");
    QJsonObject subscription;
    // A coroutine cannot co_await inside a catch block, so the handler only sets this flag and the
    // new enrolment runs after it.
    bool gone = false;
    try {
        subscription = co_await requestObject(path, tokens.accessToken, get, std::nullopt, {}, {}, true, cancel);
    } catch (const ChatError &error) {
        if (!(error == ChatError::missing()))
            throw;
        gone = true;
    }
    if (gone) {
        // Without this check a logout during the request would be followed by a new record in the
        // wiped accounts.
        if (m_generation != startGeneration || m_stopped)
            throw RelayClientError::stopped();
        // The empty record drops the old name and any pending creation, so the enrolment below
        // looks for a subscription afresh and may create one.
        m_device.accounts.insert(subject, RelayEnrollment{});
        persistDevice();
        co_await ensureEnrollment(std::nullopt, cancel);
        co_return true;
    }
    validateSubscription(subscription, subject);
    if (m_generation != startGeneration || m_stopped)
        throw RelayClientError::stopped();
    if (subscription.value(QStringLiteral("state")) == QJsonValue(QStringLiteral("SUSPENDED"))) {
        co_await ensureEnrollment(name, cancel);
        co_return true;
    }

    // Braced lists stay in named variables in coroutines: GCC 12 miscompiles them as temporaries.
    const QJsonObject renewal{{QStringLiteral("name"), *name}, {QStringLiteral("ttl"), kTimeToLive}};
    const Query renewalQuery{{QStringLiteral("updateMask"), QStringLiteral("ttl")}};
    QJsonObject operation = co_await requestObject(path, tokens.accessToken, QByteArrayLiteral("PATCH"), renewal,
                                                   renewalQuery, {}, true, cancel);
    // The PATCH answers with an operation that may still be running. Once it is done, the
    // remaining rounds pass without a wait or a request.
    for (int poll = 0; poll < kOperationPolls; ++poll) {
        if (operation.value(QStringLiteral("done")) == QJsonValue(true))
            continue;
        if (m_generation != startGeneration || m_stopped)
            throw RelayClientError::stopped();
        // The name becomes part of the next URL, which is fetched with the access token, so its
        // form is checked first.
        const QJsonValue operationName = operation.value(QStringLiteral("name"));
        if (!operationName.isString() || !isValidOperationName(operationName.toString()))
            throw RelayClientError::invalidResponse();
        co_await m_clock.sleep(kOperationPollInterval, cancel);
        operation = co_await requestObject(QStringLiteral("/v1/") + operationName.toString(), tokens.accessToken,
                                           get, std::nullopt, {}, {}, true, cancel);
    }
    // The tenth read is judged only here, after the loop. An operation can also be done and carry
    // an error, which is no renewal.
    if (m_generation != startGeneration || operation.value(QStringLiteral("done")) != QJsonValue(true)
        || operation.contains(QStringLiteral("error")))
        throw RelayClientError::unavailable();

    const QJsonValue expireTime = operation.value(QStringLiteral("response")).toObject().value(QStringLiteral("expireTime"));
    const std::optional<Timestamp> renewedUntil =
        expireTime.isString() ? parseGoogleTimestamp(expireTime.toString()) : std::nullopt;
    // Stored before the enrolment, so that the new expiry is kept even if that fails. A successful
    // enrolment replaces the whole record with the relay's answer.
    if (renewedUntil && m_device.accounts.contains(subject)) {
        m_device.accounts[subject].subscriptionExpiresAt = renewedUntil;
        persistDevice();
    }
    co_await ensureEnrollment(name, cancel);
    co_return false;
}

} // namespace orvane
