/*
 * Supplies the behaviour a back end inherits when it does not override an operation. Optional
 * features fail as unsupported, while previews and one-person conversations are built on the back
 * end's own download and createDirectMessage. The preview path writes to a temporary file first
 * and moves it only after its checks, so a failed download leaves nothing at the destination.
 */
#include "Chat/ChatService.h"

#include "Chat/ChatError.h"
#include "Chat/GooglePeopleValidation.h"
#include "Platform/PosixIo.h"
#include "Platform/Uuid.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <exception>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

ChatError previewDestinationError() {
    return ChatError::invalidInput(QStringLiteral("Choose a new local preview destination."));
}

// Also true for a symbolic link, whether or not it points anywhere.
bool itemExists(const QString &path) {
    // Any lstat failure reads as absent, so this check only gives an early answer; the final move
    // is what keeps an existing item from being replaced.
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// Moves `from` to `to` without ever replacing an item at `to`.
void moveWithoutReplacing(const QString &from, const QString &to) {
    try {
        posix::renameWithoutReplacing(from, to, "cannot move the preview");
    } catch (const std::system_error &error) {
        // An item that appeared after the last check gets the same error as one that was there
        // from the start.
        if (error.code().value() == EEXIST)
            throw previewDestinationError();
        throw ChatError::network();
    }
}

} // namespace

QCoro::Task<Page<ReactionParticipant>> ChatService::reactionParticipants(QString, QString, std::optional<QString>,
                                                                         CancelToken) {
    throw ChatError::unsupported(QStringLiteral("Reaction participants are unavailable for this service."));
    // Never reached, but it makes the function a coroutine: the error is then delivered when the
    // task is awaited, not thrown by the call itself.
    co_return {};
}

QCoro::Task<> ChatService::downloadPreview(MessageAttachment attachment, QUrl destination, qint64 maxBytes,
                                           CancelToken token) {
    if (maxBytes < 1)
        throw ChatError::invalidInput(QStringLiteral("Preview size limit must be positive."));
    // A URL that is not local becomes the empty path and is refused below.
    const QString destinationPath = destination.isLocalFile() ? destination.toLocalFile() : QString();
    if (destinationPath.isEmpty() || itemExists(destinationPath))
        throw previewDestinationError();

    // The same directory keeps the move within one file system, and the fresh UUID keeps
    // simultaneous previews apart.
    const QString temporaryPath = QFileInfo(destinationPath).absolutePath() + QStringLiteral("/.orvane-preview-")
        + newUuidString();
    // Holds the error so that one unlink below serves every failure, cancellation included.
    std::exception_ptr failure;
    try {
        co_await download(std::move(attachment), QUrl::fromLocalFile(temporaryPath), token);
        // A download can finish even though cancellation was requested meanwhile.
        token.throwIfCancelled();
        // A size that cannot be read counts as within the limit.
        struct stat status {};
        // The limit is inclusive: with maxBytes 1000, a file of 1000 bytes passes and one of 1001
        // fails.
        if (::lstat(QFile::encodeName(temporaryPath).constData(), &status) == 0 && status.st_size > maxBytes)
            throw ChatError::invalidInput(QStringLiteral("This attachment is too large to preview."));
        // Set before the move, so the preview never appears at its destination with wider
        // permissions.
        if (::chmod(QFile::encodeName(temporaryPath).constData(), 0600) != 0)
            throw ChatError::network();
        // The destination may have been created while the download was suspended.
        if (itemExists(destinationPath))
            throw previewDestinationError();
        moveWithoutReplacing(temporaryPath, destinationPath);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;

    ::unlink(QFile::encodeName(temporaryPath).constData());
    // Callers see only CancellationError or ChatError; anything else becomes a network error.
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError &) {
        throw;
    } catch (const ChatError &) {
        throw;
    } catch (...) {
        throw ChatError::network();
    }
}

QCoro::Task<QList<ChatPerson>> ChatService::people(QString, CancelToken) {
    throw ChatError::unsupported(QStringLiteral("People search is unavailable. Enter an exact email address."));
    co_return {};
}

QCoro::Task<Conversation> ChatService::createConversation(QList<ChatPerson> people, CancelToken token) {
    // Only the check matters here: a bad selection reports its own error first.
    static_cast<void>(GooglePeopleValidation::memberNames(people));
    // Several people, or one without an address, fall through to the unsupported error.
    if (people.size() == 1 && people.first().email)
        co_return co_await createDirectMessage(*people.first().email, std::move(token));
    throw ChatError::unsupported(QStringLiteral("This service cannot create group conversations."));
}

GoogleCapabilities *ChatService::googleExtensions() { return nullptr; }

} // namespace orvane
