#pragma once

#include "App/AppModel/Attachments/AvatarDownloadGate.h"
#include "App/AppModel/Attachments/AvatarPhotoCache.h"
#include "App/Widgets/AvatarPhotoSource.h"
#include "Google/GoogleEndpoints.h"
#include "Platform/CancelToken.h"
#include "Platform/SharedTask.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

namespace orvane {

class Clock;
class HttpClient;

// Member photos, for the signed-in account: fetched only from the chat service's avatar hosts,
// four at a time through the shared HTTP client (no cache, no cookies, no redirects), at most
// 2,000,000 bytes, decoded off the main thread into pictures of at most 128 pixels and kept, 256
// of them. A failed address is not asked again for 60 seconds. Another account starts a new
// epoch: what is cached, failed or loading is dropped, and loads of the old epoch end without
// effect. Avatars ask it at paint (photo()); it says when an address has loaded so that they
// repaint. Main thread only.
class AppAvatarPhotoCache final : public AvatarPhotoSource, public AvatarPhotoCache {
    Q_OBJECT

public:
    static constexpr qint64 kByteLimit = 2'000'000;
    static constexpr int kPixelSize = 128;
    static constexpr int kPhotoCost = 65'536;
    static constexpr int kCostLimit = 16'777'216;
    static constexpr qsizetype kMostPending = 64;
    static constexpr qsizetype kMostFailures = 256;
    static constexpr double kFailureSeconds = 60;
    static constexpr double kSilenceSeconds = 10;
    static constexpr double kTotalSeconds = 15;

    // Without `http` every load fails. `clock` times the failures.
    AppAvatarPhotoCache(HttpClient *http, Clock &clock, GoogleEndpoints endpoints, QObject *parent = nullptr);
    ~AppAvatarPhotoCache() override;

    // The cached photo, or nothing while it loads (started here when allowed), failed or is refused.
    [[nodiscard]] std::optional<QImage> photo(const QUrl &url) override;
    // The photo, loading it when needed; nothing for a refused, failing or too busy address and
    // for a load that another epoch overtook.
    [[nodiscard]] QCoro::Task<std::optional<QImage>> image(QUrl url);
    void setAccount(const std::optional<QString> &accountID) override;

    [[nodiscard]] bool isAllowed(const QUrl &url) const;
    [[nodiscard]] qsizetype pendingCount() const { return m_pending.size(); }
    [[nodiscard]] qsizetype failureCount() const { return m_failed.size(); }
    [[nodiscard]] qsizetype cachedCount() const { return m_cache.count(); }
    [[nodiscard]] const AvatarDownloadGate &gate() const { return m_gate; }

private:
    static QCoro::Task<std::optional<QImage>> loadImage(QPointer<AppAvatarPhotoCache> cache, QUrl url, QUuid epoch,
                                                        CancelToken token);
    static QCoro::Task<std::optional<QImage>> fetchImage(HttpClient *http, QUrl url, CancelToken token);
    [[nodiscard]] bool recentlyFailed(const QUrl &url) const;

    HttpClient *m_http;
    Clock &m_clock;
    const GoogleEndpoints m_endpoints;
    QCache<QUrl, QImage> m_cache{kCostLimit};
    QHash<QUrl, SharedTask<std::optional<QImage>>> m_pending;
    // Monotonic seconds of each address's last failure.
    QHash<QUrl, double> m_failed;
    std::optional<QString> m_accountID;
    QUuid m_epoch = QUuid::createUuid();
    AvatarDownloadGate m_gate;
};

} // namespace orvane
