// Attachments of the Google client: the streamed multipart upload, the download into a file the
// user chose and the bounded preview download. Media requests never follow a redirect.

#include "Google/GoogleChatService.h"

#include "Chat/AttachmentPolicy.h"
#include "Chat/ChatError.h"
#include "Google/GoogleMultipartStream.h"
#include "Google/GooglePreviewWriter.h"
#include "Platform/Json.h"
#include "Platform/Uuid.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMimeDatabase>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

const QString kOctetStream = QStringLiteral("application/octet-stream");

ChatError downloadDestinationError() {
    return ChatError::invalidInput(QStringLiteral("Choose a new local destination in the save dialog."));
}

// The download arrived but could not be kept where the user chose: a problem of the local disk,
// not of the network.
ChatError saveFailedError() {
    return ChatError::invalidInput(
        QStringLiteral("The attachment could not be saved there. Choose another location in the save dialog."));
}

ChatError previewDestinationError() {
    return ChatError::invalidInput(QStringLiteral("Choose a new local preview destination."));
}

ChatError driveAttachmentError() {
    return ChatError::unsupported(QStringLiteral("Open Drive attachments in your browser."));
}

// The file's content type as registered for its extension; the generic type otherwise.
QString mimeTypeFor(const QString &fileName) {
    const QString suffix = QFileInfo(fileName).suffix();
    if (suffix.isEmpty())
        return kOctetStream;
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + suffix, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return kOctetStream;
    return type.name();
}

// Also true for a symbolic link, whether or not it points anywhere.
bool itemExists(const QString &path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// Best effort: a file that cannot be removed is left behind.
void removeFile(const QString &path) {
    ::unlink(QFile::encodeName(path).constData());
}

// The path of a new local file at `destination`, or empty when it is not a local file URL or
// something is already there.
QString newLocalPath(const QUrl &destination) {
    const QString path = destination.isLocalFile() ? destination.toLocalFile() : QString();
    return path.isEmpty() || itemExists(path) ? QString() : path;
}

// Moves the finished download into place, never over an item that appeared meanwhile.
void moveIntoPlace(const QString &from, const QString &to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    int result = ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    // File systems without an exclusive rename: a hard link refuses an existing item just as well.
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        result = ::link(source.constData(), target.constData());
        if (result == 0)
            ::unlink(source.constData());
    }
    if (result == 0)
        return;
    if (errno == EEXIST)
        throw downloadDestinationError();
    throw saveFailedError();
}

HttpRequest mediaRequest(const QString &resourceName, const GoogleEndpoints &endpoints) {
    GoogleChatService::validateResourceName(resourceName, QString());
    HttpRequest request;
    request.method = "GET";
    request.url = GoogleChatService::makeURL(QStringLiteral("/v1/media/") + resourceName,
                                             {{QStringLiteral("alt"), QStringLiteral("media")}}, endpoints.chatAPI);
    request.timeoutSeconds = GoogleChatService::kRequestTimeout;
    return request;
}

// The declared body length; -1 when the answer declares none.
qint64 declaredLength(const HttpResponse &response) {
    bool ok = false;
    const qint64 length = response.header("Content-Length").value_or(QByteArray()).trimmed().toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}

} // namespace

