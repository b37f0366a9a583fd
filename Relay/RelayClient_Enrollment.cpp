// Enrolment of the device with the relay: the challenge, the signed enrolment and the record of
// the account's session and subscription.

#include "Relay/RelayClient.h"

#include "Chat/GoogleTimestamp.h"
#include "Platform/Crypto.h"
#include "Platform/P256SigningKey.h"
#include "Relay/Sha256Hex.h"
#include "Relay/WorkspaceEventsNames.h"

#include <QRegularExpression>

#include <algorithm>

namespace orvane {

namespace {

// A relay session lasts at most this long on our side, whatever the relay grants.
constexpr double kLongestSessionSeconds = 3600;

// Accepts exactly 43 characters of the URL-safe base64 alphabet, the length that 32 bytes take
// without padding. The \A and \z anchors refuse a trailing newline, which $ would let through. A
// missing field is not a string and fails too.
bool isRelayToken(const QJsonValue &value) {
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9_-]{43}\\z"));
    return value.isString() && pattern.match(value.toString()).hasMatch();
}

// A missing field or a value of another type gives nullopt, so the caller needs one test for both.
std::optional<Timestamp> timeOf(const QJsonValue &value) {
    return value.isString() ? parseGoogleTimestamp(value.toString()) : std::nullopt;
}

// The x963 form of a P-256 public key is 65 bytes: a marker byte, then X and Y of 32 bytes each.
// Hence X starts at 1 and Y at 33.
QJsonObject publicKeyObject(const QByteArray &privateKey) {
    const QByteArray point = crypto::P256SigningKey::fromRawRepresentation(privateKey).x963PublicKey();
    return QJsonObject{{QStringLiteral("kty"), QStringLiteral("EC")},
                       {QStringLiteral("crv"), QStringLiteral("P-256")},
                       {QStringLiteral("x"), crypto::base64Url(point.mid(1, 32))},
                       {QStringLiteral("y"), crypto::base64Url(point.mid(33, 32))}};
}

} // namespace

// Runs one enrolment at a time and passes on whatever error enroll ends with. A second call made
// while one is suspended gets busy at once instead of waiting.
QCoro::Task<void> RelayClient::ensureEnrollment(std::optional<QString> subscriptionName, CancelToken cancel) {
    // Keeps the client alive while the coroutine is suspended; enroll relies on this and takes no
    // reference of its own.
    const auto self = shared_from_this();
    if (m_expectedTarget != allSpacesTarget())
        throw RelayClientError::invalidConfiguration();
    if (m_stopped)
        throw RelayClientError::stopped();
    if (m_enrolling)
        throw RelayClientError::busy();
    m_enrolling = true;
    // The error is held and rethrown later so that m_enrolling is cleared on both paths. Left set,
    // it would make later enrolments fail with busy.
    std::exception_ptr failure;
    try {
        co_await enroll(std::move(subscriptionName), m_generation, std::move(cancel));
    } catch (...) {
        failure = std::current_exception();
    }
    m_enrolling = false;
    if (failure)
        std::rethrow_exception(failure);
}

