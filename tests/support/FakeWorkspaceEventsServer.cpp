/*
 * Models a subscription service in memory behind an HTTPS server. A request first meets the
 * scripted responses, and only when none applies does the model look up its token, route by path
 * and method, and read or change the stored subscriptions. Renewals and deletions go through
 * operations, whose effect may wait until the client has read them often enough, while the methods
 * that tests call directly change the same state at once. All of it lives in one State object,
 * which the server's handlers and the pending operations refer to.
 */
#include "FakeWorkspaceEventsServer.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPair>

#include <algorithm>

namespace orvane {

namespace {

using Response = FakeWorkspaceEventsServer::Response;
using RecordedRequest = FakeWorkspaceEventsServer::RecordedRequest;

QString text(const char *literal) { return QString::fromUtf8(literal); }

// The code serves both as the HTTP status and inside the JSON error object.
Response error(int code, const QString &message) {
    return Response::json(code, QJsonObject{{"error", QJsonObject{{"code", code}, {"message", message}}}});
}

// One term of a listing filter: event_types:"T" or target_resource="R".
struct FilterTerm {
    QString field;
    QString value;
};

// The filter as clauses joined by AND, each a list of terms joined by OR.
using Filter = QList<QList<FilterTerm>>;

// A parser that reads left to right, with m_at as its only position. It gives nothing for
// malformed text, an empty filter included, since a clause needs at least one term.
class FilterParser {
public:
    explicit FilterParser(const QString &text) : m_text(text) {}

    // For example, event_types:"a" AND (target_resource="x" OR target_resource="y") gives two
    // clauses, the first with one term and the second with two. OR is accepted only inside
    // parentheses.
    std::optional<Filter> parse() {
        Filter filter;
        do {
            skipSpaces();
            std::optional<QList<FilterTerm>> clause;
            if (peek() == u'(') {
                ++m_at;
                clause = QList<FilterTerm>();
                do {
                    const auto term = parseTerm();
                    if (!term)
                        return std::nullopt;
                    clause->append(*term);
                } while (word(QStringLiteral("OR")));
                skipSpaces();
                if (peek() != u')')
                    return std::nullopt;
                ++m_at;
            } else if (const auto term = parseTerm()) {
                clause = QList<FilterTerm>{*term};
            }
            if (!clause)
                return std::nullopt;
            filter.append(*clause);
        } while (word(QStringLiteral("AND")));
        skipSpaces();
        // Text left over after the last clause makes the whole filter invalid instead of being
        // ignored.
        if (m_at != m_text.size() || filter.isEmpty())
            return std::nullopt;
        return filter;
    }

private:
    // Gives a null character at the end of the text, so callers can compare without checking the
    // length first.
    QChar peek() const { return m_at < m_text.size() ? m_text.at(m_at) : QChar(); }
    void skipSpaces() {
        while (peek() == u' ')
            ++m_at;
    }
    // Moves past the word only when it is there; otherwise just the spaces before it are consumed,
    // and the next check starts at the same text.
    bool word(const QString &expected) {
        skipSpaces();
        if (m_text.mid(m_at, expected.size()) != expected)
            return false;
        m_at += expected.size();
        return true;
    }
    std::optional<FilterTerm> parseTerm() {
        skipSpaces();
        for (const auto &[field, separator] : {qMakePair(QStringLiteral("event_types"), QChar(u':')),
                                               qMakePair(QStringLiteral("target_resource"), QChar(u'='))}) {
            // The 2 covers the separator and the opening quote: event_types has 11 characters, so
            // 13 are compared and the value starts right after them.
            if (m_text.mid(m_at, field.size() + 2) != field + separator + u'"')
                continue;
            const qsizetype start = m_at + field.size() + 2;
            // The value runs to the next quote; there is no escape for a quote inside it.
            const qsizetype end = m_text.indexOf(u'"', start);
            if (end < 0)
                return std::nullopt;
            m_at = end + 1;
            return FilterTerm{field, m_text.mid(start, end - start)};
        }
        return std::nullopt;
    }

