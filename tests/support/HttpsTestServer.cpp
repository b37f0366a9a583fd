#include "HttpsTestServer.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <vector>

namespace orvane {

namespace {

// Applies only while the blank line that ends the head has not arrived.
constexpr qsizetype maximumHeaderBytes = 1 << 20;

// The first match wins when a field is repeated; names compare without case, as HTTP requires.
std::optional<QByteArray> findHeader(const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name) {
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// On incomplete, serve() waits for more bytes; on malformed, it aborts the connection without an
// answer.
enum class ParseResult { incomplete, malformed, complete };

// Decodes a chunked body starting at `position`; on success `end` is the offset after it.
ParseResult parseChunked(const QByteArray &buffer, qsizetype position, QByteArray &body, qsizetype &end) {
    // Each round reads a hexadecimal size line, then that many bytes and their line end. Example
    // from offset 0: "4\r\nWiki\r\n0\r\n\r\n" gives size 4 with its data at 3, then a size line at
    // 9, then size 0 with the empty line at 12, so `end` is 14. `position` is not kept between
    // calls, so an incomplete body is decoded again from its start when more bytes arrive.
    for (;;) {
        const qsizetype lineEnd = buffer.indexOf("\r\n", position);
        if (lineEnd < 0)
            return ParseResult::incomplete;
        QByteArray sizeText = buffer.mid(position, lineEnd - position);
        if (const qsizetype extension = sizeText.indexOf(';'); extension >= 0)
            sizeText.truncate(extension);
        bool ok = false;
        const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return ParseResult::malformed;
        position = lineEnd + 2;
        if (size == 0) {
            // Optional trailer fields, then an empty line.
            if (buffer.mid(position, 2) == "\r\n") {
                end = position + 2;
                return ParseResult::complete;
            }
            const qsizetype trailerEnd = buffer.indexOf("\r\n\r\n", position);
            if (trailerEnd < 0)
                return ParseResult::incomplete;
            end = trailerEnd + 4;
            return ParseResult::complete;
        }
        if (buffer.size() < position + size + 2)
            return ParseResult::incomplete;
        if (buffer.mid(position + size, 2) != "\r\n")
            return ParseResult::malformed;
        body += buffer.mid(position, size);
        position += size + 2;
    }
}

// Reads the request line and header fields at the front of `buffer`; on success `bodyStart` is
// the offset where the body begins.
ParseResult parseHead(const QByteArray &buffer, HttpsTestServer::RecordedRequest &request, bool &keepAlive,
                      qsizetype &bodyStart) {
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return buffer.size() > maximumHeaderBytes ? ParseResult::malformed : ParseResult::incomplete;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3)
        return ParseResult::malformed;
    request = {};
    request.method = requestLine[0];
    request.target = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Refuses a line without a colon and one with an empty name.
        if (colon <= 0)
            return ParseResult::malformed;
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    bodyStart = headerEnd + 4;

    const qsizetype queryStart = request.target.indexOf('?');
    // The path is decoded and stands without the query, the form in which routes are matched;
    // `target` keeps the bytes as sent. Example: /v1/a%3Ab?x=1 gives the path /v1/a:b and the
    // query pair x, 1.
    request.path = QUrl::fromPercentEncoding(request.target.left(queryStart < 0 ? request.target.size() : queryStart));
    if (queryStart >= 0) {
        const QUrlQuery query(QString::fromLatin1(request.target.mid(queryStart + 1)));
        for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded))
            request.query.append({name, value});
    }
    const auto connection = findHeader(request.headers, "Connection").value_or(QByteArray()).toLower();
    // An HTTP/1.0 client gets a closing connection even if it asks to keep it alive.
    keepAlive = requestLine[2] == "HTTP/1.1" && connection != "close";
    return ParseResult::complete;
}

bool isChunked(const HttpsTestServer::RecordedRequest &request) {
    return findHeader(request.headers, "Transfer-Encoding").value_or(QByteArray()).toLower().contains("chunked");
}

// The declared body length; 0 without one, -1 when unreadable.
qint64 declaredLength(const HttpsTestServer::RecordedRequest &request) {
    const auto length = findHeader(request.headers, "Content-Length");
    if (!length)
        return 0;
    bool ok = false;
    const qint64 size = length->toLongLong(&ok);
    return ok && size >= 0 ? size : -1;
}

// Fills the same size and SHA-256 fields that pass() fills for a body not kept, so a test can
// check them either way.
void setBody(HttpsTestServer::RecordedRequest &request, QByteArray body) {
    request.bodySize = body.size();
    request.bodyDigest = QCryptographicHash::hash(body, QCryptographicHash::Sha256);
    request.body = std::move(body);
}

