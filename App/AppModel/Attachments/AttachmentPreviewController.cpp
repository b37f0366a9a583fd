#include "App/AppModel/Attachments/AttachmentPreviewController.h"

#include "Chat/ChatService.h"
#include "Platform/BackgroundWork.h"
#include "Platform/Clock.h"
#include "Platform/ConcurrencyLimiter.h"
#include "Platform/Logging.h"
#include "Platform/Paths.h"
#include "Platform/Timestamp.h"
#include "Platform/Uuid.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <qcoro/qcorofuture.h>

#include <algorithm>

#include <sys/stat.h>

namespace orvane {

namespace {

const QString kUnavailableForAccount = QStringLiteral("Preview is unavailable for this account.");
const QString kPreviewFailed = QStringLiteral("This attachment couldn’t be previewed.");
constexpr qsizetype kExtensionLength = 10;

struct EntryStatus {
    bool isDirectory = false;
    Timestamp modified;
};

// What the entry itself is, a link's own status for a link.
std::optional<EntryStatus> entryStatus(const QString &path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return EntryStatus{S_ISDIR(status.st_mode),
                       Timestamp::fromSecondsSince1970(double(status.st_mtim.tv_sec)
                                                       + double(status.st_mtim.tv_nsec) / 1e9)};
}

// A folder with what is in it, never following a link; anything else by itself.
void removeEntry(const QString &path) {
    if (path.isEmpty())
        return;
    const std::optional<EntryStatus> status = entryStatus(path);
    if (status && status->isDirectory)
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

QString defaultTemporaryRoot() {
    try {
        return Paths::temporaryDirectory() + QStringLiteral("/OrvaneAttachmentPreview");
    } catch (const PathError &error) {
        qCWarning(lcGeneral) << "No private temporary folder for attachment previews:" << error.what();
        return QString();
    }
}

// Downloads go only into a folder of ours that nobody else can enter or swap.
void requirePrivateFolder(const QString &destination) {
    const QString folder = QFileInfo(destination).path();
    if (destination.isEmpty() || !Paths::isPrivateDirectory(folder))
        throw PathError(folder, QStringLiteral("is not a private folder"));
}

void restrictPermissions(const QString &file) {
    struct stat status {};
    const QByteArray native = QFile::encodeName(file);
    if (::lstat(native.constData(), &status) != 0 || !S_ISREG(status.st_mode) || ::chmod(native.constData(), 0600) != 0)
        throw PathError(file, QStringLiteral("could not be made private"));
}

// Waits for a slot, then downloads into `destination` in a private folder and makes the file
// private. `holdsSlot` says whether the caller must give a slot back, also when this throws.
QCoro::Task<void> downloadWithSlot(QPointer<ConcurrencyLimiter> limiter, bool &holdsSlot,
                                   std::shared_ptr<ChatService> service, MessageAttachment attachment,
                                   QString destination, qint64 byteLimit, CancelToken token) {
    if (!limiter)
        throw CancellationError();
    co_await limiter->acquire(token);
    holdsSlot = true;
    token.throwIfCancelled();
    requirePrivateFolder(destination);
    co_await service->downloadPreview(std::move(attachment), QUrl::fromLocalFile(destination), byteLimit, token);
    token.throwIfCancelled();
    restrictPermissions(destination);
}

bool isCancellation(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError &) {
        return true;
    } catch (...) {
        return false;
    }
}

// The extension of the name's last path component; a leading dot starts a name, not an extension.
QString extensionOf(const QString &name) {
    const QString last = name.section(u'/', -1);
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot > 0 ? last.mid(dot + 1) : QString();
}

} // namespace

AttachmentPreviewController::AttachmentPreviewController(Clock &clock, std::optional<QString> temporaryRoot,
                                                         int thumbnailConcurrency, const PreviewImageDecoder *decoder,
                                                         QObject *parent)
    : QObject(parent), m_clock(clock), m_decoder(decoder),
      m_temporaryRoot(temporaryRoot.value_or(defaultTemporaryRoot())),
      m_thumbnailLimiter(new ConcurrencyLimiter(thumbnailConcurrency > 1 ? 2 : 1, this)),
      m_previewLimiter(new ConcurrencyLimiter(1, this)), m_imageCache(kImageCacheCostLimit) {
    prepareTemporaryRoot();
    if (!m_temporaryRoot.isEmpty())
        m_sessionDirectory = m_temporaryRoot + u'/' + newUuidString();
    makeSessionDirectory();
}

AttachmentPreviewController::~AttachmentPreviewController() {
    // Nobody is left to wait for: requests still waiting get nothing, tasks end without effect.
    for (auto &[key, load] : m_thumbnailTasks) {
        for (auto &[id, waiter] : load.waiters)
            waiter.resume(nullptr);
    }
    removeSessionDirectory();
}

void AttachmentPreviewController::setCurrentPreview(std::optional<AttachmentPreviewItem> item) {
    if (item == m_currentPreview)
        return;
    m_currentPreview = std::move(item);
    Q_EMIT currentPreviewChanged();
}

void AttachmentPreviewController::setPreviewState(AttachmentPreviewState state) {
    if (state == m_previewState)
        return;
    m_previewState = std::move(state);
    Q_EMIT previewStateChanged();
}

int AttachmentPreviewController::thumbnailConcurrency() const {
    return m_thumbnailLimiter->maximum();
}

bool AttachmentPreviewController::isThumbnailAttachment(const MessageAttachment &attachment) {
    return !attachment.driveURL && attachment.contentType.toLower().startsWith(QStringLiteral("image/"));
}

QString AttachmentPreviewController::thumbnailKey(const QString &accountID, const MessageAttachment &attachment) {
    return QStringList{accountID, attachment.id, attachment.resourceName.value_or(QString()), attachment.contentType}
        .join(u'\n');
}

void AttachmentPreviewController::bind(const QString &accountID, const std::shared_ptr<ChatService> &service) {
    const std::shared_ptr<ChatService> bound = m_service.lock();
    if (m_accountID == accountID && bound && bound == service)
        return;
    rebind(accountID, service);
}

void AttachmentPreviewController::rebind(const QString &accountID, const std::shared_ptr<ChatService> &service) {
    forgetEverything();
    m_accountID = accountID;
    m_service = service;
    // The folder exists before anyone hears of the new generation and asks again.
    makeSessionDirectory();
    Q_EMIT cacheGenerationChanged();
}

void AttachmentPreviewController::reset() {
    forgetEverything();
    // Told last, so that views asking again find everything gone.
    Q_EMIT cacheGenerationChanged();
}

void AttachmentPreviewController::forgetEverything() {
    ++m_cacheGeneration;
    QStringList keys;
    for (const auto &[key, load] : m_thumbnailTasks)
        keys.append(key);
    for (const QString &key : std::as_const(keys))
        cancelThumbnail(key);
    m_previewTask = TaskHandle();
    m_imageCache.clear();
    setCurrentPreview(std::nullopt);
    setPreviewState(AttachmentPreviewState::idle());
    removeSessionDirectory();
    m_sessionDirectory = m_temporaryRoot.isEmpty() ? QString() : m_temporaryRoot + u'/' + newUuidString();
    m_accountID.reset();
    m_service.reset();
}

void AttachmentPreviewController::forget(const QList<MessageAttachment> &attachments) {
    const QString account = m_accountID.value_or(QString());
    QSet<QString> keys;
    for (const MessageAttachment &attachment : attachments)
        keys.insert(thumbnailKey(account, attachment));
    for (const QString &key : std::as_const(keys)) {
        cancelThumbnail(key);
        m_imageCache.remove(key);
    }
    if (m_currentPreview && keys.contains(thumbnailKey(account, m_currentPreview->attachment)))
        closePreview();
}

QCoro::Task<PreviewImagePointer> AttachmentPreviewController::thumbnail(MessageAttachment attachment,
                                                                         CancelToken token) {
    if (!isThumbnailAttachment(attachment) || !m_accountID)
        co_return PreviewImagePointer();
    const std::shared_ptr<ChatService> service = m_service.lock();
    if (!service || token.isCancelled())
        co_return PreviewImagePointer();
    const QString key = thumbnailKey(*m_accountID, attachment);
    if (const PreviewImagePointer *cached = m_imageCache.object(key))
        co_return *cached;
    if (m_thumbnailTasks.find(key) == m_thumbnailTasks.end()) {
        startThumbnailLoad(key, attachment, service);
        // A back end that answers at once has already finished the load.
        if (m_thumbnailTasks.find(key) == m_thumbnailTasks.end()) {
            const PreviewImagePointer *finished = m_imageCache.object(key);
            co_return finished ? *finished : PreviewImagePointer();
        }
    }
    ThumbnailLoad &load = m_thumbnailTasks.at(key);
    const QUuid loadID = load.id;
    const QUuid waiterID = QUuid::createUuid();
    const OneShot<PreviewImagePointer> answer;
    load.waiters.emplace(waiterID, answer);
    // A token may be cancelled on any thread: the waiter leaves its load on the main thread.
    const QPointer<AttachmentPreviewController> self(this);
    const CancelRegistration registration(token, [self, key, loadID, waiterID] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, key, loadID, waiterID] {
                if (self)
                    self->removeWaiter(key, loadID, waiterID);
            },
            Qt::QueuedConnection);
    });
    co_return co_await answer;
}

