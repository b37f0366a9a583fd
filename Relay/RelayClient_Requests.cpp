// The request layer of the relay client: URLs, sending, failure mapping, proofs and the subject of
// an ID token.

#include "Relay/RelayClient.h"

#include "Platform/Crypto.h"
#include "Platform/HttpClient.h"
#include "Platform/HttpsUrl.h"
#include "Platform/Logging.h"
#include "Platform/P256SigningKey.h"
#include "Platform/Uuid.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace orvane {

namespace {

constexpr double kRequestTimeoutSeconds = 20;
// Far above what a full batch of events takes; a relay sending more is faulty.
constexpr qint64 kMostAnswerBytes = 4 * 1024 * 1024;

// Reads the code from a body such as {"error": "not_invited"}. Any other shape gives nullopt, and
// the failure is then judged by its status alone.
std::optional<QString> relayErrorCode(const QByteArray &body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue code = document.object().value(QStringLiteral("error"));
    if (!code.isString())
        return std::nullopt;
    return code.toString();
}

// Removes every header of that name, whatever its case, before adding the new one: setting
// Content-Type also replaces an earlier content-type, so the name is never sent twice.
void setHeader(RelayClient::Headers &headers, const QByteArray &name, const QByteArray &value) {
    headers.removeIf([&](const auto &header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

} // namespace

// Throws the error held in the variant as its own type, so that callers can catch RelayClientError
// or ChatError directly and never meet a RelayFailure.
void throwFailure(const RelayFailure &failure) {
    std::visit([](const auto &error) { throw error; }, failure);
    Q_UNREACHABLE();
}

// Only the host is taken from m_baseURL; the path comes wholly from the caller and must start with
// a slash.
QUrl RelayClient::makeURL(const QString &path, const Query &query, bool workspaceEvents) const {
    if (!path.startsWith(u'/'))
        throw RelayClientError::invalidResponse();
    return httpsUrl(workspaceEvents ? m_workspaceEvents.host : m_baseURL.host(), path, query);
}

// Not a coroutine itself: it hands back the task of send. With reportUnsent false, a request that
// never left is reported as unavailable like other transport errors.
QCoro::Task<QByteArray> RelayClient::requestJSON(QString path, QString token, QByteArray method,
                                                 std::optional<QJsonObject> body, Query query, Headers headers,
                                                 bool workspaceEvents, CancelToken cancel) {
    return send(std::move(path), std::move(token), std::move(method), std::move(body), std::move(query),
                std::move(headers), workspaceEvents, false, std::move(cancel));
}

// Returns the body of a 2xx answer and throws HTTPFailure for other statuses, leaving their
// meaning to the caller. Transport errors become RelayClientError, except that reportUnsent turns
// a request that surely never left into UnsentRequest. enroll needs that difference to know that
// nothing was created.
QCoro::Task<QByteArray> RelayClient::send(QString path, QString token, QByteArray method,
                                          std::optional<QJsonObject> body, Query query, Headers headers,
                                          bool workspaceEvents, bool reportUnsent, CancelToken cancel) {
    const auto self = shared_from_this();
    HttpRequest request;
    request.method = method;
    request.url = makeURL(path, query, workspaceEvents);
    request.timeoutSeconds = kRequestTimeoutSeconds;
    request.maxBodyBytes = kMostAnswerBytes;
    request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()});
    // Set after Authorization, so a caller's header of the same name replaces it. Content-Type
    // comes last and wins over the caller's when there is a body.
    for (const auto &[name, value] : headers)
        setHeader(request.headers, name, value);
    if (body) {
        request.body = canonicalJson(*body);
        setHeader(request.headers, QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    }

    HttpResponse response;
    std::exception_ptr failure;
    try {
        response = co_await m_session.send(std::move(request), cancel);
    } catch (const CancellationError &) {
        failure = std::make_exception_ptr(RelayClientError::stopped());
    } catch (const HttpBodyTooLarge &) {
        qCCritical(lcRelay, "answer refused: longer than %lld bytes", static_cast<long long>(kMostAnswerBytes));
        failure = std::make_exception_ptr(RelayClientError::invalidResponse());
    } catch (const HttpTransportError &error) {
        // maybeSent() is the deciding question: if the request might have reached the relay, the
        // result stays unknown and must not be reported as unsent.
        if (reportUnsent && !error.maybeSent())
            failure = std::make_exception_ptr(UnsentRequest());
        else
            failure = std::make_exception_ptr(RelayClientError::unavailable());
    } catch (...) {
        failure = std::make_exception_ptr(RelayClientError::unavailable());
    }
    if (failure)
        std::rethrow_exception(failure);

    if (response.status >= 200 && response.status <= 299)
        co_return response.body;
    // Workspace Events failures are told apart by their status alone.
    throw HTTPFailure(response.status, workspaceEvents ? std::nullopt : relayErrorCode(response.body));
}

// An empty body counts as an empty object, so an answer without content is no error here and
// callers find their fields missing. An array, a bare value or broken JSON is refused.
QJsonObject RelayClient::objectOf(const QByteArray &body) {
    if (body.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw RelayClientError::invalidResponse();
    return document.object();
}

// Like requestJSON, but parses the answer and turns an HTTPFailure into the mapped error. Callers
// that need the bare status, as deleteSubscription does, use requestJSON.
QCoro::Task<QJsonObject> RelayClient::requestObject(QString path, QString token, QByteArray method,
                                                    std::optional<QJsonObject> body, Query query, Headers headers,
                                                    bool workspaceEvents, CancelToken cancel) {
    const auto self = shared_from_this();
    QByteArray answer;
    std::optional<RelayFailure> mapped;
    try {
        answer = co_await requestJSON(std::move(path), std::move(token), std::move(method), std::move(body),
                                      std::move(query), std::move(headers), workspaceEvents, std::move(cancel));
    } catch (const HTTPFailure &failure) {
        mapped = mapFailure(failure.status, failure.code);
    }
    if (mapped)
        throwFailure(*mapped);
    co_return objectOf(answer);
}

// The order matters: the specific codes come before the general statuses. A 403 with not_invited
// gives notInvited, while a 403 without a code gives rejected. A 409 with another code, a 429 and
// a 500 all fall through to unavailable. Only 404 gives a ChatError, which prepare and
// deleteSubscription test for.
RelayFailure RelayClient::mapFailure(int status, const std::optional<QString> &code) {
    if (status == 403 && code == QLatin1String("not_invited"))
        return RelayClientError::notInvited();
    if (status == 409 && code == QLatin1String("invalid_cursor"))
        return RelayClientError::cursorRejected();
    if (status == 404)
        return ChatError::missing();
    if (status == 401 || status == 403)
        return RelayClientError::rejected();
    return RelayClientError::unavailable();
}

// Signs the UTF-8 bytes of the text, so both sides must build it with the same lines in the same
// order.
QString RelayClient::signProof(const QString &text) const {
    const auto key = crypto::P256SigningKey::fromRawRepresentation(m_device.privateKey);
    return crypto::base64Url(key.signature(text.toUtf8()));
}

// Appends a fresh nonce and the time to the caller's lines, signs them all and sends the same two
// values as headers, without which the signed text could not be rebuilt. Make the headers anew for
// each request.
RelayClient::Headers RelayClient::signedHeaders(QStringList lines) const {
    const QString nonce = newUuidString().toLower();
    // Whole seconds, cut rather than rounded: 1700000000.9 becomes 1700000000.
    const QString time = QString::number(qint64(std::trunc(now().secondsSince1970())));
    lines << nonce << time;
    const QString proof = signProof(lines.join(u'\n'));
    return {{QByteArrayLiteral("X-Request-Nonce"), nonce.toLatin1()},
            {QByteArrayLiteral("X-Request-Time"), time.toLatin1()},
            {QByteArrayLiteral("X-Device-Proof"), proof.toLatin1()}};
}

// Reads the sub claim from the middle piece of the ID token; it is the key of m_device.accounts.
// Empty pieces are dropped before the count, so a token with nothing after its last dot has two
// pieces and is refused.
QString RelayClient::subject(const QString &idToken) {
    const QStringList pieces = idToken.split(u'.', Qt::SkipEmptyParts);
    if (pieces.size() != 3)
        throw RelayClientError::credentials();
    QString payload = pieces.at(1);
    // The payload is URL-safe base64 without padding. It is turned into the standard alphabet and
    // filled to a multiple of four: 38 characters get two equals signs.
    payload.replace(u'-', u'+').replace(u'_', u'/');
    while (payload.size() % 4 != 0)
        payload.append(u'=');
    const std::optional<QByteArray> bytes = crypto::fromBase64(payload);
    if (!bytes)
        throw RelayClientError::credentials();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    // Reading before the error check is harmless: a failed parse gives an empty object, and sub is
    // then not a string.
    const QJsonValue sub = document.object().value(QStringLiteral("sub"));
    if (error.error != QJsonParseError::NoError || !document.isObject() || !sub.isString()
        || sub.toString().isEmpty())
        throw RelayClientError::credentials();
    return sub.toString();
}

} // namespace orvane
