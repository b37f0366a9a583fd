// Deletion of the user's Workspace Events subscription, and the proof that it is gone.

#include "Relay/RelayClient.h"

#include "Relay/WorkspaceEventsNames.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

namespace orvane {

namespace {

constexpr int kOperationPolls = 10;
constexpr double kOperationPollInterval = 0.5;
// At 100 entries a page this covers up to 1000 subscriptions.
constexpr int kListingPages = 10;
// Counted before duplicates are removed.
constexpr qsizetype kMostEventTypes = 32;

// Only the JSON value true counts; a missing field, a number or the string "true" means still
// running.
bool isDone(const QJsonObject &operation) {
    return operation.value(QStringLiteral("done")) == QJsonValue(true);
}

// The listing filter for the subscription's own event types, each once, in order.
QString listingFilter(const QJsonObject &subscription, const QString &target) {
    // Besides the prefix, the pattern keeps quotes and spaces out of the names, which are put
    // between quotes in the filter and could otherwise change its meaning.
    static const QRegularExpression typePattern(QStringLiteral("\\Agoogle\\.workspace\\.chat\\.[A-Za-z0-9_.]+\\z"));
    const QJsonValue value = subscription.value(QStringLiteral("eventTypes"));
    const QJsonArray types = value.toArray();
    if (!value.isArray() || types.isEmpty() || types.size() > kMostEventTypes)
        throw RelayClientError::invalidResponse();
    QStringList names;
    for (const QJsonValue &type : types) {
        if (!type.isString() || !typePattern.match(type.toString()).hasMatch())
            throw RelayClientError::invalidResponse();
        names.append(type.toString());
    }
    // std::unique removes only neighbouring duplicates, hence the sort first: b, a, b becomes a,
    // b. The filter then starts with ( event_types:"a" OR event_types:"b" ).
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    QStringList clauses;
    for (const QString &name : std::as_const(names))
        clauses.append(QStringLiteral("event_types:\"") + name + QStringLiteral("\""));
    return QStringLiteral("( ") + clauses.join(QStringLiteral(" OR ")) + QStringLiteral(" ) AND target_resource=\"")
           + target + QStringLiteral("\"");
}

} // namespace

// Reads the subscription, deletes it, waits for the operation and reads again. It returns normally
// only if a read gives 404 or, after a 403, the listing no longer shows the name. Everything short
// of that is an error, which logout reports as a failure.
QCoro::Task<void> RelayClient::deleteSubscription(QString name, QString accessToken, QString subject,
                                                  CancelToken cancel) {
    const auto self = shared_from_this();
    isValidSubscriptionName(name);
    const QString path = QStringLiteral("/v1/") + name;
    const QByteArray get = QByteArrayLiteral("GET");

    QJsonObject subscription;
    std::optional<RelayFailure> readFailure;
    try {
        subscription = objectOf(co_await requestJSON(path, accessToken, get, std::nullopt, {}, {}, true, cancel));
    } catch (const HTTPFailure &failure) {
        readFailure = mapFailure(failure.status, failure.code);
    }
    // Already gone is the wanted result, so a repeated deletion succeeds. The handler above only
    // stores the failure, and it is judged here.
    if (readFailure) {
        if (*readFailure == RelayFailure(ChatError::missing()))
            co_return;
        throwFailure(*readFailure);
    }
    validateSubscription(subscription, subject);
    // The answer must describe the subscription that was asked for before the DELETE goes out.
    if (subscription.value(QStringLiteral("name")) != QJsonValue(name))
        throw RelayClientError::invalidResponse();

    QJsonObject operation =
        co_await requestObject(path, accessToken, QByteArrayLiteral("DELETE"), std::nullopt, {}, {}, true, cancel);
    for (int poll = 0; poll < kOperationPolls; ++poll) {
        if (isDone(operation))
            continue;
        // An error in an operation that is not done is an invalid answer; one in a finished
        // operation is reported after the loop as unavailable.
        if (operation.contains(QStringLiteral("error")))
            throw RelayClientError::invalidResponse();
        const QJsonValue operationName = operation.value(QStringLiteral("name"));
        if (!operationName.isString() || !isValidOperationName(operationName.toString()))
            throw RelayClientError::invalidResponse();
        // A cancelled wait ends the deletion with the cancellation itself.
        co_await m_clock.sleep(kOperationPollInterval, cancel);
        operation = co_await requestObject(QStringLiteral("/v1/") + operationName.toString(), accessToken, get,
                                           std::nullopt, {}, {}, true, cancel);
    }
    // Reached when the operation is done or the ten rounds are used up, so both have to be told
    // apart here.
    if (!isDone(operation) || operation.contains(QStringLiteral("error")))
        throw RelayClientError::unavailable();

    // The bare status is needed, because mapFailure turns 401 and 403 into the same error and only
    // 403 leads on to the listing.
    std::optional<int> rereadStatus;
    try {
        static_cast<void>(co_await requestJSON(path, accessToken, get, std::nullopt, {}, {}, true, cancel));
    } catch (const HTTPFailure &failure) {
        rereadStatus = failure.status;
    }
    // No failure means that the subscription can still be read, so the deletion is not proven.
    if (!rereadStatus)
        throw RelayClientError::unavailable();
    if (*rereadStatus == 404)
        co_return;
    if (*rereadStatus != 403)
        throwFailure(mapFailure(*rereadStatus, std::nullopt));
    // Not allowed to read it any more: make sure it is not among the user's subscriptions.
    co_await confirmSubscriptionUnlisted(name, subscription, accessToken, subject, cancel);
}

// Goes through the user's subscriptions page by page and returns only after the last page without
// having met the name. A listing that is malformed, repeats a page token or is too long proves
// nothing and ends in an error.
QCoro::Task<void> RelayClient::confirmSubscriptionUnlisted(QString name, QJsonObject subscription,
                                                           QString accessToken, QString subject, CancelToken cancel) {
    const auto self = shared_from_this();
    // The filter is built from the subscription as it was read before the deletion, so the listing
    // covers its event types and target.
    Query query{{QStringLiteral("pageSize"), QStringLiteral("100")},
                {QStringLiteral("filter"), listingFilter(subscription, m_expectedTarget)}};
    QSet<QString> seenTokens;
    for (int pages = 0;;) {
        const QJsonObject page = co_await requestObject(QStringLiteral("/v1/subscriptions"), accessToken,
                                                        QByteArrayLiteral("GET"), std::nullopt, query, {}, true, cancel);
        const QJsonValue listed = page.value(QStringLiteral("subscriptions"));
        const QJsonValue next = page.value(QStringLiteral("nextPageToken"));
        // Both fields may be absent, meaning no entries or no further page, but a present field of
        // the wrong type is refused. Otherwise toArray() would make it an empty list and hide
        // entries.
        if ((page.contains(QStringLiteral("subscriptions")) && !listed.isArray())
            || (page.contains(QStringLiteral("nextPageToken")) && !next.isString()))
            throw RelayClientError::invalidResponse();
        const QJsonArray subscriptions = listed.toArray();
        if (!std::all_of(subscriptions.begin(), subscriptions.end(), [](const QJsonValue &value) { return value.isObject(); }))
            throw RelayClientError::invalidResponse();
        for (const QJsonValue &value : subscriptions) {
            validateSubscription(value.toObject(), subject);
            const QJsonValue listedName = value.toObject().value(QStringLiteral("name"));
            if (!listedName.isString() || !isSubscriptionName(listedName.toString()))
                throw RelayClientError::invalidResponse();
            // Still listed, so the deletion has not taken effect.
            if (listedName.toString() == name)
                throw RelayClientError::unavailable();
        }
        // A missing token reads as an empty string, so both end the listing.
        if (next.toString().isEmpty())
            co_return;
        // A token seen before would lead round the same pages again.
        if (seenTokens.contains(next.toString()))
            throw RelayClientError::invalidResponse();
        seenTokens.insert(next.toString());
        // Counted after each page that has a successor: a listing that ends on the tenth page
        // passes, one that goes on to an eleventh fails.
        if (++pages == kListingPages)
            throw RelayClientError::unavailable();
        // The filter and page size stay the same from page to page; only the token moves the
        // listing on.
        query.insert(QStringLiteral("pageToken"), next.toString());
    }
}

} // namespace orvane