void AttachmentPreviewController::startThumbnailLoad(const QString &key, const MessageAttachment &attachment,
                                                     const std::shared_ptr<ChatService> &service) {
    const QUuid loadID = QUuid::createUuid();
    m_thumbnailTasks[key].id = loadID;
    TaskHandle task = TaskHandle::start(
        [controller = QPointer(this), limiter = QPointer(m_thumbnailLimiter), service, decoder = m_decoder,
         attachment, destination = destinationURL(attachment), key, loadID](CancelToken token) {
            return loadThumbnail(controller, limiter, service, decoder, attachment, destination, key, loadID, token);
        });
    const auto load = m_thumbnailTasks.find(key);
    if (load != m_thumbnailTasks.end() && load->second.id == loadID)
        load->second.task = std::move(task);
}

QCoro::Task<void> AttachmentPreviewController::loadThumbnail(QPointer<AttachmentPreviewController> controller,
                                                            QPointer<ConcurrencyLimiter> limiter,
                                                            std::shared_ptr<ChatService> service,
                                                            const PreviewImageDecoder *decoder,
                                                            MessageAttachment attachment, QString destination,
                                                            QString key, QUuid loadID, CancelToken token) {
    PreviewImagePointer image;
    bool holdsSlot = false;
    try {
        co_await downloadWithSlot(limiter, holdsSlot, service, attachment, destination, kThumbnailByteLimit, token);
        if (decoder) {
            const QFuture<PreviewImagePointer> decoding =
                inBackground([decoder, destination] { return decoder->decodeFile(destination, kThumbnailPixelSize); });
            PreviewImagePointer decoded = co_await decoding;
            if (!token.isCancelled())
                image = std::move(decoded);
        }
    } catch (...) {
        image.reset();
    }
    if (holdsSlot && limiter)
        limiter->release();
    // A thumbnail's file never outlives its load.
    removeEntry(destination);
    if (controller)
        controller->finishThumbnail(key, loadID, image, image ? std::max<qint64>(image->byteCost(), 1) : 1);
}

