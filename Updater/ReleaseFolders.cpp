#include "Updater/ReleaseFolders.h"

#include "Platform/OwnedDescriptor.h"
#include "Updater/UpdateFailure.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace orvane {

namespace {

// Inside every folder this updater makes, so that cleaning up never takes a folder of someone
// else's that merely shares the prefix.
constexpr const char *kMarkerName = ".velquor-update";

// Whether `path` is a folder of this user, not a link, that holds our marker as a plain file.
bool isOurUpdateFolder(const QString &path) {
    const OwnedDescriptor folder(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (folder.get() < 0 || ::fstat(folder.get(), &status) != 0 || status.st_uid != ::getuid())
        return false;
    struct stat marker {};
    return ::fstatat(folder.get(), kMarkerName, &marker, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(marker.st_mode) &&
           marker.st_uid == ::getuid();
}

} // namespace

QString makeUpdateFolder(const QString &parent, qint64 build) {
    QByteArray pattern = QFile::encodeName(parent + u'/' + QLatin1String(kUpdateFolderPrefix) +
                                           QString::number(build) + QStringLiteral("-XXXXXX"));
    // mkdtemp makes the folder 0700 and fails rather than take one that exists.
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "couldn't create the update folder");
    const QByteArray markerPath = pattern + '/' + kMarkerName;
    const OwnedDescriptor marker(
        ::open(markerPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (marker.get() < 0) {
        const int error = errno;
        ::rmdir(pattern.constData());
        throw std::system_error(error, std::generic_category(), "couldn't create the update folder");
    }
    return QFile::decodeName(pattern);
}

void exchangeTrees(const QString &installed, const QString &staged) {
    if (::renameat2(AT_FDCWD, QFile::encodeName(installed).constData(), AT_FDCWD, QFile::encodeName(staged).constData(),
                    RENAME_EXCHANGE) == 0)
        return;
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
        throw UpdateFailure(QStringLiteral("this file system can't replace the application in one step"));
    throw std::system_error(errno, std::generic_category(), "couldn't replace the application");
}

void removeUpdateFolders(const QString &parent) {
    const QDir folder(parent);
    const QStringList names = folder.entryList({QLatin1String(kUpdateFolderPrefix) + u'*'},
                                               QDir::Dirs | QDir::NoSymLinks | QDir::Hidden);
    for (const QString &name : names) {
        if (isOurUpdateFolder(folder.filePath(name)))
            QDir(folder.filePath(name)).removeRecursively();
    }
}

} // namespace orvane
