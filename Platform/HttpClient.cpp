#include "Platform/HttpClient.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include "Platform/OneShot.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace orvane {

namespace {

// Receives cookies and keeps none, so no request ever carries one.
class DiscardingCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

// The destination of a download: created exclusively, removed again unless committed.
class DownloadFile final {
public:
    explicit DownloadFile(const QString &path) : m_path(QFile::encodeName(path)) {
        m_descriptor = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_descriptor < 0)
            throw std::system_error(errno, std::generic_category(), "cannot create the download file");
    }
    ~DownloadFile() {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
            ::unlink(m_path.constData());
        }
    }
    DownloadFile(const DownloadFile &) = delete;
    DownloadFile &operator=(const DownloadFile &) = delete;

    // False once a write failed; the error is kept for throwIfFailed() and commit().
    bool write(const QByteArray &data) {
        const char *next = data.constData();
        qsizetype left = data.size();
        while (left > 0 && m_error == 0) {
            const ssize_t written = ::write(m_descriptor, next, static_cast<size_t>(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0) {
                m_error = errno;
            } else {
                next += written;
                left -= written;
            }
        }
        return m_error == 0;
    }

    [[nodiscard]] bool failed() const { return m_error != 0; }

    void throwIfFailed() const {
        if (m_error != 0)
            throw std::system_error(m_error, std::generic_category(), "cannot write the download file");
    }

    // Syncs and closes the complete file; on failure it is removed.
    void commit() {
        if (m_error == 0 && ::fsync(m_descriptor) != 0)
            m_error = errno;
        throwIfFailed();
        const int descriptor = m_descriptor;
        m_descriptor = -1;
        ::close(descriptor);
    }

private:
    QByteArray m_path;
    int m_descriptor = -1;
    int m_error = 0;
};

// The request body as Qt sees it: streamed, so Qt never buffers all of it, and readable only
// once. After some connection drops Qt sends a request again on its own; refusing the rewind
// turns that into an error instead of a second, silent send.
class OnceOnlyBody final : public QIODevice {
public:
    OnceOnlyBody(std::shared_ptr<QIODevice> source, QByteArray bytes, qint64 length)
        : m_source(std::move(source)), m_bytes(std::move(bytes)), m_remaining(length) {
        if (m_source)
            connect(m_source.get(), &QIODevice::readyRead, this, &QIODevice::readyRead);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }
    // Qt rewinds only to send again; the first send reads from the start without asking.
    bool reset() override { return false; }
    qint64 bytesAvailable() const override {
        const qint64 available = m_source ? m_source->bytesAvailable() : m_bytes.size() - m_offset;
        return std::min(available, m_remaining);
    }

protected:
    qint64 readData(char *data, qint64 maximum) override {
        if (m_remaining == 0)
            return -1;
        maximum = std::min(maximum, m_remaining);
        qint64 count = 0;
        if (m_source) {
            count = m_source->read(data, maximum);
            // A source that ends before the declared length fails the request.
            if (count == 0 && !m_source->isSequential() && m_source->atEnd())
                count = -1;
        } else {
            count = std::min(maximum, m_bytes.size() - m_offset);
            std::memcpy(data, m_bytes.constData() + m_offset, static_cast<size_t>(count));
            m_offset += count;
        }
        if (count > 0)
            m_remaining -= count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    std::shared_ptr<QIODevice> m_source;
    QByteArray m_bytes;
    qsizetype m_offset = 0;
    qint64 m_remaining;
};

struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

enum class AbortReason { none, cancelled, timedOut, fileFailed, tooLarge };

// Shared with callbacks that may run after the exchange ended.
struct AbortState {
    QPointer<QNetworkReply> reply;
    AbortReason reason = AbortReason::none;
};

// Aborts from a fresh turn of the event loop (callers may be on another thread, or inside a
// signal of an object the resumed coroutine destroys). A reply that has finished by then keeps
// its outcome.
void abortSoon(const std::shared_ptr<AbortState> &state, AbortReason reason) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [state, reason] {
            if (state->reply == nullptr || state->reply->isFinished() || state->reason != AbortReason::none)
                return;
            state->reason = reason;
            state->reply->abort();
        },
        Qt::QueuedConnection);
}

