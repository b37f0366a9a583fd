#pragma once

#include "App/AppModel/Attachments/AttachmentPreviewItem.h"
#include "App/AppModel/Attachments/AttachmentPreviewState.h"
#include "App/AppModel/Attachments/PreviewImage.h"
#include "Chat/MessageAttachment.h"
#include "Platform/CancelToken.h"
#include "Platform/OneShot.h"
#include "Platform/TaskHandle.h"

#include <QCache>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>

namespace orvane {

class ChatService;
class Clock;
class ConcurrencyLimiter;

// Attachment thumbnails and the full preview of one attachment, for the signed-in account. Every
// byte comes through the bound back end into a private folder of this binding, under a root in
// the private temporary folder; thumbnails are decoded off the main thread by the views' decoder
// and kept in memory by their decoded size. Concurrent requests for one thumbnail share one
// download; a load lives while somebody waits for it. Results are published only while the
// identity they were started for (load, or generation, account and preview) still stands; late
// ones change nothing and their files go. The model keeps one for its whole life and binds it to
// each session, resets it or makes it forget attachments. Main thread only.
class AttachmentPreviewController final : public QObject {
    Q_OBJECT

public:
    // Folders of earlier runs older than this are removed when the controller is made.
    static constexpr double kStaleAfterSeconds = 86'400;
    static constexpr qint64 kThumbnailByteLimit = 8'388'608;
    static constexpr qint64 kPreviewByteLimit = 209'715'200;
    static constexpr int kThumbnailPixelSize = 640;
    static constexpr qint64 kImageCacheCostLimit = 33'554'432;

    // `temporaryRoot` absent: "OrvaneAttachmentPreview" in the private temporary folder of
    // Paths. Prepares the root and this run's folder; failures leave downloads failing.
    // Thumbnails load one at a time below a concurrency of 2, else two at a time. Without a
    // decoder no thumbnail can be made.
    AttachmentPreviewController(Clock &clock, std::optional<QString> temporaryRoot, int thumbnailConcurrency,
                                const PreviewImageDecoder *decoder = nullptr, QObject *parent = nullptr);
    // Deletes this binding's folder; loads and the preview end without effect.
    ~AttachmentPreviewController() override;

    // The attachment whose preview sheet is open, and how far its download has come.
    [[nodiscard]] const std::optional<AttachmentPreviewItem> &currentPreview() const { return m_currentPreview; }
    void setCurrentPreview(std::optional<AttachmentPreviewItem> item);
    [[nodiscard]] const AttachmentPreviewState &previewState() const { return m_previewState; }
    void setPreviewState(AttachmentPreviewState state);
    // Changes whenever the cached thumbnails are thrown away, so that views ask again.
    [[nodiscard]] qint64 cacheGeneration() const { return m_cacheGeneration; }

    [[nodiscard]] const QString &temporaryRoot() const { return m_temporaryRoot; }
    // This binding's download folder: `temporaryRoot`/<UUID>; empty when the root was refused.
    [[nodiscard]] const QString &sessionDirectory() const { return m_sessionDirectory; }
    [[nodiscard]] int thumbnailConcurrency() const;
    [[nodiscard]] ConcurrencyLimiter &thumbnailLimiter() const { return *m_thumbnailLimiter; }
    [[nodiscard]] ConcurrencyLimiter &previewLimiter() const { return *m_previewLimiter; }
    [[nodiscard]] const std::optional<QString> &accountID() const { return m_accountID; }
    // Thumbnail loads in flight.
    [[nodiscard]] qsizetype thumbnailLoadCount() const { return qsizetype(m_thumbnailTasks.size()); }
    [[nodiscard]] bool hasCachedThumbnail(const QString &key) const { return m_imageCache.contains(key); }

    // An image that is not a Drive file: the only kind that gets a thumbnail.
    [[nodiscard]] static bool isThumbnailAttachment(const MessageAttachment &attachment);
    // Account id, attachment id, resource name (or nothing) and content type, one per line.
    [[nodiscard]] static QString thumbnailKey(const QString &accountID, const MessageAttachment &attachment);