    // A reference, not a copy: the string given to the constructor must outlive the parser.
    const QString &m_text;
    qsizetype m_at = 0;
};

// Each clause needs at least one matching term. An event type matches when the subscription's list
// contains it, whereas the target resource must be equal as a whole.
bool matches(const QJsonObject &subscription, const Filter &filter) {
    return std::all_of(filter.begin(), filter.end(), [&](const QList<FilterTerm> &clause) {
        return std::any_of(clause.begin(), clause.end(), [&](const FilterTerm &term) {
            if (term.field == QLatin1String("event_types"))
                return subscription.value("eventTypes").toArray().contains(term.value);
            return subscription.value("targetResource").toString() == term.value;
        });
    });
}

} // namespace

struct FakeWorkspaceEventsServer::State {
    struct Operation {
        QString name;
        int reads = 0;
        bool done = false;
        // The change the operation makes, run once by complete(); its result becomes the response
        // that later reads repeat.
        std::function<QJsonObject()> finish;
        QJsonObject response;
    };

    explicit State(const Clock &clock) : clock(clock) {}

    const Clock &clock;
    HttpsTestServer server{{text(kHost)}};
    ScriptedResponses scripts;

    QHash<QString, QString> subjectsByToken;
    QList<QJsonObject> subscriptions;
    QList<Operation> operations;
    int operationReadsUntilDone = 0;
    int nextId = 1;

    Timestamp now() const { return clock.wallNow(); }

    // The pointer leads into the list and holds only until the list changes, so operations that
    // finish later keep the name and search again.
    QJsonObject *find(const QString &name) {
        for (QJsonObject &subscription : subscriptions) {
            if (subscription.value("name").toString() == name)
                return &subscription;
        }
        return nullptr;
    }

    // An expiry equal to the present time already counts as expired, which expire() relies on. A
    // missing or unreadable expireTime means the subscription does not expire.
    bool isLive(const QJsonObject &subscription) const {
        const auto expiry = rfc3339::parse(subscription.value("expireTime").toString());
        return !expiry || *expiry > now();
    }

    static bool ownedBy(const QJsonObject &subscription, const QString &subject) {
        return subscription.value("userAuthority").toString() == text("users/") + subject;
    }

    // Scripted responses come before the token check, so a test can script an answer even for a
    // request without valid credentials.
    Response answer(const RecordedRequest &request) {
        if (std::optional<Response> scripted = scripts.take(request))
            return std::move(*scripted);
        return model(request);
    }

    // The order of checks decides the error: an unknown token gets 401 whatever the path, a
    // missing or expired subscription 404, and a live one of another user 403.
    Response model(const RecordedRequest &request) {
        const QString subject = subjectsByToken.value(request.bearerToken().value_or(QString()));
        if (subject.isEmpty())
            return error(401, text("Request had invalid authentication credentials."));
        const QString &path = request.path;
        if (path == QLatin1String("/v1/subscriptions") && request.method == "GET")
            return list(request, subject);
        // Dropping the 4 characters of "/v1/" turns "/v1/operations/op-3" into "operations/op-3",
        // the form in which names are stored.
        if (path.startsWith(QLatin1String("/v1/operations/")) && request.method == "GET")
            return readOperation(path.mid(4));
        if (!path.startsWith(QLatin1String("/v1/subscriptions/")))
            return error(404, text("Method not found."));

        const QString name = path.mid(4);
        QJsonObject *subscription = find(name);
        if (subscription == nullptr || !isLive(*subscription))
            return error(404, text("Subscription not found."));
        if (!ownedBy(*subscription, subject))
            return error(403, text("The caller does not have permission."));
        if (request.method == "GET")
            return Response::json(200, *subscription);
        if (request.method == "PATCH")
            return renew(request, name);
        // The subscription stays readable until the operation completes. The name is captured by
        // value because the removal may run long after this request was answered.
        if (request.method == "DELETE")
            return startOperation([this, name] {
                subscriptions.removeIf([&](const QJsonObject &stored) { return stored.value("name").toString() == name; });
                return QJsonObject();
            });
        return error(404, text("Method not found."));
    }