// Every method but GET and HEAD goes out with a body, empty or not, so none can be repeated.
QNetworkReply *start(QNetworkAccessManager &manager, QNetworkRequest networkRequest, const HttpRequest &request) {
    const QByteArray &method = request.method;
    const bool safe = method == "GET" || method == "HEAD";
    if (safe && request.bodyDevice == nullptr && request.body.isEmpty())
        return method == "GET" ? manager.get(networkRequest) : manager.head(networkRequest);

    qint64 length = request.body.size();
    if (request.contentLength)
        length = *request.contentLength;
    else if (request.bodyDevice)
        length = request.bodyDevice->isSequential() ? -1 : request.bodyDevice->size() - request.bodyDevice->pos();
    // Without a length Qt would buffer the stream, and could then send it twice.
    if (length < 0)
        throw std::invalid_argument("A sequential request body needs a content length.");
    auto body = std::make_unique<OnceOnlyBody>(request.bodyDevice, request.bodyDevice ? QByteArray() : request.body,
                                               length);
    networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, length);
    networkRequest.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    QNetworkReply *reply = manager.sendCustomRequest(networkRequest, method, body.get());
    body.release()->setParent(reply);
    return reply;
}

QNetworkRequest networkRequestFor(const HttpRequest &request) {
    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    return networkRequest;
}

// Qt reports HTTP error statuses as reply errors too; those are answers, not transport failures.
bool isTransportFailure(QNetworkReply::NetworkError error, bool hasStatus) {
    if (!hasStatus)
        return true;
    return error != QNetworkReply::NoError
           && (error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ContentReSendError
               || error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure);
}

HttpTransportError transportError(QNetworkReply::NetworkError error, AbortReason reason) {
    using Kind = HttpTransportError::Kind;
    if (reason == AbortReason::timedOut)
        return HttpTransportError(Kind::timedOut, true);
    switch (error) {
    // Failures before a byte of the request could leave.
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return HttpTransportError(Kind::connectionFailed, false);
    case QNetworkReply::SslHandshakeFailedError:
        return HttpTransportError(Kind::tlsFailed, false);
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return HttpTransportError(Kind::connectionFailed, true);
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return HttpTransportError(Kind::timedOut, true);
    default:
        return HttpTransportError(Kind::other, true);
    }
}

bool isSuccess(QNetworkReply &reply) {
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status <= 299;
}

// Moves what has arrived into the file; bodies of other statuses are dropped.
void drain(QNetworkReply &reply, DownloadFile &file, const std::shared_ptr<AbortState> &state) {
    const bool keep = isSuccess(reply) && !file.failed();
    while (reply.bytesAvailable() > 0) {
        const QByteArray chunk = reply.read(1 << 16);
        if (keep && !file.write(chunk)) {
            abortSoon(state, AbortReason::fileFailed);
            return;
        }
    }
}

QCoro::Task<HttpResponse> exchange(QNetworkAccessManager *manager, HttpRequest request, CancelToken token,
                                   DownloadFile *file) {
    token.throwIfCancelled();
    const std::unique_ptr<QNetworkReply, ReplyDeleter> reply(start(*manager, networkRequestFor(request), request));
    auto state = std::make_shared<AbortState>();
    state->reply = reply.get();

    // Declared after the reply: destroyed first, so no callback outlives this exchange.
    QObject context;
    QTimer silence;
    silence.setSingleShot(true);
    silence.setInterval(std::chrono::milliseconds(std::llround(request.timeoutSeconds * 1000)));
    QObject::connect(&silence, &QTimer::timeout, &context, [state] { abortSoon(state, AbortReason::timedOut); });
    const auto activity = [&silence] { silence.start(); };
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &context, activity);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &context, activity);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &context, activity);
    if (file != nullptr) {
        QObject::connect(reply.get(), &QNetworkReply::readyRead, &context,
                         [&reply, file, state] { drain(*reply, *file, state); });
    }
    // Checked as the head and each piece arrive, and once more at the end: a body that came whole
    // before the abort could run is refused all the same.
    const auto tooLarge = [&reply, most = request.maxBodyBytes] {
        if (!most)
            return false;
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        return reply->bytesAvailable() > *most || (declared.isValid() && declared.toLongLong() > *most);
    };
    if (file == nullptr && request.maxBodyBytes) {
        const auto refuseWhenTooLarge = [tooLarge, state] {
            if (tooLarge())
                abortSoon(state, AbortReason::tooLarge);
        };
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &context, refuseWhenTooLarge);
        QObject::connect(reply.get(), &QNetworkReply::readyRead, &context, refuseWhenTooLarge);
    }
    silence.start();
    const CancelRegistration registration(token, [state] { abortSoon(state, AbortReason::cancelled); });

    co_await reply.get();

    if (file != nullptr)
        drain(*reply, *file, state);
    if (state->reason == AbortReason::cancelled)
        throw CancellationError();
    if (state->reason == AbortReason::tooLarge || (file == nullptr && tooLarge()))
        throw HttpBodyTooLarge();
    if (file != nullptr)
        file->throwIfFailed();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportFailure(reply->error(), status.isValid()))
        throw transportError(reply->error(), state->reason);

    HttpResponse response;
    response.status = status.toInt();
    response.headers = reply->rawHeaderPairs();
    if (file == nullptr)
        response.body = reply->readAll();
    co_return response;
}

