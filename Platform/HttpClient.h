#pragma once

#include "Platform/CancelToken.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace orvane {

struct HttpRequest {
    QByteArray method{};
    QUrl url{};
    QList<QPair<QByteArray, QByteArray>> headers{};
    QByteArray body{};
    // A streamed body, open for reading; used instead of `body` when set. The request keeps it
    // alive until the exchange ends.
    std::shared_ptr<QIODevice> bodyDevice{};
    // Sent as "Content-Length"; required with a sequential `bodyDevice` (std::invalid_argument
    // otherwise). The body is streamed, never held whole in memory.
    std::optional<qint64> contentLength{};
    // Longest silence allowed: the time without any byte sent or received.
    double timeoutSeconds = 60;
    // For send(): the longest response body taken. A longer one, declared or arriving, ends the
    // exchange with HttpBodyTooLarge as soon as it shows, so it is never held whole.
    std::optional<qint64> maxBodyBytes{};
};

struct HttpResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers{};
    QByteArray body{};

    // The first header of that name, compared case-insensitively.
    [[nodiscard]] std::optional<QByteArray> header(const QByteArray &name) const;
};

// The exchange ended without a complete HTTP response.
class HttpTransportError : public std::exception {
public:
    enum class Kind { timedOut, connectionFailed, tlsFailed, other };

    HttpTransportError(Kind kind, bool maybeSent) : m_kind(kind), m_maybeSent(maybeSent) {}

    [[nodiscard]] Kind kind() const { return m_kind; }
    // False only when the request certainly never reached the server (no connection, no TLS
    // session); a write that failed with true has an unknown outcome.
    [[nodiscard]] bool maybeSent() const { return m_maybeSent; }
    [[nodiscard]] const char *what() const noexcept override;

private:
    Kind m_kind;
    bool m_maybeSent;
};

// The body of a response as it arrives, for a reader on a worker thread while the transfer runs
// on the main thread. At most a small, fixed amount of the body waits in memory: the transfer
// pauses until the reader has taken what arrived. Destroying the stream cancels it.
class HttpBodyStream final {
public:
    struct State;

    HttpBodyStream(std::shared_ptr<State> state, CancelToken token);
    ~HttpBodyStream();
    HttpBodyStream(const HttpBodyStream &) = delete;
    HttpBodyStream &operator=(const HttpBodyStream &) = delete;

    // The next bytes of the body in order, waiting until some arrive; empty once the body is
    // complete. Throws HttpTransportError when the transfer failed and CancellationError once the
    // stream or the token of the request was cancelled. Blocks, so never on the main thread.
    [[nodiscard]] QByteArray read();
    // Stops the transfer; later reads throw CancellationError. Safe on any thread, repeatable.
    void cancel();

private:
    std::shared_ptr<State> m_state;
    CancelRegistration m_registration;
};

// The response's body was longer than the request's maxBodyBytes.
class HttpBodyTooLarge : public std::exception {
public:
    [[nodiscard]] const char *what() const noexcept override;
};

// A response whose body has not arrived yet: the status and headers (`head.body` stays empty),
// and the stream that delivers the body.
struct HttpStreamedResponse {
    HttpResponse head;
    std::unique_ptr<HttpBodyStream> body;
};

// The process's HTTP client: no disk cache, no cookies, redirects never followed (a 3xx comes
// back as the response and the caller decides), HTTP/2 where the server offers it. Every request
// is sent once; retrying is the caller's business. Used from the main thread only, and it must
// outlive the requests it runs.
class HttpClient final {
public:
    // Uses `manager` (configured as above, not owned) or, without one, a manager of its own.
    explicit HttpClient(QNetworkAccessManager *manager = nullptr);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    [[nodiscard]] static HttpClient &shared();

    // The whole response, its body held in memory. Throws HttpTransportError, or
    // CancellationError when `token` was cancelled before the response was complete.
    [[nodiscard]] QCoro::Task<HttpResponse> send(HttpRequest request, CancelToken token);

    // Streams a 2xx body into a new file at `destinationPath` (created 0600, never over an
    // existing file or through a symbolic link) and returns the response with an empty body.
    // Any other status leaves no file and drops its body. Creating, writing or syncing the file
    // throws std::system_error; a failure of any kind removes the partial file.
    [[nodiscard]] QCoro::Task<HttpResponse> download(HttpRequest request, QString destinationPath, CancelToken token);

    // Returns as soon as the status and headers are in; the body follows through the stream, also
    // for error statuses. Throws HttpTransportError, or CancellationError when `token` was
    // cancelled, before that; cancelling `token` later cancels the stream.
    [[nodiscard]] QCoro::Task<HttpStreamedResponse> stream(HttpRequest request, CancelToken token);

private:
    std::unique_ptr<QNetworkAccessManager> m_ownedManager;
    QNetworkAccessManager *m_manager;
};

} // namespace orvane