// Takes one complete request off the front of `buffer`.
ParseResult parseRequest(QByteArray &buffer, HttpsTestServer::RecordedRequest &request, bool &keepAlive) {
    qsizetype bodyStart = 0;
    if (const ParseResult head = parseHead(buffer, request, keepAlive, bodyStart); head != ParseResult::complete)
        return head;
    qsizetype end = bodyStart;
    // Transfer-Encoding takes precedence over Content-Length, as HTTP requires.
    if (isChunked(request)) {
        QByteArray body;
        const ParseResult result = parseChunked(buffer, bodyStart, body, end);
        if (result != ParseResult::complete)
            return result;
        setBody(request, std::move(body));
    } else {
        const qint64 size = declaredLength(request);
        if (size < 0)
            return ParseResult::malformed;
        if (buffer.size() < bodyStart + size)
            return ParseResult::incomplete;
        setBody(request, buffer.mid(bodyStart, size));
        end = bodyStart + size;
    }
    // Only a complete request is removed; other results leave the buffer whole for the next try.
    // Bytes after `end` belong to the next request on the connection.
    buffer.remove(0, end);
    return ParseResult::complete;
}

} // namespace

std::optional<QByteArray> HttpsTestServer::RecordedRequest::header(const QByteArray &name) const {
    return findHeader(headers, name);
}