// Bytes of a streamed body that may wait for the reader, and the most Qt may buffer besides.
constexpr qint64 kStreamQueueBytes = 256 * 1024;
constexpr qint64 kStreamReplyBufferBytes = 64 * 1024;

} // namespace

struct HttpBodyStream::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QByteArray> chunks;
    qint64 queuedBytes = 0;
    bool complete = false;
    bool cancelled = false;
    std::exception_ptr failure;
    bool pumpPosted = false;

    // Main thread only.
    QPointer<QNetworkReply> reply;
    std::shared_ptr<AbortState> abort;
    QTimer *silence = nullptr;
    std::optional<HttpResponse> head;
};

namespace {

using StreamState = HttpBodyStream::State;

void captureHead(StreamState &state, QNetworkReply &reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (state.head || !status.isValid())
        return;
    HttpResponse head;
    head.status = status.toInt();
    head.headers = reply.rawHeaderPairs();
    state.head = std::move(head);
}

// Main thread: moves what arrived into the queue while it has room, and settles the stream once
// the reply has finished and handed over everything.
void pump(const std::shared_ptr<StreamState> &state) {
    QNetworkReply *reply = state->reply;
    {
        const std::lock_guard lock(state->mutex);
        state->pumpPosted = false;
        if (reply == nullptr || state->cancelled)
            return;
        while (state->queuedBytes < kStreamQueueBytes && reply->bytesAvailable() > 0) {
            QByteArray chunk = reply->read(kStreamReplyBufferBytes);
            state->queuedBytes += chunk.size();
            state->chunks.push_back(std::move(chunk));
        }
        if (reply->isFinished() && reply->bytesAvailable() == 0) {
            const bool hasStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
            if (state->abort->reason == AbortReason::cancelled)
                state->cancelled = true;
            else if (isTransportFailure(reply->error(), hasStatus))
                state->failure = std::make_exception_ptr(transportError(reply->error(), state->abort->reason));
            else
                state->complete = true;
            state->reply = nullptr;
            reply->deleteLater();
        }
    }
    // The reader taking bytes counts as activity too.
    if (state->silence != nullptr && state->reply != nullptr)
        state->silence->start();
    state->changed.notify_all();
}

void postPump(const std::shared_ptr<StreamState> &state) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [state] { pump(state); }, Qt::QueuedConnection);
}

// Any thread: wakes the reader at once, then aborts and releases the reply on the main thread.
void cancelStream(const std::shared_ptr<StreamState> &state) {
    {
        const std::lock_guard lock(state->mutex);
        if (state->cancelled)
            return;
        state->cancelled = true;
        state->chunks.clear();
        state->queuedBytes = 0;
    }
    state->changed.notify_all();
    QCoreApplication *application = QCoreApplication::instance();
    if (application == nullptr)
        return;
    QMetaObject::invokeMethod(
        application,
        [state] {
            QNetworkReply *reply = state->reply;
            if (reply == nullptr)
                return;
            state->reply = nullptr;
            state->abort->reason = AbortReason::cancelled;
            reply->abort();
            reply->deleteLater();
        },
        Qt::QueuedConnection);
}

} // namespace

std::optional<QByteArray> HttpResponse::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

const char *HttpBodyTooLarge::what() const noexcept {
    return "The response was larger than allowed.";
}

const char *HttpTransportError::what() const noexcept {
    switch (m_kind) {
    case Kind::timedOut: return "The request timed out.";
    case Kind::connectionFailed: return "The connection to the server failed.";
    case Kind::tlsFailed: return "The secure connection to the server could not be established.";
    case Kind::other: break;
    }
    return "The request failed.";
}

HttpBodyStream::HttpBodyStream(std::shared_ptr<State> state, CancelToken token)
    : m_state(std::move(state)), m_registration(std::move(token), [state = m_state] { cancelStream(state); }) {}

HttpBodyStream::~HttpBodyStream() {
    cancelStream(m_state);
}

