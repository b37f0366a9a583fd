// The ownership check of Workspace Events subscriptions and the lookup of the user's one usable
// subscription.

#include "Relay/RelayClient.h"

#include "Chat/GoogleTimestamp.h"
#include "Relay/WorkspaceEventsNames.h"

#include <QJsonArray>

namespace orvane {

namespace {

const QString kCreatedMessageType = QStringLiteral("google.workspace.chat.message.v1.created");

} // namespace

// Returns normally when the subscription belongs to the user and watches the expected target, and
// throws rejected otherwise. For subject "123" the authority must read exactly "users/123".
void RelayClient::validateSubscription(const QJsonObject &subscription, const QString &subject) const {
    QJsonValue authority = subscription.value(QStringLiteral("userAuthority"));
    // The fallback applies when "userAuthority" is missing or not a string; a string that names
    // another user is compared as it is and rejected.
    if (!authority.isString())
        authority = subscription.value(QStringLiteral("authority"));
    const QJsonValue target = subscription.value(QStringLiteral("targetResource"));
    if (!authority.isString() || authority.toString() != QStringLiteral("users/") + subject || !target.isString()
        || target.toString() != m_expectedTarget || subscription.contains(QStringLiteral("serviceAccountAuthority")))
        throw RelayClientError::rejected();
}

namespace {

// Whether a subscription delivers what the relay needs: its topic, metadata only, active, not
// expired, Chat event types only.
bool deliversToTopic(const QJsonObject &subscription, const QString &topic, Timestamp now) {
    const QJsonValue endpoint = subscription.value(QStringLiteral("notificationEndpoint"));
    const QJsonValue pubsubTopic = endpoint.toObject().value(QStringLiteral("pubsubTopic"));
    if (!endpoint.isObject() || !pubsubTopic.isString() || pubsubTopic.toString() != topic)
        return false;
    // Options that are missing or not an object pass. Inside them, "includeResource" disqualifies
    // as the boolean true, "fieldMask" by its mere presence.
    if (const QJsonValue options = subscription.value(QStringLiteral("payloadOptions")); options.isObject()) {
        const QJsonObject payload = options.toObject();
        if (payload.value(QStringLiteral("includeResource")) == QJsonValue(true)
            || payload.contains(QStringLiteral("fieldMask")))
            return false;
    }
    if (subscription.value(QStringLiteral("state")) != QJsonValue(QStringLiteral("ACTIVE")))
        return false;
    const QJsonValue expireTime = subscription.value(QStringLiteral("expireTime"));
    const std::optional<Timestamp> expiry =
        expireTime.isString() ? parseGoogleTimestamp(expireTime.toString()) : std::nullopt;
    // A missing or unparseable expiry counts as expired, and so does one equal to now.
    if (!expiry || *expiry <= now)
        return false;
    const QJsonValue eventTypes = subscription.value(QStringLiteral("eventTypes"));
    if (!eventTypes.isArray() || eventTypes.toArray().isEmpty())
        return false;
    for (const QJsonValue &type : eventTypes.toArray()) {
        if (!type.isString() || !type.toString().startsWith(QStringLiteral("google.workspace.chat.")))
            return false;
    }
    return true;
}

} // namespace

// Walks the listing page by page, collects the usable names and decides at the end: none gives
// nullopt, one is returned, two or more throw ambiguousEnrollment. The strings are taken by value
// because a coroutine may resume after the caller's arguments are gone.
QCoro::Task<std::optional<QString>> RelayClient::findSubscription(QString subject, QString accessToken,
                                                                  CancelToken cancel) {
    // Keeps the client alive while the coroutine is suspended in a request.
    const auto self = shared_from_this();
    QStringList accepted;
    QSet<QString> seenTokens;
    Query query{{QStringLiteral("pageSize"), QStringLiteral("100")},
                {QStringLiteral("filter"), QStringLiteral("event_types:\"") + kCreatedMessageType
                                               + QStringLiteral("\" AND target_resource=\"") + m_expectedTarget
                                               + QStringLiteral("\"")}};
    // No page limit: only a repeated token stops a listing that does not end, and the caller can
    // cancel it.
    for (;;) {
        const QJsonObject page = co_await requestObject(QStringLiteral("/v1/subscriptions"), accessToken,
                                                        QByteArrayLiteral("GET"), std::nullopt, query, {}, true, cancel);
        const QJsonValue listed = page.value(QStringLiteral("subscriptions"));
        const QJsonArray subscriptions = listed.isArray() ? listed.toArray() : QJsonArray();
        // One entry that is not an object makes the whole page count as empty; its page token is
        // still followed.
        bool allObjects = true;
        for (const QJsonValue &value : subscriptions)
            allObjects = allObjects && value.isObject();
        for (const QJsonValue &value : allObjects ? subscriptions : QJsonArray()) {
            const QJsonObject subscription = value.toObject();
            // Runs before the delivery check, so a foreign subscription ends the lookup with an
            // exception, even one that would have been skipped as expired.
            validateSubscription(subscription, subject);
            if (m_expectedTopic && !deliversToTopic(subscription, *m_expectedTopic, now()))
                continue;
            const QJsonValue name = subscription.value(QStringLiteral("name"));
            if (!name.isString())
                continue;
            // Returns nothing to test: a malformed name throws invalidResponse and ends the
            // lookup.
            isValidSubscriptionName(name.toString());
            accepted.append(name.toString());
        }

        const QJsonValue next = page.value(QStringLiteral("nextPageToken"));
        if (!next.isString() || next.toString().isEmpty())
            break;
        // With next tokens a, b, a, the third page's token is already in the set and the lookup
        // throws instead of circling.
        if (seenTokens.contains(next.toString()))
            throw RelayClientError::invalidResponse();
        seenTokens.insert(next.toString());
        query.insert(QStringLiteral("pageToken"), next.toString());
    }
    // Decided after the last page, as a second match may come late. Names are not deduplicated:
    // the same one listed twice counts as two.
    if (accepted.size() >= 2)
        throw RelayClientError::ambiguousEnrollment();
    if (accepted.isEmpty())
        co_return std::nullopt;
    co_return accepted.first();
}

} // namespace orvane