std::optional<QString> HttpsTestServer::RecordedRequest::queryValue(const QString &name) const {
    for (const auto &[key, value] : query) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

std::optional<QString> HttpsTestServer::RecordedRequest::bearerToken() const {
    const QByteArray authorization = header("Authorization").value_or(QByteArray());
    if (!authorization.startsWith("Bearer "))
        return std::nullopt;
    return QString::fromUtf8(authorization.mid(7));
}

// An empty body, invalid JSON and a top-level array all give nothing.
std::optional<QJsonObject> HttpsTestServer::RecordedRequest::jsonBody() const {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

HttpsTestServer::Response HttpsTestServer::Response::json(int status, const QByteArray &body) {
    return Response{Kind::answer, status, {{"Content-Type", "application/json; charset=UTF-8"}}, body, std::nullopt};
}

HttpsTestServer::Response HttpsTestServer::Response::json(int status, const QJsonObject &body) {
    return json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

HttpsTestServer::Response HttpsTestServer::Response::dropConnection() {
    return Response{Kind::drop, 0, {}, {}, std::nullopt};
}

HttpsTestServer::Response HttpsTestServer::Response::neverAnswer() {
    return Response{Kind::neverAnswer, 0, {}, {}, std::nullopt};
}

HttpsTestServer::Response HttpsTestServer::Response::heldAt(Gate gate) const {
    Response held = *this;
    held.holdUntil = std::move(gate);
    return held;
}

struct HttpsTestServer::State {
    struct Route {
        QByteArray method;
        QString path;
        Match match;
        // Served from the front, one per request, before `handler` is asked.
        std::deque<Response> queue;
        Handler handler;
    };

    // A request whose body is being counted and hashed as it arrives instead of kept.
    struct PassingBody {
        RecordedRequest request;
        bool keepAlive = true;
        qint64 remaining = 0;
        std::shared_ptr<QCryptographicHash> digest;
    };

    struct Connection {
        // Stays valid because State owns the connections, and callbacks hold only weak pointers to
        // them.
        State *owner;
        QPointer<QSslSocket> socket;
        QByteArray buffer;
        bool answering = false; // requests on one connection are answered in order
        std::optional<PassingBody> passing{};
    };

    QStringList hostNames;
    std::vector<Route> routes;
    Response defaultResponse =
        Response::json(404, R"({"error":{"code":404,"message":"No scripted response.","status":"NOT_FOUND"}})");
    QList<RecordedRequest> recorded;
    bool keepsBodies = true;
    std::vector<std::shared_ptr<Connection>> connections;
    std::unique_ptr<QSslServer> server;
    // Receiver of every socket signal; declared last so it is destroyed first and no signal
    // reaches a half-destroyed server.
    QObject context;

    // Finds the route or adds an empty one, so a method, path and match kind have one entry shared
    // by queue and handler. The reference is good only until another route is added, as the vector
    // may then move its elements.
    Route &route(const QByteArray &method, const QString &path, Match match) {
        for (Route &route : routes) {
            if (route.method == method && route.path == path && route.match == match)
                return route;
        }
        return routes.emplace_back(Route{method, path, match, {}, {}});
    }

    // An exact route wins at once; otherwise the longest matching prefix does, whatever order they
    // were added in. Example: with the prefixes /v1/ and /v1/operations/, a request for
    // /v1/operations/7 goes to the second.
    Route *routeFor(const RecordedRequest &request) {
        Route *best = nullptr;
        for (Route &route : routes) {
            if (route.method != request.method)
                continue;
            if (route.match == Match::exact) {
                if (route.path == request.path)
                    return &route;
            } else if (request.path.startsWith(route.path)
                       && (best == nullptr || route.path.size() > best->path.size())) {
                best = &route;
            }
        }
        return best;
    }

    // Queued responses go first and are used up; then the handler answers, and without one the
    // default does. A route whose queue has run dry and that has no handler thus gives the default
    // response, not that of a shorter prefix.
    Response responseFor(const RecordedRequest &request) {
        Route *route = routeFor(request);
        if (route == nullptr)
            return defaultResponse;
        if (!route->queue.empty()) {
            Response response = std::move(route->queue.front());
            route->queue.pop_front();
            return response;
        }
        if (route->handler)
            return route->handler(request);
        return defaultResponse;
    }

    void accept() {
        while (server->hasPendingConnections()) {
            auto *socket = qobject_cast<QSslSocket *>(server->nextPendingConnection());
            if (socket == nullptr)
                continue;
            auto connection = std::make_shared<Connection>(Connection{this, socket, {}, false});
            connections.push_back(connection);
            std::weak_ptr<Connection> weak = connection;
            QObject::connect(socket, &QSslSocket::readyRead, &context, [weak] {
                if (auto connection = weak.lock())
                    connection->owner->serve(connection);
            });
            QObject::connect(socket, &QSslSocket::disconnected, &context, [this, socket] { forget(socket); });
            // Bytes may have arrived before readyRead was connected, and no signal would repeat
            // for them.
            serve(connection);
        }
    }

    // Runs inside the socket's own signal, so the socket must not be deleted on the spot. Dropping
    // the connection also makes a held answer for it lapse.
    void forget(QSslSocket *socket) {
        std::erase_if(connections, [socket](const auto &connection) { return connection->socket == socket; });
        socket->deleteLater();
    }

    // Starts passing the body of the request at the front of the buffer when bodies are not kept
    // and its length is declared.
    ParseResult beginPassing(Connection &connection) {
        RecordedRequest request;
        bool keepAlive = true;
        qsizetype bodyStart = 0;
        const ParseResult head = parseHead(connection.buffer, request, keepAlive, bodyStart);
        // A chunked request returns complete without setting `passing`, so serve() goes on to
        // parseRequest(), which keeps its body.
        if (head != ParseResult::complete || isChunked(request))
            return head;
        const qint64 size = declaredLength(request);
        if (size < 0)
            return ParseResult::malformed;
        connection.buffer.remove(0, bodyStart);
        connection.passing = PassingBody{std::move(request), keepAlive, size,
                                         std::make_shared<QCryptographicHash>(QCryptographicHash::Sha256)};
        return ParseResult::complete;
    }

    // Counts and hashes what arrived of a passing body; complete once all of it did.
    ParseResult pass(Connection &connection, RecordedRequest &request, bool &keepAlive) {
        PassingBody &passing = *connection.passing;
        // Takes no more than the body still needs. Example: with 10 bytes remaining and 14 in the
        // buffer, 10 are hashed and 4 stay as the start of the next request.
        const qint64 taken = std::min<qint64>(passing.remaining, connection.buffer.size());
        passing.digest->addData(QByteArrayView(connection.buffer).first(taken));
        connection.buffer.remove(0, taken);
        passing.remaining -= taken;
        passing.request.bodySize += taken;
        if (passing.remaining > 0)
            return ParseResult::incomplete;
        request = std::move(passing.request);
        request.bodyDigest = passing.digest->result();
        keepAlive = passing.keepAlive;
        connection.passing.reset();
        return ParseResult::complete;
    }

    // Handles as many requests as have arrived, and stops when one is incomplete or still waits
    // for its answer. The caller must hold its own shared pointer: abort() can lead to forget(),
    // which drops the one in `connections`.
    void serve(const std::shared_ptr<Connection> &connection) {
        while (!connection->answering && connection->socket) {
            connection->buffer += connection->socket->readAll();
            // A head that is still incomplete falls through to parseRequest(), which reports
            // incomplete as well. A body already being passed is finished that way even if
            // `keepsBodies` changes meanwhile.
            if (!keepsBodies && !connection->passing && beginPassing(*connection) == ParseResult::malformed) {
                connection->socket->abort();
                return;
            }
            RecordedRequest request;
            bool keepAlive = true;
            const ParseResult result = connection->passing ? pass(*connection, request, keepAlive)
                                                           : parseRequest(connection->buffer, request, keepAlive);
            if (result == ParseResult::incomplete)
                return;
            if (result == ParseResult::malformed) {
                connection->socket->abort();
                return;
            }
            // Recorded before a response is chosen, so a handler finds the request it is answering
            // in requests().
            recorded.append(request);
            Response response = responseFor(request);
            connection->answering = true;
            const bool head = request.method == "HEAD";
            if (response.holdUntil) {
                const Gate gate = *response.holdUntil;
                // The gate may open after the client has gone; the weak pointer then keeps the
                // answer from being written. Opening it also resumes serve(), for requests that
                // arrived meanwhile.
                std::weak_ptr<Connection> weak = connection;
                gate.whenOpen([weak, response, keepAlive, head] {
                    if (auto connection = weak.lock()) {
                        connection->owner->answer(connection, response, keepAlive, head);
                        connection->owner->serve(connection);
                    }
                });
                return;
            }
            answer(connection, response, keepAlive, head);
        }
    }

    // Leaves the connection ready for its next request only after a complete, kept-alive answer.
    void answer(const std::shared_ptr<Connection> &connection, const Response &response, bool keepAlive, bool head) {
        QSslSocket *socket = connection->socket;
        if (socket == nullptr)
            return;
        switch (response.kind) {
        case Response::Kind::drop:
            socket->abort();
            return;
        // `answering` stays set, so the connection remains open but no further request on it is
        // read.
        case Response::Kind::neverAnswer:
            return;
        case Response::Kind::answer:
            break;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        qint64 declaredLength = response.body.size();
        bool hasLength = false;
        // A scripted Content-Length is sent as it stands, even if it differs from the body's size;
        // only without one is the real size added.
        for (const auto &[name, value] : response.headers) {
            out += name + ": " + value + "\r\n";
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                hasLength = true;
                declaredLength = value.toLongLong();
            }
            // A scripted chunked body carries its own framing.
            if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
                hasLength = true;
        }
        if (!hasLength)
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        // Declaring more than is sent ends the connection after the body: with Content-Length 100
        // and a 40-byte body, the client gets 40 bytes and then the close, rather than waiting for
        // the other 60. An answer to HEAD carries a length without a body, so it is exempt.
        const bool close = !keepAlive || (!head && declaredLength > response.body.size());
        if (close)
            out += "Connection: close\r\n";
        out += "\r\n";
        if (!head)
            out += response.body;
        socket->write(out);
        if (close)
            socket->disconnectFromHost();
        else
            connection->answering = false;
    }
};

// Throws when the server can't listen. The signal handler captures the address of State, which
// stays the same because State lives on the heap.
HttpsTestServer::HttpsTestServer(QStringList hostNames, const TestCertificateAuthority &authority)
    : m_state(std::make_unique<State>()) {
    m_state->hostNames = std::move(hostNames);
    // No IP address in the certificate: a client reaching 127.0.0.1 must verify the host name.
    const TestCertificateAuthority::Leaf leaf = authority.issue(m_state->hostNames);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(leaf.certificate);
    configuration.setPrivateKey(leaf.privateKey);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    m_state->server = std::make_unique<QSslServer>();
    m_state->server->setSslConfiguration(configuration);
    QObject::connect(m_state->server.get(), &QSslServer::pendingConnectionAvailable, &m_state->context,
                     [state = m_state.get()] { state->accept(); });
    // Port 0 lets the system choose a free port, which port() then reports.
    if (!m_state->server->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("The test HTTPS server could not listen on 127.0.0.1.");
}

HttpsTestServer::~HttpsTestServer() = default;

quint16 HttpsTestServer::port() const {
    return m_state->server->serverPort();
}

const QStringList &HttpsTestServer::hostNames() const {
    return m_state->hostNames;
}

// Responses queued for the same route are used in the order they were added.
void HttpsTestServer::enqueue(const QByteArray &method, const QString &path, Response response, Match match) {
    m_state->route(method, path, match).queue.push_back(std::move(response));
}

// Replaces an earlier handler for the route and leaves queued responses in place; those still go
// first.
void HttpsTestServer::setHandler(const QByteArray &method, const QString &path, Handler handler, Match match) {
    m_state->route(method, path, match).handler = std::move(handler);
}

// When off, a body of declared length is only counted and hashed, so `body` stays empty and
// jsonBody() gives nothing for it.
void HttpsTestServer::setKeepsBodies(bool keep) {
    m_state->keepsBodies = keep;
}

void HttpsTestServer::setDefaultResponse(Response response) {
    m_state->defaultResponse = std::move(response);
}

QList<HttpsTestServer::RecordedRequest> HttpsTestServer::requests() const {
    return m_state->recorded;
}

// Compares the decoded path without its query, and exactly: a prefix finds nothing here. The
// result is a copy, in the order in which the requests became complete.
QList<HttpsTestServer::RecordedRequest> HttpsTestServer::requests(const QByteArray &method, const QString &path) const {
    QList<RecordedRequest> matching;
    for (const RecordedRequest &request : m_state->recorded) {
        if (request.method == method && request.path == path)
            matching.append(request);
    }
    return matching;
}

} // namespace orvane