QByteArray HttpBodyStream::read() {
    State &state = *m_state;
    std::unique_lock lock(state.mutex);
    state.changed.wait(lock, [&state] {
        return state.cancelled || !state.chunks.empty() || state.complete || state.failure;
    });
    if (state.cancelled)
        throw CancellationError();
    if (state.chunks.empty()) {
        if (state.failure)
            std::rethrow_exception(state.failure);
        return {};
    }
    QByteArray chunk = std::move(state.chunks.front());
    state.chunks.pop_front();
    state.queuedBytes -= chunk.size();
    const bool needsPump = !state.pumpPosted && !state.complete && !state.failure;
    state.pumpPosted = state.pumpPosted || needsPump;
    lock.unlock();
    if (needsPump)
        postPump(m_state);
    return chunk;
}

void HttpBodyStream::cancel() {
    cancelStream(m_state);
}

HttpClient::HttpClient(QNetworkAccessManager *manager)
    : m_ownedManager(manager == nullptr ? std::make_unique<QNetworkAccessManager>() : nullptr),
      m_manager(manager == nullptr ? m_ownedManager.get() : manager) {
    m_manager->setCache(nullptr);
    m_manager->setCookieJar(new DiscardingCookieJar(m_manager));
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpClient::~HttpClient() = default;

namespace {

QPointer<QNetworkAccessManager> &sharedManager() {
    static QPointer<QNetworkAccessManager> manager;
    return manager;
}

// Run by the application object's destructor while it is still the application: stopping the
// manager's thread closes its sockets, which can load the TLS back end, and that needs the
// application object. Left to the object's children, the manager would go after it.
void destroySharedManager() {
    delete sharedManager().data();
}

} // namespace

HttpClient &HttpClient::shared() {
    // The client itself is deliberately never destroyed.
    static auto *client = [] {
        sharedManager() = new QNetworkAccessManager(QCoreApplication::instance());
        qAddPostRoutine(destroySharedManager);
        return new HttpClient(sharedManager().data());
    }();
    return *client;
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request, CancelToken token) {
    co_return co_await exchange(m_manager, std::move(request), std::move(token), nullptr);
}

QCoro::Task<HttpStreamedResponse> HttpClient::stream(HttpRequest request, CancelToken token) {
    token.throwIfCancelled();
    auto state = std::make_shared<StreamState>();
    QNetworkReply *reply = start(*m_manager, networkRequestFor(request), request);
    reply->setReadBufferSize(kStreamReplyBufferBytes);
    state->reply = reply;
    state->abort = std::make_shared<AbortState>();
    state->abort->reply = reply;

    // Owned by the reply, so every callback ends with it.
    state->silence = new QTimer(reply);
    state->silence->setSingleShot(true);
    state->silence->setInterval(std::chrono::milliseconds(std::llround(request.timeoutSeconds * 1000)));
    const std::shared_ptr<AbortState> abort = state->abort;
    QObject::connect(state->silence, &QTimer::timeout, reply, [abort] { abortSoon(abort, AbortReason::timedOut); });
    QTimer *silence = state->silence;
    const auto activity = [silence] { silence->start(); };
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, activity);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, activity);

    const OneShot<void> headReady;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [state, reply, headReady] {
        if (state->silence != nullptr)
            state->silence->start();
        captureHead(*state, *reply);
        if (state->head)
            headReady.resume();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [state] { pump(state); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [state, reply, headReady] {
        captureHead(*state, *reply);
        // Nothing more arrives: what is left goes at the reader's pace.
        if (state->silence != nullptr)
            state->silence->stop();
        state->silence = nullptr;
        pump(state);
        headReady.resume();
    });
    silence->start();

    {
        const CancelRegistration registration(token, [abort] { abortSoon(abort, AbortReason::cancelled); });
        co_await headReady;
    }

    if (abort->reason == AbortReason::cancelled || token.isCancelled()) {
        cancelStream(state);
        throw CancellationError();
    }
    if (!state->head) {
        std::exception_ptr failure;
        {
            const std::lock_guard lock(state->mutex);
            failure = state->failure;
        }
        cancelStream(state);
        if (failure)
            std::rethrow_exception(failure);
        throw HttpTransportError(HttpTransportError::Kind::other, true);
    }
    HttpStreamedResponse response;
    response.head = *state->head;
    response.body = std::make_unique<HttpBodyStream>(state, token);
    co_return response;
}

QCoro::Task<HttpResponse> HttpClient::download(HttpRequest request, QString destinationPath, CancelToken token) {
    token.throwIfCancelled();
    DownloadFile file(destinationPath);
    HttpResponse response = co_await exchange(m_manager, std::move(request), std::move(token), &file);
    if (response.status >= 200 && response.status <= 299)
        file.commit();
    co_return response;
}

} // namespace orvane