    // Filters first and pages afterwards, so offsets count only the caller's matching live
    // subscriptions. With 120 matches and no pageSize, the answers hold 50, 50 and 20 entries,
    // with the tokens "page-50" and "page-100" and then none.
    Response list(const RecordedRequest &request, const QString &subject) {
        const QString filterText = request.queryValue("filter").value_or(QString());
        const std::optional<Filter> filter = FilterParser(filterText).parse();
        if (!filter)
            return error(400, text("Invalid filter."));
        QList<QJsonObject> listed;
        for (const QJsonObject &subscription : std::as_const(subscriptions)) {
            if (isLive(subscription) && ownedBy(subscription, subject) && matches(subscription, *filter))
                listed.append(subscription);
        }
        bool ok = true;
        // Numbers out of range are clamped, so 0 becomes 1 and 500 becomes 100, but text that is
        // not a number clears ok and ends in a 400.
        const int size = std::clamp(request.queryValue("pageSize").value_or(text("50")).toInt(&ok), 1, 100);
        qsizetype offset = 0;
        if (const auto token = request.queryValue("pageToken"); ok && token && !token->isEmpty()) {
            ok = token->startsWith(QLatin1String("page-"));
            if (ok)
                offset = token->mid(5).toLongLong(&ok);
        }
        // An offset equal to the number of matches is still valid and gives an empty page.
        if (!ok || offset < 0 || offset > listed.size())
            return error(400, text("Invalid page size or token."));
        QJsonArray page;
        for (qsizetype i = offset; i < std::min<qsizetype>(listed.size(), offset + size); ++i)
            page.append(listed.at(i));
        QJsonObject answer;
        // An empty page leaves the key out, so a listing without matches is an empty object.
        if (!page.isEmpty())
            answer.insert("subscriptions", page);
        if (offset + size < listed.size())
            answer.insert("nextPageToken", text("page-") + QString::number(offset + size));
        return Response::json(200, answer);
    }

    Response renew(const RecordedRequest &request, const QString &name) {
        const QJsonObject body = request.jsonBody().value_or(QJsonObject());
        const QString ttl = body.value("ttl").toString();
        bool ok = ttl.endsWith(u's');
        const double seconds = ttl.chopped(ok ? 1 : 0).toDouble(&ok);
        if (request.queryValue("updateMask") != QStringLiteral("ttl") || !ok || seconds <= 0)
            return error(400, text("Invalid renewal."));
        // The clock is read when the operation completes, so the new lifetime counts from then and
        // not from the request. If the subscription was removed in the meantime, the response is
        // an empty object.
        return startOperation([this, name, seconds] {
            QJsonObject *subscription = find(name);
            if (subscription == nullptr)
                return QJsonObject();
            subscription->insert("expireTime", rfc3339::format(now().addingSeconds(seconds), 6));
            return *subscription;
        });
    }

    // With no reads required, the change is made before the reply, which then already says done.
    // Otherwise the operation is stored unfinished and readOperation() completes it. Operations
    // and subscriptions draw their numbers from the same counter.
    Response startOperation(std::function<QJsonObject()> finish) {
        Operation operation{text("operations/op-") + QString::number(nextId++), 0, false, std::move(finish), {}};
        if (operationReadsUntilDone <= 0)
            complete(operation);
        operations.append(operation);
        return Response::json(200, operationJson(operation));
    }

    void complete(Operation &operation) {
        operation.done = true;
        operation.response = operation.finish();
    }

    static QJsonObject operationJson(const Operation &operation) {
        QJsonObject object{{"name", operation.name}, {"done", operation.done}};
        if (operation.done)
            object.insert("response", operation.response);
        return object;
    }

