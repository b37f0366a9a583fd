// Event polling: the signed request for the next batch and the checks that make it safe to apply.

#include "Relay/RelayClient.h"

#include "Platform/Logging.h"
#include "Relay/Sha256Hex.h"

namespace orvane {

namespace {

// Cursors travel as JSON numbers: beyond 2^53 they would no longer be exact.
constexpr qint64 kCursorLimit = 9007199254740992; // 2^53
constexpr qsizetype kMostEvents = 100;
// Each name can cost a request to Google: a relay naming more is faulty, and its batch would be
// fetched again in full at every retry.
constexpr qsizetype kMostNamesPerEvent = 100;
// A session token this close to its expiry is renewed before polling.
constexpr double kSessionMarginSeconds = 60;

bool isCursor(qint64 cursor) {
    return cursor >= 0 && cursor < kCursorLimit;
}

} // namespace

QCoro::Task<RelayBatch> RelayClient::poll(qint64 cursor, CancelToken cancel) {
    const auto self = shared_from_this();
    if (m_stopped)
        throw RelayClientError::stopped();
    if (!isCursor(cursor))
        throw RelayClientError::invalidResponse();
    const qint64 startGeneration = m_generation;

    const auto expiryOf = [this](const QString &subject) {
        return m_device.accounts.value(subject).expiresAt.value_or(Timestamp{-1e300});
    };
    QString subject;
    if (m_currentSubject && expiryOf(*m_currentSubject) > now().addingSeconds(kSessionMarginSeconds)) {
        subject = *m_currentSubject;
    } else {
        const RelayTokens tokens = co_await m_tokenProvider(cancel);
        subject = RelayClient::subject(tokens.idToken);
        m_currentSubject = subject;
        if (!(expiryOf(subject) > now().addingSeconds(kSessionMarginSeconds)))
            co_await ensureEnrollment(std::nullopt, cancel);
    }

    const std::optional<QString> sessionToken = m_device.accounts.value(subject).token;
    if (!sessionToken || m_generation != startGeneration)
        throw RelayClientError::credentials();
    // Braced lists stay in named variables in coroutines: GCC 12 miscompiles them as temporaries.
    const QString cursorText = QString::number(cursor);
    const QStringList proofLines{QStringLiteral("orvane-events-v1"), sha256Hex(*sessionToken), m_device.id, cursorText};
    const Headers headers = signedHeaders(proofLines);
    const Query query{{QStringLiteral("deviceID"), m_device.id}, {QStringLiteral("cursor"), cursorText}};

    QByteArray body;
    std::optional<RelayFailure> refused;
    try {
        body = co_await requestJSON(QStringLiteral("/events"), *sessionToken, QByteArrayLiteral("GET"), std::nullopt,
                                    query, headers, false, cancel);
    } catch (const HTTPFailure &failure) {
        refused = mapFailure(failure.status, failure.code);
    }
    if (refused)
        throwFailure(*refused);
    if (m_generation != startGeneration)
        throw RelayClientError::stopped();
    co_return checkedBatch(body, cursor);
}

RelayBatch RelayClient::checkedBatch(const QByteArray &body, qint64 cursor) {
    RelayBatch batch;
    try {
        batch = RelayBatch::fromJson(JsonReader::parse(body));
    } catch (const JsonError &) {
        throw RelayClientError::invalidResponse();
    }
    // The loop saves the batch's cursor once the batch is applied: nothing here may be out of order.
    if (batch.cursor < cursor || !isCursor(batch.cursor))
        throw RelayClientError::invalidResponse();
    if (batch.events.size() > kMostEvents) {
        qCCritical(lcRelay, "batch refused: more than %lld events", static_cast<long long>(kMostEvents));
        throw RelayClientError::invalidResponse();
    }
    for (const RelayEvent &event : std::as_const(batch.events)) {
        if (event.sequence <= cursor || event.sequence > batch.cursor)
            throw RelayClientError::invalidResponse();
        if (event.resourceNames.size() > kMostNamesPerEvent) {
            qCCritical(lcRelay, "batch refused: an event names more than %lld resources",
                       static_cast<long long>(kMostNamesPerEvent));
            throw RelayClientError::invalidResponse();
        }
    }
    return batch;
}

} // namespace orvane
