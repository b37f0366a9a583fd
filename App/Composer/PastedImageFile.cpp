/*
 * Turns the image in pasted data into a PNG file and returns its URL. pastedImageFile() takes the
 * bytes from pngData(), writes them under a staging name, syncs and closes the file, renames it,
 * then syncs the folder. A failure in any of these file steps ends in one handler, which uses the
 * descriptor and two flags to undo what was done so far.
 */
#include "App/Composer/PastedImageFile.h"

#include "Platform/Paths.h"
#include "Platform/PosixIo.h"
#include "Platform/Uuid.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QMimeData>
#include <QUuid>

#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace orvane {

namespace {

const QString kPngType = QStringLiteral("image/png");

// PNG data stays as it is; any other image the data holds is encoded as PNG.
QByteArray pngData(const QMimeData &mime) {
    if (mime.hasFormat(kPngType))
        return mime.data(kPngType);
    const QImage image = qvariant_cast<QImage>(mime.imageData());
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace

QString pastedImagesFolder() {
    return Paths::temporaryDirectory() + QStringLiteral("/Velquor Pasted Images");
}

QString pastedImageFileName(const QDateTime &now) {
    // The C locale keeps the stamp the same whatever the user's language, and dots stand in for
    // the colons of a time.
    const QString stamp = QLocale::c().toString(now, QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
    // Four hex digits give 65,536 endings, so two pastes within one second rarely share a name.
    const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(4);
    return QStringLiteral("Pasted image %1 %2.png").arg(stamp, unique);
}

std::optional<QUrl> pastedImageFile(const QMimeData &mime, const QString &folder) {
    if (mime.hasText())
        return std::nullopt;
    const QByteArray png = pngData(mime);
    if (png.isEmpty())
        return std::nullopt;
    // These live outside the try block so that the handler can see how far the work got.
    QString path;
    QString staging;
    int descriptor = -1;
    bool created = false;
    bool named = false;
    try {
        const QString target = folder.isEmpty() ? pastedImagesFolder() : folder;
        path = target + u'/' + pastedImageFileName(QDateTime::currentDateTime());
        // Written and synced under a hidden name first: a draft that names the image never meets
        // an empty or half-written file after a power cut.
        staging = target + QStringLiteral("/.pasting-") + newUuidString();
        Paths::makePrivateDirectory(target);
        descriptor = Paths::createPrivateFile(staging);
        // Set only once creation has succeeded, so a failed creation never removes a file that was
        // already there.
        created = true;
        posix::writeAll(descriptor, png.constData(), std::size_t(png.size()), "pasted image");
        if (::fsync(descriptor) != 0)
            throw std::system_error(errno, std::generic_category(), "pasted image");
        const int closing = descriptor;
        // Forgotten before closing: after a failed close() the number may already belong to
        // another file, and the handler must not close it again.
        descriptor = -1;
        if (::close(closing) != 0)
            throw std::system_error(errno, std::generic_category(), "pasted image");
        posix::renameWithoutReplacing(staging, path, "pasted image");
        // From here the file bears its final name, so a failing folder sync removes `path` and not
        // `staging`.
        named = true;
        posix::syncFolder(target, "pasted image");
    } catch (const std::exception &) {
        if (descriptor >= 0)
            ::close(descriptor);
        if (created)
            ::unlink(QFile::encodeName(named ? path : staging).constData());
        return std::nullopt;
    }
    return QUrl::fromLocalFile(path);
}

} // namespace orvane
