// The attachment operations of the demo service: an upload is remembered by location and
// fingerprint, and every download copies the source again, verifying it on the way.
#include "Demo/DemoChatService.h"

#include "Chat/AttachmentPolicy.h"
#include "Chat/ChatError.h"
#include "Chat/SHA256Digest.h"
#include "Platform/BackgroundWork.h"
#include "Platform/Crypto.h"
#include "Platform/Paths.h"
#include "Platform/Text.h"
#include "Platform/Uuid.h"
#include "Platform/PosixIo.h"

#include <QFile>
#include <QFuture>
#include <QMimeDatabase>

#include <cerrno>
#include <exception>
#include <memory>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qcoro/qcorofuture.h>

namespace orvane {

namespace {

// Cancellation and the size limits are checked once per chunk, so this bounds how much is read
// past a limit or after a cancel.
constexpr std::size_t kChunkBytes = 1'048'576;

ChatError newDestinationNeeded() { return ChatError::invalidInput(QStringLiteral("Choose a new local destination.")); }

ChatError uploadChanged() {
    return ChatError::invalidInput(QStringLiteral("The attached demo file changed. Attach it again."));
}

[[noreturn]] void throwSystemError(int error, const char *what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Owns one open file descriptor and closes it on every way out of a scope, exceptions included.
// Copying is deleted because two owners would close the same number twice, and the second close
// could hit a descriptor another thread had just opened.
class Descriptor final {
public:
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    ~Descriptor() {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    [[nodiscard]] int get() const { return m_descriptor; }
    // Closes now, reporting a failure that would otherwise lose written data.
    void close() {
        const int descriptor = m_descriptor;
        // Given up before closing, so the destructor leaves the number alone even when this
        // throws. On Linux the descriptor is released even when close reports EINTR, so that case
        // counts as closed and is not retried. Call this once: a second call would pass -1 and
        // throw.
        m_descriptor = -1;
        if (::close(descriptor) != 0 && errno != EINTR)
            throwSystemError(errno, "Could not close the file");
    }

private:
    int m_descriptor;
};

// Steps after the destination exists; the caller removes it when this throws.
void copyVerified(int source, int destination, const DemoChatService::DemoUpload &upload, qint64 limit,
                  const CancelToken &token) {
    crypto::Sha256Hasher hasher;
    std::vector<char> chunk(kChunkBytes);
    qint64 total = 0;
    // A count of zero ends the loop.
    while (const std::size_t count =
               posix::readSome(source, chunk.data(), chunk.size(), "Could not read the attached file")) {
        token.throwIfCancelled();
        total += qint64(count);
        // Checked before the write, so the destination holds no more than the limit or the
        // recorded size. With a recorded size of 1,500,000, a first full chunk of 1,048,576
        // passes, and a second would make 2,097,152 and throws unwritten.
        if (total > limit || total > upload.fingerprint.size)
            throw ChatError::invalidInput(QStringLiteral("The attached demo file changed or is too large."));
        hasher.update(chunk.data(), qsizetype(count));
        posix::writeAll(destination, chunk.data(), count, "Could not write the destination file");
    }
    const QString digest = SHA256Digest::fromBytes(hasher.finish())->hexPairs().join(QString());
    // The loop only catches a source that grew. This catches one that shrank, by its size, and one
    // rewritten at the same length, by its digest.
    if (total != upload.fingerprint.size || digest != upload.fingerprint.sha256)
        throw uploadChanged();
    // Forces the data to disk while the caller can still remove the copy, so a delayed write error
    // is not mistaken for a finished download.
    if (::fsync(destination) != 0)
        throwSystemError(errno, "Could not save the destination file");
}

// The extension as the file's last dot-separated piece; a name without a dot is all extension.
QString contentTypeForName(const QString &name) {
    // Skipping empty pieces makes "archive.tar.gz" give "gz", "README" give "README" and "notes."
    // give "notes". An empty name, or one of dots alone, leaves no piece and gets the default
    // type.
    const QStringList pieces = name.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const QString extension = pieces.isEmpty() ? QString() : pieces.last();
    if (extension.isEmpty())
        return QStringLiteral("application/octet-stream");
    // MatchExtension looks at the name alone, so the made-up file need not exist.
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
    // An unknown extension comes back as the default type, which is the answer wanted then too.
    return type.isValid() ? type.name() : QStringLiteral("application/octet-stream");
}

} // namespace

QCoro::Task<UploadedAttachment> DemoChatService::upload(QUrl fileURL, QString, CancelToken) {
    const AttachmentPolicy::Staged staged = AttachmentPolicy::stage(fileURL);
    // Futures are made apart from the co_await: GCC 12 destroys a capturing lambda that is a
    // temporary of a co_await expression twice.
    const QFuture<FileFingerprint> fingerprinting =
        inBackground([fileURL]() { return FileFingerprint::contentsOf(fileURL); });
    const FileFingerprint fingerprint = co_await fingerprinting;
    const QString resourceName = QStringLiteral("demo/attachments/") + newUuidString();
    // Stored only once the fingerprint is complete, so a failed read leaves no entry behind. Each
    // upload has its own new name, so attaching one file twice makes two independent entries.
    m_uploads.insert(resourceName, {fileURL, fingerprint, staged.name, contentTypeForName(staged.name)});
    co_return UploadedAttachment{resourceName, std::nullopt};
}

QCoro::Task<> DemoChatService::download(MessageAttachment attachment, QUrl destination, CancelToken) {
    // An attachment without a resource name takes the same path as an unknown one: both end as
    // missing.
    const auto entry = attachment.resourceName ? m_uploads.constFind(text::nfc(*attachment.resourceName))
                                               : m_uploads.constEnd();
    if (entry == m_uploads.constEnd())
        throw ChatError::missing();
    // The entry is copied into the task's parameter, so uploads that change the table during the
    // copy do not affect it.
    co_await copyUpload(*entry, std::move(destination), downloadLimit);
}

QCoro::Task<> DemoChatService::downloadPreview(MessageAttachment attachment, QUrl destination, qint64 maxBytes,
                                               CancelToken token) {
    if (maxBytes < 1)
        throw ChatError::invalidInput(QStringLiteral("Preview size limit must be positive."));
    const auto entry = attachment.resourceName ? m_uploads.constFind(text::nfc(*attachment.resourceName))
                                               : m_uploads.constEnd();
    if (entry == m_uploads.constEnd())
        throw ChatError::missing();
    // A preview closed meanwhile stops the copy at its next chunk, and gives back its download slot.
    co_await copyUpload(*entry, std::move(destination), maxBytes, std::move(token));
}

// Compares size and digest only, so a source rewritten with identical contents still passes.
QCoro::Task<> DemoChatService::verifyUpload(DemoUpload upload) {
    const QFuture<FileFingerprint> fingerprinting =
        inBackground([source = upload.source]() { return FileFingerprint::contentsOf(source); });
    const FileFingerprint current = co_await fingerprinting;
    if (current.size != upload.fingerprint.size || current.sha256 != upload.fingerprint.sha256)
        throw uploadChanged();
}

QCoro::Task<> DemoChatService::copyUpload(DemoUpload upload, QUrl destination, qint64 limit, CancelToken token) {
    const QString destinationPath = destination.isLocalFile() ? destination.toLocalFile() : QString();
    struct stat status {};
    // lstat does not follow links, so even a dangling symbolic link counts as taken. A URL that is
    // not a local file gives an empty path and is refused here too.
    if (destinationPath.isEmpty() || ::lstat(QFile::encodeName(destinationPath).constData(), &status) == 0)
        throw newDestinationNeeded();
    // Refused from the recorded size before any file is opened or created; a size equal to the
    // limit passes.
    if (upload.fingerprint.size > limit)
        throw ChatError::invalidInput(QStringLiteral("This attachment is too large to preview."));

    // Everything is captured by value, so the background work does not depend on the coroutine's
    // variables. `upload` is moved from here on.
    const QFuture<void> copying = inBackground([upload = std::move(upload), destinationPath, limit, token]() {
        // Opened before the destination is created, so a source that cannot be opened leaves no
        // empty file behind.
        Descriptor source(posix::openForReading(upload.source.toLocalFile(), "Could not open the attached file"));

        int created = -1;
        // Kept apart from the block below, whose handler deletes the destination: when creation
        // fails, whatever is at that path is not this copy's to remove.
        try {
            created = Paths::createPrivateFile(destinationPath);
        } catch (const PathError &) {
            throw newDestinationNeeded();
        }
        Descriptor target(created);
        try {
            copyVerified(source.get(), target.get(), upload, limit, token);
            // Closed inside the block, so a failed close also removes the copy.
            target.close();
        } catch (...) {
            // The first failure is what the caller gets; the result of the unlink is ignored.
            // Removing the name while `target` is still open is fine on POSIX.
            const std::exception_ptr failure = std::current_exception();
            ::unlink(QFile::encodeName(destinationPath).constData());
            std::rethrow_exception(failure);
        }
    });
    co_await copying;
}

} // namespace orvane
