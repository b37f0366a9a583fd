#include "Updater/ReleaseFolders.h"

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

QString makeUpdateFolder(const QString &parent, qint64 build) {
    QByteArray pattern = QFile::encodeName(parent + u'/' + QLatin1String(kUpdateFolderPrefix) +
                                           QString::number(build) + QStringLiteral("-XXXXXX"));
    // mkdtemp makes the folder 0700 and fails rather than take one that exists.
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "couldn't create the update folder");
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
        struct stat status {};
        if (::lstat(QFile::encodeName(folder.filePath(name)).constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
            status.st_uid != ::getuid())
            continue;
        QDir(folder.filePath(name)).removeRecursively();
    }
}

} // namespace orvane