// startGeneration is the value of m_generation when the enrolment began. logout raises the
// counter, so a difference after a suspension means that the device record is being wiped or
// already has been, and nothing may be stored.
QCoro::Task<void> RelayClient::enroll(std::optional<QString> subscriptionName, qint64 startGeneration,
                                      CancelToken cancel) {
    const RelayTokens tokens = co_await m_tokenProvider(cancel);
    const QString subject = RelayClient::subject(tokens.idToken);
    RelayEnrollment record = m_device.accounts.value(subject);

    // A name given by the caller wins over the recorded one, and the lookup runs only without
    // either. If it finds none, the request goes out without a name, as a creation.
    std::optional<QString> name = subscriptionName ? subscriptionName : record.subscription;
    if (name) {
        isValidSubscriptionName(*name);
    } else {
        name = co_await findSubscription(subject, tokens.accessToken, cancel);
        // An earlier creation with an unknown outcome that the lookup cannot find stops here,
        // since asking again could make a second subscription.
        if (record.creationPending && !name)
            throw RelayClientError::ambiguousEnrollment();
    }
    if (m_generation != startGeneration || m_stopped)
        throw RelayClientError::stopped();

    // Braced lists stay in named variables in coroutines: GCC 12 miscompiles them as temporaries.
    const QJsonObject challengeBody{{QStringLiteral("deviceID"), m_device.id},
                                    {QStringLiteral("publicKey"), publicKeyObject(m_device.privateKey)}};
    const QJsonObject challenge = co_await requestObject(QStringLiteral("/challenge"), tokens.idToken,
                                                         QByteArrayLiteral("POST"), challengeBody, {}, {}, false, cancel);
    const QJsonValue nonce = challenge.value(QStringLiteral("nonce"));
    if (!isRelayToken(nonce))
        throw RelayClientError::invalidResponse();
    if (m_generation != startGeneration)
        throw RelayClientError::stopped();

    // Recorded before asking, so that an answer lost on the way never leads to a second
    // subscription: until it is settled, enrolling without a name needs the lookup to find one.
    const bool creating = !name;
    if (creating) {
        record.creationPending = true;
        m_device.accounts.insert(subject, record);
        persistDevice();
    }

    // The order of these lines is part of what is signed. The tokens enter only as hashes.
    const QStringList proofLines{QStringLiteral("orvane-enroll-v1"), nonce.toString(),
                                 m_device.id,
                                 sha256Hex(tokens.idToken),
                                 sha256Hex(tokens.accessToken),
                                 name.value_or(QString())};
    const QString proof = signProof(proofLines.join(u'\n'));
    QJsonObject body{{QStringLiteral("deviceID"), m_device.id},
                     {QStringLiteral("nonce"), nonce.toString()},
                     {QStringLiteral("accessToken"), tokens.accessToken},
                     {QStringLiteral("proof"), proof}};
    if (name)
        body.insert(QStringLiteral("subscriptionName"), *name);

    QJsonObject answer;
    std::optional<HTTPFailure> refused;
    bool unsent = false;
    // Only a refusal and an unsent request are handled below. Other errors, such as a connection
    // lost after the request may have left, pass straight through and leave creationPending set.
    try {
        answer = objectOf(co_await send(QStringLiteral("/enroll"), tokens.idToken, QByteArrayLiteral("POST"), body,
                                        {}, {}, false, true, cancel));
    } catch (const HTTPFailure &failure) {
        refused = failure;
    } catch (const UnsentRequest &) {
        unsent = true;
    }
    if (refused || unsent) {
        // A refusal, or a request that never left, settles that nothing was created.
        const bool settled = unsent || refused->status == 429
                             || enrollErrorCodes().contains(refused->code.value_or(QString()));
        // logout may have cleared the accounts while the request was under way; operator[] would
        // then create an empty record.
        if (creating && settled && m_device.accounts.contains(subject)) {
            m_device.accounts[subject].creationPending = false;
            try {
                persistDevice();
            } catch (...) {
                // Left pending only means the next enrolment looks for the subscription first; the refusal
                // is what the caller must see.
            }
        }
        if (unsent)
            throw RelayClientError::unavailable();
        throwFailure(mapFailure(refused->status, refused->code));
    }
    if (m_generation != startGeneration)
        throw RelayClientError::stopped();

    const QJsonValue sessionToken = answer.value(QStringLiteral("sessionToken"));
    const std::optional<Timestamp> expiresAt = timeOf(answer.value(QStringLiteral("expiresAt")));
    const QJsonValue returnedName = answer.value(QStringLiteral("subscriptionName"));
    const std::optional<Timestamp> subscriptionExpiresAt = timeOf(answer.value(QStringLiteral("subscriptionExpiresAt")));
    const Timestamp accepted = now();
    // The answer is taken whole or not at all: one bad field refuses it before anything is stored.
    // When a name was sent, the relay must return that same name.
    if (!isRelayToken(sessionToken) || !expiresAt || *expiresAt <= accepted || !returnedName.isString()
        || !subscriptionExpiresAt || !isSubscriptionName(returnedName.toString())
        || (name && returnedName.toString() != *name))
        throw RelayClientError::invalidResponse();

    m_currentSubject = subject;
    // The shorter life wins: a grant of 7200 seconds is stored as 3600, one of 600 stays 600. The
    // final false clears creationPending, as the subscription now has a name.
    m_device.accounts.insert(subject, RelayEnrollment{sessionToken.toString(),
                                                      std::min(*expiresAt, accepted.addingSeconds(kLongestSessionSeconds)),
                                                      returnedName.toString(), subscriptionExpiresAt, false});
    persistDevice();
}

} // namespace orvane