void AttachmentPreviewController::finishThumbnail(const QString &key, const QUuid &loadID,
                                                  const PreviewImagePointer &image, qint64 cost) {
    const auto found = m_thumbnailTasks.find(key);
    if (found == m_thumbnailTasks.end() || found->second.id != loadID)
        return;
    ThumbnailLoad load = std::move(found->second);
    m_thumbnailTasks.erase(found);
    // It is ending by itself; nothing to cancel.
    load.task.detach();
    if (image)
        m_imageCache.insert(key, new PreviewImagePointer(image), cost);
    for (auto &[id, waiter] : load.waiters)
        waiter.resume(image);
}

void AttachmentPreviewController::cancelThumbnail(const QString &key) {
    const auto found = m_thumbnailTasks.find(key);
    if (found == m_thumbnailTasks.end())
        return;
    ThumbnailLoad load = std::move(found->second);
    m_thumbnailTasks.erase(found);
    load.task.cancel();
    for (auto &[id, waiter] : load.waiters)
        waiter.resume(nullptr);
}

void AttachmentPreviewController::removeWaiter(const QString &key, const QUuid &loadID, const QUuid &waiterID) {
    const auto found = m_thumbnailTasks.find(key);
    if (found == m_thumbnailTasks.end() || found->second.id != loadID)
        return;
    auto &waiters = found->second.waiters;
    if (const auto waiter = waiters.find(waiterID); waiter != waiters.end()) {
        const OneShot<PreviewImagePointer> answer = waiter->second;
        waiters.erase(waiter);
        answer.resume(nullptr);
    }
    // A load lives only while somebody waits for it.
    if (waiters.empty())
        cancelThumbnail(key);
}

void AttachmentPreviewController::preview(const MessageAttachment &attachment) {
    const std::shared_ptr<ChatService> service = m_service.lock();
    if (!m_accountID || !service) {
        setPreviewState(AttachmentPreviewState::failed(kUnavailableForAccount));
        return;
    }
    const std::optional<QUuid> itemID = m_currentPreview ? std::optional(m_currentPreview->id) : std::nullopt;
    // Callers cancel the previous download first; replacing the handle must not cancel this one.
    m_previewTask.detach();
    m_previewTask = TaskHandle::start([controller = QPointer(this), limiter = QPointer(m_previewLimiter), service,
                                       attachment, destination = destinationURL(attachment),
                                       generation = m_cacheGeneration, account = *m_accountID,
                                       itemID](CancelToken token) {
        return downloadPreview(controller, limiter, service, attachment, destination, generation, account, itemID,
                               token);
    });
}