QCoro::Task<UploadedAttachment> GoogleChatService::upload(QUrl fileURL, QString spaceID, CancelToken token) {
    validateResourceName(spaceID, QStringLiteral("spaces/"));
    if (!fileURL.isLocalFile())
        throw ChatError::invalidInput(QStringLiteral("Choose a local file."));
    const QString path = fileURL.toLocalFile();
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot read the attachment's attributes");
    if (!S_ISREG(status.st_mode) || status.st_size > AttachmentPolicy::maximumBytes)
        throw ChatError::invalidInput(QStringLiteral("The attachment must be a regular file no larger than 200 MB."));
    const qint64 fileSize = status.st_size;

    co_await paceWrite(spaceID, token);

    const Query query{{QStringLiteral("uploadType"), QStringLiteral("multipart")}};
    const QUrl url = makeURL(QStringLiteral("/upload/v1/") + spaceID + QStringLiteral("/attachments:upload"), query,
                             m_endpoints.chatAPI);
    const QByteArray boundary = "orvane-" + newUuidString().toLatin1();
    const QString fileName = fileURL.fileName(QUrl::FullyDecoded);
    const QByteArray header = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
        + canonicalJson(QJsonObject{{QStringLiteral("filename"), fileName}}) + "\r\n--" + boundary
        + "\r\nContent-Type: " + mimeTypeFor(fileName).toLatin1() + "\r\n\r\n";
    const QByteArray trailer = "\r\n--" + boundary + "--\r\n";

    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.contentLength = header.size() + fileSize + trailer.size();
    request.timeoutSeconds = kRequestTimeout;
    const QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "multipart/related; boundary=" + boundary}};

    bool refreshed = false;
    HttpResponse response;
    for (;;) {
        co_await authorise(request, headers, token);
        // A stream serves one attempt; a repeat reads the file afresh.
        const auto body = std::make_shared<GoogleMultipartStream>(header, path, fileSize, trailer);
        request.bodyDevice = body;

        std::exception_ptr failure;
        try {
            response = co_await m_session.send(request, token);
        } catch (...) {
            failure = std::current_exception();
        }
        body->close();
        request.bodyDevice.reset();
        if (failure)
            std::rethrow_exception(chatError(failure, true, token));

        if (response.status == 401 && !refreshed && m_refreshAccessToken) {
            notifyStatus(401);
            co_await m_refreshAccessToken();
            refreshed = true;
            continue;
        }
        break;
    }

    validate(response, true);
    const std::optional<GoogleObject> answer = parseJSONObject(response.body);
    if (!answer)
        throw ChatError::ambiguous();
    const GoogleObject reference = answer->object(QStringLiteral("attachmentDataRef")).value_or(GoogleObject());
    UploadedAttachment uploaded;
    uploaded.resourceName = reference.rawString(QStringLiteral("resourceName")).value_or(QString());
    uploaded.attachmentUploadToken = reference.string(QStringLiteral("attachmentUploadToken"));
    if (uploaded.resourceName.isEmpty() && !uploaded.attachmentUploadToken)
        throw ChatError::unsupported(QStringLiteral("Google returned no attachment reference."));
    co_return uploaded;
}

QCoro::Task<> GoogleChatService::download(MessageAttachment attachment, QUrl destination, CancelToken token) {
    const QString destinationPath = newLocalPath(destination);
    if (destinationPath.isEmpty())
        throw downloadDestinationError();
    if (!attachment.resourceName)
        throw driveAttachmentError();
    if (attachment.resourceName->isEmpty())
        throw ChatError::invalidInput(QStringLiteral("Missing Google media resource."));
    HttpRequest request = mediaRequest(*attachment.resourceName, m_endpoints);
    const auto headers = request.headers;
    // Beside the destination, so that moving it there is a rename on the same file system.
    const QString temporaryPath =
        QFileInfo(destinationPath).absolutePath() + QStringLiteral("/.orvane-download-") + newUuidString();

    bool refreshed = false;
    HttpResponse response;
    for (;;) {
        co_await authorise(request, headers, token);

        std::exception_ptr failure;
        bool localFailure = false;
        try {
            response = co_await m_session.download(request, temporaryPath, token);
        } catch (const std::system_error &) {
            localFailure = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (localFailure)
            throw saveFailedError();
        if (failure)
            std::rethrow_exception(chatError(failure, false, token));

        if (response.status == 401 && !refreshed && m_refreshAccessToken) {
            notifyStatus(401);
            removeFile(temporaryPath);
            co_await m_refreshAccessToken();
            refreshed = true;
            continue;
        }
        break;
    }

    try {
        validate(response, false);
        moveIntoPlace(temporaryPath, destinationPath);
    } catch (...) {
        removeFile(temporaryPath);
        throw;
    }
    removeFile(temporaryPath);
}

QCoro::Task<> GoogleChatService::downloadPreview(MessageAttachment attachment, QUrl destination, qint64 maxBytes,
                                                 CancelToken token) {
    if (maxBytes < 1)
        throw ChatError::invalidInput(QStringLiteral("Preview size limit must be positive."));
    const QString destinationPath = newLocalPath(destination);
    if (destinationPath.isEmpty())
        throw previewDestinationError();
    if (!attachment.resourceName || attachment.resourceName->isEmpty())
        throw driveAttachmentError();
    HttpRequest request = mediaRequest(*attachment.resourceName, m_endpoints);
    const auto headers = request.headers;

    bool refreshed = false;
    HttpStreamedResponse response;
    for (;;) {
        co_await authorise(request, headers, token);

        std::exception_ptr failure;
        try {
            response = co_await m_session.stream(request, token);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            std::rethrow_exception(chatError(failure, false, token));

        if (response.head.status == 401 && !refreshed && m_refreshAccessToken) {
            notifyStatus(401);
            response.body->cancel();
            co_await m_refreshAccessToken();
            refreshed = true;
            continue;
        }
        break;
    }

    try {
        validate(response.head, false);
        if (declaredLength(response.head) > maxBytes)
            throw ChatError::invalidInput(QStringLiteral("This attachment is too large to preview."));
    } catch (...) {
        response.body->cancel();
        throw;
    }
    co_await writeBoundedPreview(std::move(response.body), destinationPath, maxBytes, token);
}

} // namespace orvane
