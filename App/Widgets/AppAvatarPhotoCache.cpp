/*
 * Serves photos by address from memory and lets callers that ask for the same missing one share a
 * load. image() records the load as pending, loadImage() waits for a place at the gate, and
 * fetchImage() streams and decodes under a deadline; image() then files the result as cached or
 * failed. The account may change, or the cache go away, during a wait, so image() and loadImage()
 * carry a guarded pointer and their starting epoch and test both afterwards.
 */
#include "App/Widgets/AppAvatarPhotoCache.h"

#include "App/Widgets/ThumbnailDecoder.h"
#include "Google/GoogleProfilePhoto.h"
#include "Platform/BackgroundWork.h"
#include "Platform/Clock.h"
#include "Platform/HttpClient.h"

#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <chrono>
#include <stdexcept>

namespace orvane {

namespace {

constexpr qsizetype kReservedBytes = 32'768;

// The body up to the cap, read on a worker thread as it streams in.
QImage readPhoto(HttpBodyStream &body, const CancelToken &token) {
    QByteArray bytes;
    bytes.reserve(kReservedBytes);
    for (QByteArray chunk = body.read(); !chunk.isEmpty(); chunk = body.read()) {
        token.throwIfCancelled();
        // Tested before appending, so the buffer stays within the cap even when the server
        // declared no length. With 1,990,000 bytes held, a chunk of 16,384 would make 2,006,384
        // and throws, which fetchImage() turns into no photo.
        if (bytes.size() + chunk.size() > AppAvatarPhotoCache::kByteLimit)
            throw std::length_error("The photo is too large.");
        bytes.append(chunk);
    }
    return ThumbnailDecoder::decodeBytes(bytes, AppAvatarPhotoCache::kPixelSize);
}

bool isImageResponse(const HttpResponse &head) {
    // "Image/JPEG; q=1" becomes "image/jpeg"; a missing header becomes an empty type and is
    // refused.
    const QByteArray type = head.header("Content-Type").value_or(QByteArray()).split(';').first().trimmed().toLower();
    return head.status == 200 && type.startsWith("image/");
}

bool declaresTooMuch(const HttpResponse &head) {
    bool known = false;
    const qint64 length = head.header("Content-Length").value_or(QByteArray()).trimmed().toLongLong(&known);
    // A missing or unreadable length passes here, and readPhoto() counts the bytes instead.
    return known && length > AppAvatarPhotoCache::kByteLimit;
}

} // namespace

AppAvatarPhotoCache::AppAvatarPhotoCache(HttpClient *http, Clock &clock, GoogleEndpoints endpoints, QObject *parent)
    : AvatarPhotoSource(parent), m_http(http), m_clock(clock), m_endpoints(std::move(endpoints)) {}

AppAvatarPhotoCache::~AppAvatarPhotoCache() {
    for (const SharedTask<std::optional<QImage>> &load : std::as_const(m_pending))
        load.cancel();
}

bool AppAvatarPhotoCache::isAllowed(const QUrl &url) const {
    return isAllowedAvatarURL(url, m_endpoints);
}

bool AppAvatarPhotoCache::recentlyFailed(const QUrl &url) const {
    const auto failed = m_failed.constFind(url);
    // A failure at second 100 refuses the address until second 160. The monotonic clock keeps
    // changes of the wall clock out of this.
    return failed != m_failed.constEnd() && m_clock.monotonicNow() - *failed < kFailureSeconds;
}

std::optional<QImage> AppAvatarPhotoCache::photo(const QUrl &url) {
    if (const QImage *cached = m_cache.object(url))
        return *cached;
    // The same tests as in image(), made first so that repeated painting does not create
    // coroutines that would only be refused or join a running load.
    if (isAllowed(url) && !m_pending.contains(url) && !recentlyFailed(url) && m_pending.size() < kMostPending) {
        // Runs on by itself; its end is announced with photoLoaded().
        const QCoro::Task<std::optional<QImage>> loading = image(url);
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QImage>> AppAvatarPhotoCache::image(QUrl url) {
    if (!isAllowed(url))
        co_return std::nullopt;
    if (const QImage *cached = m_cache.object(url))
        co_return *cached;
    if (const auto pending = m_pending.constFind(url); pending != m_pending.constEnd()) {
        // Copied out of the hash, because the entry may be removed while this caller waits.
        const SharedTask<std::optional<QImage>> joined = *pending;
        co_return co_await joined.wait();
    }
    if (recentlyFailed(url) || m_pending.size() >= kMostPending)
        co_return std::nullopt;

    const QUuid epoch = m_epoch;
    const QPointer<AppAvatarPhotoCache> self(this);
    const auto load = SharedTask<std::optional<QImage>>::start(
        [self, url, epoch](CancelToken token) { return loadImage(self, url, epoch, token); });
    // This coroutine does not suspend between the lookup above and this entry, so the next caller
    // for the address finds the load and joins it.
    m_pending.insert(url, load);
    std::optional<QImage> photo;
    try {
        photo = co_await load.wait();
    } catch (...) {
        photo.reset();
    }
    // Only the epoch that started the load may write down its end.
    if (!self || self->m_epoch != epoch)
        co_return std::nullopt;
    // After an account change the entry under this address may belong to a newer load, so the
    // removal has to follow the epoch test.
    self->m_pending.remove(url);
    if (photo) {
        // The cost is flat, whatever the picture's size: 16,777,216 / 65,536 = 256 photos fit, and
        // one more evicts the least recently used. The cache owns the copy.
        self->m_cache.insert(url, new QImage(*photo), kPhotoCost);
        Q_EMIT self->photoLoaded(url);
    } else {
        // Emptying the whole table keeps it bounded, at the price that addresses which failed
        // moments ago may be asked again early.
        if (self->m_failed.size() >= kMostFailures)
            self->m_failed.clear();
        self->m_failed.insert(url, self->m_clock.monotonicNow());
    }
    co_return photo;
}

void AppAvatarPhotoCache::setAccount(const std::optional<QString> &accountID) {
    if (accountID == m_accountID)
        return;
    m_accountID = accountID;
    // The epoch changes before the loads are cancelled, so a coroutine that resumes because of the
    // cancelling already finds itself outdated.
    m_epoch = QUuid::createUuid();
    for (const SharedTask<std::optional<QImage>> &load : std::as_const(m_pending))
        load.cancel();
    m_pending.clear();
    m_failed.clear();
    m_cache.clear();
}

QCoro::Task<std::optional<QImage>> AppAvatarPhotoCache::loadImage(QPointer<AppAvatarPhotoCache> cache, QUrl url,
                                                                  QUuid epoch, CancelToken token) {
    if (!cache)
        co_return std::nullopt;
    try {
        co_await cache->m_gate.acquire();
    } catch (const CancellationError &) {
        co_return std::nullopt;
    }
    // A place at the gate is held from here on, so even a load that is no longer wanted has to
    // give it back while the cache exists.
    if (token.isCancelled() || !cache || cache->m_epoch != epoch) {
        if (cache)
            cache->m_gate.release();
        co_return std::nullopt;
    }
    std::optional<QImage> photo = co_await fetchImage(cache->m_http, url, token);
    // Reached after failed transfers too, since fetchImage() turns their exceptions into an empty
    // result.
    if (cache)
        cache->m_gate.release();
    if (token.isCancelled() || !cache || cache->m_epoch != epoch)
        co_return std::nullopt;
    co_return photo;
}

QCoro::Task<std::optional<QImage>> AppAvatarPhotoCache::fetchImage(HttpClient *http, QUrl url, CancelToken token) {
    if (!http)
        co_return std::nullopt;
    // Ends the transfer however busy the server keeps it.
    const CancelToken transfer = token.child();
    QTimer deadline;
    deadline.setSingleShot(true);
    // The timer fires while the coroutine is suspended. It is a local, so leaving the coroutine
    // destroys it and a finished transfer is not cancelled late.
    QObject::connect(&deadline, &QTimer::timeout, [transfer] { transfer.cancel(); });
    deadline.start(std::chrono::milliseconds(qint64(kTotalSeconds * 1000)));

    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeoutSeconds = kSilenceSeconds;
    try {
        HttpStreamedResponse response = co_await http->stream(std::move(request), transfer);
        if (!isImageResponse(response.head) || declaresTooMuch(response.head))
            co_return std::nullopt;
        // Kept here too, so that the stream ends on this thread.
        const std::shared_ptr<HttpBodyStream> body(std::move(response.body));
        const QFuture<QImage> reading = inBackground([body, transfer] { return readPhoto(*body, transfer); });
        const QImage photo = co_await reading;
        // A null picture is returned as no photo, so that image() records a failure instead of
        // caching it.
        if (photo.isNull() || transfer.isCancelled())
            co_return std::nullopt;
        co_return photo;
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace orvane