QCoro::Task<void> AttachmentPreviewController::downloadPreview(QPointer<AttachmentPreviewController> controller,
                                                              QPointer<ConcurrencyLimiter> limiter,
                                                              std::shared_ptr<ChatService> service,
                                                              MessageAttachment attachment, QString destination,
                                                              qint64 generation, QString accountID,
                                                              std::optional<QUuid> itemID, CancelToken token) {
    std::exception_ptr failure;
    bool holdsSlot = false;
    try {
        co_await downloadWithSlot(limiter, holdsSlot, service, attachment, destination, kPreviewByteLimit, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (holdsSlot && limiter)
        limiter->release();
    if (!failure) {
        if (controller)
            controller->publishPreview(generation, accountID, itemID, destination);
        else
            removeEntry(destination);
        co_return;
    }
    removeEntry(destination);
    if (!isCancellation(failure) && controller)
        controller->failPreview(generation, itemID);
}

void AttachmentPreviewController::publishPreview(qint64 generation, const QString &accountID,
                                                 const std::optional<QUuid> &itemID, const QString &file) {
    const bool current = m_currentPreview && itemID == m_currentPreview->id && generation == m_cacheGeneration
        && m_accountID == accountID;
    if (!current) {
        // Nobody shows it any more.
        removeEntry(file);
        return;
    }
    AttachmentPreviewItem item = *m_currentPreview;
    item.fileURL = QUrl::fromLocalFile(file);
    setCurrentPreview(std::move(item));
    setPreviewState(AttachmentPreviewState::ready());
}

void AttachmentPreviewController::failPreview(qint64 generation, const std::optional<QUuid> &itemID) {
    if (m_currentPreview && itemID == m_currentPreview->id && generation == m_cacheGeneration)
        setPreviewState(AttachmentPreviewState::failed(kPreviewFailed));
}

void AttachmentPreviewController::retryPreview() {
    if (!m_currentPreview)
        return;
    m_previewTask.cancel();
    AttachmentPreviewItem item = *m_currentPreview;
    if (item.fileURL)
        removeEntry(item.fileURL->toLocalFile());
    item.fileURL.reset();
    setCurrentPreview(item);
    setPreviewState(AttachmentPreviewState::loading());
    preview(item.attachment);
}

void AttachmentPreviewController::closePreview() {
    m_previewTask = TaskHandle();
    if (m_currentPreview && m_currentPreview->fileURL && !m_sessionDirectory.isEmpty()) {
        const QString file = m_currentPreview->fileURL->toLocalFile();
        if (QFileInfo(file).absolutePath() == QFileInfo(m_sessionDirectory).absoluteFilePath())
            removeEntry(file);
    }
    setCurrentPreview(std::nullopt);
    setPreviewState(AttachmentPreviewState::idle());
}

QString AttachmentPreviewController::destinationURL(const MessageAttachment &attachment) const {
    if (m_sessionDirectory.isEmpty())
        return QString();
    QString extension;
    for (const QChar character : extensionOf(attachment.name).toLower()) {
        if (character.unicode() < 128 && character.isLetterOrNumber())
            extension.append(character);
    }
    QString name = newUuidString();
    if (!extension.isEmpty())
        name += u'.' + extension.left(kExtensionLength);
    return m_sessionDirectory + u'/' + name;
}

void AttachmentPreviewController::prepareTemporaryRoot() {
    if (m_temporaryRoot.isEmpty())
        return;
    try {
        Paths::makePrivateDirectory(m_temporaryRoot);
    } catch (const PathError &error) {
        // Someone else's folder, or a link: nothing in it is ours to prune or use.
        qCWarning(lcGeneral) << "Attachment preview folder refused:" << error.what();
        m_temporaryRoot.clear();
        return;
    }
    const Timestamp now = m_clock.wallNow();
    QDirIterator entries(m_temporaryRoot, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const std::optional<EntryStatus> status = entryStatus(path);
        if (status && status->isDirectory && now.secondsSince(status->modified) > kStaleAfterSeconds)
            QDir(path).removeRecursively();
    }
}

void AttachmentPreviewController::makeSessionDirectory() {
    if (m_sessionDirectory.isEmpty())
        return;
    try {
        Paths::makePrivateDirectory(m_sessionDirectory);
    } catch (const PathError &error) {
        qCWarning(lcGeneral) << "Attachment download folder not made:" << error.what();
    }
}

void AttachmentPreviewController::removeSessionDirectory() {
    removeEntry(m_sessionDirectory);
}

} // namespace orvane
