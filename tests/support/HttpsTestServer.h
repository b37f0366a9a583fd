#pragma once

#include "AsyncTestHelpers.h"
#include "TestCertificateAuthority.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// A real HTTPS/1.1 server on 127.0.0.1 (a port the system picks) with a certificate of the test
// authority for the given host names. Each route (method + path, exact or prefix) answers from a
// queue of scripted responses, then from its handler, then with the server's default (404 with
// a JSON body). Every request is recorded. Requests may have a Content-Length or a chunked body;
// connections are kept alive.
class HttpsTestServer final {
public:
    struct RecordedRequest {
        QByteArray method;
        QByteArray target; // path and query as they came over the wire, percent-encoded
        QString path;      // decoded
        QList<QPair<QString, QString>> query; // decoded, in the order sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // Also when the body was not kept (see setKeepsBodies).
        qint64 bodySize = 0;
        QByteArray bodyDigest; // SHA-256

        // First header of that name, compared case-insensitively.
        [[nodiscard]] std::optional<QByteArray> header(const QByteArray &name) const;
        // First query item of that name.
        [[nodiscard]] std::optional<QString> queryValue(const QString &name) const;
        // What follows "Bearer " in the Authorization header; nothing without such a header.
        [[nodiscard]] std::optional<QString> bearerToken() const;
        // The body when it is one JSON object.
        [[nodiscard]] std::optional<QJsonObject> jsonBody() const;
    };

    struct Response {
        enum class Kind {
            answer,      // status, headers and body
            drop,        // close the connection without answering
            neverAnswer, // keep the connection open and say nothing
        };
        Kind kind = Kind::answer;
        int status = 200;
        // A Content-Length is added unless given here, or a Transfer-Encoding is (the body then
        // carries its own framing). One larger than the body makes the server close the
        // connection after the body, which a client sees as a cut-off transfer.
        QList<QPair<QByteArray, QByteArray>> headers{};
        QByteArray body{};
        // When set, the answer (or drop) waits until this gate opens.
        std::optional<Gate> holdUntil{};

        [[nodiscard]] static Response json(int status, const QByteArray &body);
        [[nodiscard]] static Response json(int status, const QJsonObject &body);
        [[nodiscard]] static Response dropConnection();
        [[nodiscard]] static Response neverAnswer();
        [[nodiscard]] Response heldAt(Gate gate) const;
    };

    using Handler = std::function<Response(const RecordedRequest &)>;
    enum class Match { exact, prefix };

    explicit HttpsTestServer(QStringList hostNames,
                             const TestCertificateAuthority &authority = TestCertificateAuthority::shared());
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer &) = delete;
    HttpsTestServer &operator=(const HttpsTestServer &) = delete;

    [[nodiscard]] quint16 port() const;
    [[nodiscard]] const QStringList &hostNames() const;

    // Routes are chosen exact path first, then the longest matching prefix; the path compared is
    // the decoded path without the query.
    void enqueue(const QByteArray &method, const QString &path, Response response, Match match = Match::exact);
    void setHandler(const QByteArray &method, const QString &path, Handler handler, Match match = Match::exact);
    void setDefaultResponse(Response response);
    // With false, request bodies with a Content-Length are only counted and hashed as they
    // arrive, never held, so a test can send more than memory should hold; `body` stays empty.
    void setKeepsBodies(bool keep);

    [[nodiscard]] QList<RecordedRequest> requests() const;
    [[nodiscard]] QList<RecordedRequest> requests(const QByteArray &method, const QString &path) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace orvane