    // Binds to a session; resets first unless both the account and the living back-end object
    // are the ones already bound. The back end is held weakly.
    void bind(const QString &accountID, const std::shared_ptr<ChatService> &service);
    // Resets and binds again to this session in one new generation, even when it is the bound one.
    void rebind(const QString &accountID, const std::shared_ptr<ChatService> &service);
    // Forgets everything: loads answered with nothing, the preview closed, the cache emptied, this
    // binding's folder deleted, unbound. The next bind makes a new folder.
    void reset();
    // Forgets the thumbnails of these attachments and closes a preview of one of them.
    void forget(const QList<MessageAttachment> &attachments);

    // The decoded thumbnail of an image attachment, or nothing: for other attachments, while
    // unbound, and for any failure or cancellation, none of which is remembered.
    [[nodiscard]] QCoro::Task<PreviewImagePointer> thumbnail(MessageAttachment attachment, CancelToken token);
    // Downloads the attachment of the prepared `currentPreview`; the state follows.
    void preview(const MessageAttachment &attachment);
    // Downloads the current preview's attachment again, under the same item.
    void retryPreview();
    // Cancels the preview's download, deletes its file and hides the sheet.
    void closePreview();
    // Cancels one thumbnail load; its waiters get nothing.
    void cancelThumbnail(const QString &key);

    // A new file path in this binding's folder: a UUID and at most ten ASCII letters or digits of
    // the name's extension, lower-cased.
    [[nodiscard]] QString destinationURL(const MessageAttachment &attachment) const;
    // Makes the root private (0700, ours, not a link) and removes the folders in it last modified
    // more than a day ago, never following a link. Files, links and hidden entries stay.
    void prepareTemporaryRoot();
    // Makes this binding's folder, private.
    void makeSessionDirectory();

Q_SIGNALS:
    void currentPreviewChanged();
    void previewStateChanged();
    void cacheGenerationChanged();

private:
    struct ThumbnailLoad {
        QUuid id;
        TaskHandle task;
        std::map<QUuid, OneShot<PreviewImagePointer>> waiters;
    };

    static QCoro::Task<void> loadThumbnail(QPointer<AttachmentPreviewController> controller,
                                           QPointer<ConcurrencyLimiter> limiter,
                                           std::shared_ptr<ChatService> service, const PreviewImageDecoder *decoder,
                                           MessageAttachment attachment, QString destination, QString key,
                                           QUuid loadID, CancelToken token);
    static QCoro::Task<void> downloadPreview(QPointer<AttachmentPreviewController> controller,
                                             QPointer<ConcurrencyLimiter> limiter,
                                             std::shared_ptr<ChatService> service, MessageAttachment attachment,
                                             QString destination, qint64 generation, QString accountID,
                                             std::optional<QUuid> itemID, CancelToken token);
    void startThumbnailLoad(const QString &key, const MessageAttachment &attachment,
                            const std::shared_ptr<ChatService> &service);
    void finishThumbnail(const QString &key, const QUuid &loadID, const PreviewImagePointer &image, qint64 cost);
    void removeWaiter(const QString &key, const QUuid &loadID, const QUuid &waiterID);
    void publishPreview(qint64 generation, const QString &accountID, const std::optional<QUuid> &itemID,
                        const QString &file);
    void failPreview(qint64 generation, const std::optional<QUuid> &itemID);
    // What a reset forgets, without telling anyone.
    void forgetEverything();
    void removeSessionDirectory();

    Clock &m_clock;
    const PreviewImageDecoder *m_decoder;
    QString m_temporaryRoot;
    ConcurrencyLimiter *m_thumbnailLimiter;
    ConcurrencyLimiter *m_previewLimiter;
    std::optional<AttachmentPreviewItem> m_currentPreview;
    AttachmentPreviewState m_previewState;
    qint64 m_cacheGeneration = 0;
    QCache<QString, PreviewImagePointer> m_imageCache;
    std::optional<QString> m_accountID;
    std::weak_ptr<ChatService> m_service;
    std::map<QString, ThumbnailLoad> m_thumbnailTasks;
    TaskHandle m_previewTask;
    QString m_sessionDirectory;
};

} // namespace orvane
