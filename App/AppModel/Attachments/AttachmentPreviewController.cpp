#include "App/AppModel/Attachments/AttachmentPreviewController.h"

#include "Chat/ChatService.h"
#include "Platform/Clock.h"
#include "Platform/Logging.h"
#include "Platform/Paths.h"
#include "Platform/Timestamp.h"
#include "Platform/Uuid.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>

namespace orvane {

namespace {

// The modification time of the entry itself, a link's own time for a link.
std::optional<Timestamp> ownModificationTime(const QString &path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return Timestamp::fromSecondsSince1970(double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1e9);
}

bool isRealDirectory(const QString &path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Removes the entry at `path`; a folder with what is in it, never following a link.
void removeEntry(const QString &path) {
    if (isRealDirectory(path))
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

} // namespace

AttachmentPreviewController::AttachmentPreviewController(Clock &clock, std::optional<QString> temporaryRoot,
                                                         int thumbnailConcurrency)
    : m_clock(clock), m_temporaryRoot(temporaryRoot.value_or(defaultTemporaryRoot())),
      m_thumbnailConcurrency(thumbnailConcurrency < 2 ? 1 : 2) {
    prepareTemporaryRoot();
    makeSessionDirectory();
}

AttachmentPreviewController::~AttachmentPreviewController() = default;

void AttachmentPreviewController::bind(const QString &accountID, const std::shared_ptr<ChatService> &service) {
    if (m_accountID == accountID && m_service.lock() == service)
        return;
    reset();
    m_accountID = accountID;
    m_service = service;
}

void AttachmentPreviewController::forget(const QList<MessageAttachment> &attachments) {
    Q_UNUSED(attachments);
}

void AttachmentPreviewController::reset() {
    ++m_cacheGeneration;
    removeSessionDirectory();
    makeSessionDirectory();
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
    QDirIterator entries(m_temporaryRoot, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const std::optional<Timestamp> modified = ownModificationTime(path);
        if (modified && now.secondsSince(*modified) > kStaleAfterSeconds)
            removeEntry(path);
    }
}

void AttachmentPreviewController::makeSessionDirectory() {
    m_sessionDirectory.clear();
    if (m_temporaryRoot.isEmpty())
        return;
    const QString path = m_temporaryRoot + u'/' + newUuidString();
    try {
        Paths::makePrivateDirectory(path);
        m_sessionDirectory = path;
    } catch (const PathError &error) {
        qCWarning(lcGeneral) << "Attachment download folder not made:" << error.what();
    }
}

void AttachmentPreviewController::removeSessionDirectory() {
    if (!m_sessionDirectory.isEmpty())
        removeEntry(m_sessionDirectory);
}

} // namespace orvane