    Response readOperation(const QString &name) {
        for (Operation &operation : operations) {
            if (operation.name != name)
                continue;
            // With the limit at 2, the first read raises the count to 1 and reports the operation
            // as pending; the second reaches 2, runs the change and reports it done. Later reads
            // do not run it again.
            if (!operation.done && ++operation.reads >= operationReadsUntilDone)
                complete(operation);
            return Response::json(200, operationJson(operation));
        }
        return error(404, text("Operation not found."));
    }
};

FakeWorkspaceEventsServer::FakeWorkspaceEventsServer(const Clock &clock) : m_state(std::make_unique<State>(clock)) {
    State &state = *m_state;
    for (const QByteArray method : {"GET", "POST", "PATCH", "DELETE"}) {
        // One prefix handler per method catches every path. The handlers refer to the State on the
        // heap, which also owns the server that holds them.
        state.server.setHandler(method, QStringLiteral("/"),
                                [&state](const RecordedRequest &request) { return state.answer(request); },
                                HttpsTestServer::Match::prefix);
    }
}

FakeWorkspaceEventsServer::~FakeWorkspaceEventsServer() = default;

GoogleWorkspaceEventsEndpoint FakeWorkspaceEventsServer::endpoint() const { return {text(kHost)}; }
HttpsTestServer &FakeWorkspaceEventsServer::server() { return m_state->server; }

void FakeWorkspaceEventsServer::enqueue(const QByteArray &method, const QString &path, Response response) {
    m_state->scripts.enqueue(method, path, std::move(response));
}

void FakeWorkspaceEventsServer::setHandler(const QByteArray &method, const QString &path, Handler handler) {
    m_state->scripts.setHandler(method, path, std::move(handler));
}

QList<FakeWorkspaceEventsServer::RecordedRequest> FakeWorkspaceEventsServer::requests() const {
    return m_state->server.requests();
}

QList<FakeWorkspaceEventsServer::RecordedRequest> FakeWorkspaceEventsServer::requests(const QByteArray &method,
                                                                                      const QString &path) const {
    return m_state->server.requests(method, path);
}

// Adding a known token again replaces its subject, and several tokens may name the same one. An
// empty subject is treated like an unknown token.
void FakeWorkspaceEventsServer::addUser(const QString &accessToken, const QString &subject) {
    m_state->subjectsByToken.insert(accessToken, subject);
}

std::optional<QString> FakeWorkspaceEventsServer::subjectOf(const QString &accessToken) const {
    const auto it = m_state->subjectsByToken.constFind(accessToken);
    return it == m_state->subjectsByToken.constEnd() ? std::nullopt : std::optional(*it);
}

// Fills in only what the caller left out, so a test can store a subscription that is already
// suspended or expired. It is stored at once, without an operation, and returned as stored.
QJsonObject FakeWorkspaceEventsServer::addSubscription(QJsonObject subscription) {
    if (!subscription.contains("name"))
        subscription.insert("name", text("subscriptions/sub-") + QString::number(m_state->nextId++));
    if (!subscription.contains("state"))
        subscription.insert("state", "ACTIVE");
    if (!subscription.contains("expireTime"))
        subscription.insert("expireTime", rfc3339::format(m_state->now().addingSeconds(kDefaultTimeToLive), 6));
    m_state->subscriptions.append(subscription);
    return subscription;
}

QJsonObject FakeWorkspaceEventsServer::createSubscription(const QString &subject, const QString &targetResource,
                                                          const QString &topic, const QStringList &eventTypes) {
    // The "users/" prefix must match the one ownedBy() compares, or the user could not reach the
    // subscription.
    return addSubscription(QJsonObject{{"userAuthority", text("users/") + subject},
                                       {"targetResource", targetResource},
                                       {"eventTypes", QJsonArray::fromStringList(eventTypes)},
                                       {"notificationEndpoint", QJsonObject{{"pubsubTopic", topic}}},
                                       {"payloadOptions", QJsonObject{{"includeResource", false}}}});
}

// Returns a copy, and finds expired subscriptions too, although requests for them get 404.
std::optional<QJsonObject> FakeWorkspaceEventsServer::subscription(const QString &name) const {
    if (const QJsonObject *found = m_state->find(name))
        return *found;
    return std::nullopt;
}

// An unknown name is ignored. The model only passes the state on to clients; it does not affect
// which requests succeed.
void FakeWorkspaceEventsServer::setState(const QString &name, const QString &state) {
    if (QJsonObject *found = m_state->find(name))
        found->insert("state", state);
}

void FakeWorkspaceEventsServer::expire(const QString &name) {
    if (QJsonObject *found = m_state->find(name))
        found->insert("expireTime", rfc3339::format(m_state->now(), 6));
}

// Takes effect at once, unlike a DELETE request, whose removal waits for its operation.
void FakeWorkspaceEventsServer::remove(const QString &name) {
    m_state->subscriptions.removeIf([&](const QJsonObject &stored) { return stored.value("name").toString() == name; });
}

// Also applies to operations already pending, because each read compares against the current
// value. Zero or less completes new operations immediately.
void FakeWorkspaceEventsServer::setOperationReadsUntilDone(int reads) { m_state->operationReadsUntilDone = reads; }

} // namespace orvane
