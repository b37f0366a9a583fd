/*
 * Fetches a release archive in two stages: the coroutine sends the request and checks the status,
 * then a background job reads the body, hashing and writing each chunk. Size and digest are judged
 * once the whole body is on disk, so the file may be used only after the task has finished without
 * an exception.
 */
#include "Updater/ReleaseDownload.h"

#include "Platform/BackgroundWork.h"
#include "Platform/Crypto.h"
#include "Platform/HttpClient.h"
#include "Platform/PosixIo.h"
#include "Platform/OwnedDescriptor.h"
#include "Updater/UpdateFailure.h"

#include <QFile>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace orvane {

namespace {

void receive(HttpBodyStream &body, const UpdateRelease &release, const QString &destination) {
    const OwnedDescriptor owned(::open(QFile::encodeName(destination).constData(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    const int file = owned.get();
    if (file < 0)
        throw std::system_error(errno, std::generic_category(), "couldn't create the download file");
    crypto::Sha256Hasher hasher;
    qint64 received = 0;
    for (QByteArray chunk = body.read(); !chunk.isEmpty(); chunk = body.read()) {
        received += chunk.size();
        // Checked before the write, so the file never outgrows the announced size: with size 100
        // and chunks of 60 and 50, the total of 110 stops it with 60 bytes written.
        if (received > release.size) {
            body.cancel();
            throw UpdateFailure(QStringLiteral("download was larger than announced"));
        }
        hasher.update(chunk);
        posix::writeAll(file, chunk.constData(), std::size_t(chunk.size()), "couldn't write the download file");
    }
    // Flushed before the verdict, so that a delayed write error is reported as a failure.
    if (::fsync(file) != 0)
        throw std::system_error(errno, std::generic_category(), "couldn't write the download file");
    // A body that ended early is caught here by its size.
    if (received != release.size || QString::fromLatin1(hasher.finish().toHex()) != release.sha256.toLower())
        throw UpdateFailure(QStringLiteral("download didn't match its checksum"));
}

} // namespace

QCoro::Task<void> downloadRelease(HttpClient &http, UpdateRelease release, QString destination, CancelToken token) {
    HttpRequest request{"GET", release.url};
    HttpStreamedResponse response = co_await http.stream(std::move(request), token);
    if (response.head.status != 200)
        throw UpdateFailure(QStringLiteral("couldn't download the update (HTTP %1)").arg(response.head.status));
    std::shared_ptr<HttpBodyStream> body = std::move(response.body);
    // The closure holds its own share of the body and its own copies of the rest.
    auto write = [body, release, destination] { receive(*body, release, destination); };
    co_await inBackground(std::move(write));
}

} // namespace orvane
