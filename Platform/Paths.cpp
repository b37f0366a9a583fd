/*
 * Works out the application's folders and creates private folders and files. Folder creation runs
 * through makeDirectory, which makes what is missing, parents first, and then hands the path to
 * checkDirectory, so a folder just made and one found in place pass the same test. Failures leave
 * as PathError with the path and a reason.
 */
#include "Platform/Paths.h"

#include "Platform/BundleIdentity.h"
#include "Platform/OwnedDescriptor.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr mode_t kPrivateDirectoryMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// What becomes of our own folder when its mode is not 0700: Fix sets the mode, Require throws.
enum class ModeCheck { Fix, Require };

// Opens the folder itself (not a link to it) and checks it through the descriptor, so that what
// is checked is what is there.
void checkDirectory(const QString &path, ModeCheck modeCheck) {
    const QByteArray native = QFile::encodeName(path);
    const OwnedDescriptor fd(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        // Kept because lstat may overwrite errno. The lstat only gives a link a clearer reason
        // than the error of the failed open.
        const int error = errno;
        struct stat link {};
        if (::lstat(native.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            throw PathError(path, QStringLiteral("is a symbolic link"));
        throw PathError(path, systemError(error));
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        throw PathError(path, systemError(errno));
    if (!S_ISDIR(status.st_mode))
        throw PathError(path, QStringLiteral("is not a folder"));
    if (status.st_uid != ::geteuid())
        throw PathError(path, QStringLiteral("belongs to another user"));
    // The mask takes in the setuid, setgid and sticky bits too, so 02700 is no match: Fix resets
    // it to 0700 and Require refuses it.
    if ((status.st_mode & 07777) == kPrivateDirectoryMode)
        return;
    if (modeCheck == ModeCheck::Require)
        throw PathError(path, QStringLiteral("is open to other users"));
    if (::fchmod(fd.get(), kPrivateDirectoryMode) != 0)
        throw PathError(path, systemError(errno));
}

void makeDirectory(const QString &path, ModeCheck modeCheck) {
    // A trailing slash has to go: with it the system would follow a link at the end of the path,
    // and the parent of "/a/b/" would come out as "/a/b" again.
    const QString clean = QDir::cleanPath(path);
    if (clean.isEmpty() || !QDir::isAbsolutePath(clean))
        throw PathError(path, QStringLiteral("is not an absolute path"));
    const QByteArray native = QFile::encodeName(clean);
    if (::mkdir(native.constData(), kPrivateDirectoryMode) != 0) {
        const int error = errno;
        // With only /a present, /a/b/c fails here first; the recursion makes /a/b, and then c is
        // tried again.
        if (error == ENOENT) {
            // Missing parents are ours to make, private as well.
            makeDirectory(QFileInfo(clean).path(), ModeCheck::Fix);
            // Someone may have made the folder since the first attempt. That is accepted here, as
            // checkDirectory judges it below.
            if (::mkdir(native.constData(), kPrivateDirectoryMode) != 0 && errno != EEXIST)
                throw PathError(path, systemError(errno));
        } else if (error != EEXIST) {
            throw PathError(path, systemError(error));
        }
    }
    checkDirectory(clean, modeCheck);
}

// Looks without changing anything. Only the group and other bits count, so 0500 passes here
// although checkDirectory insists on 0700. A failed lstat means not private.
bool isPrivateDirectory(const QString &path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

} // namespace

// The text is built from the members because the parameters are already moved from, so m_what must
// stay declared last. Keeping the bytes lets what() return a pointer that lives as long as the
// exception.
PathError::PathError(QString path, QString reason)
    : m_path(std::move(path)), m_reason(std::move(reason)), m_what((m_path + QStringLiteral(": ") + m_reason).toUtf8()) {}

QString Paths::applicationSupportDirectory() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Orvane");
    makePrivateDirectory(path);
    return path;
}

// Only composes the path; neither the folder nor the file is created.
QString Paths::userDefaultsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Orvane/")
        + bundle::identifier() + QStringLiteral(".json");
}

QString Paths::temporaryDirectory() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateDirectory(runtime))
        return QDir::cleanPath(runtime);
    // A shared temporary folder: anyone could have made this name first, so an existing folder
    // must already be ours and private; it is never repaired.
    const QString path = QDir::tempPath() + QStringLiteral("/orvane-") + QString::number(::geteuid());
    makeDirectory(path, ModeCheck::Require);
    return path;
}

void Paths::makePrivateDirectory(const QString &path) {
    makeDirectory(path, ModeCheck::Fix);
}

int Paths::createPrivateFile(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          kPrivateFileMode);
    if (fd < 0)
        throw PathError(path, systemError(errno));
    // The umask may have taken bits away; the mode is exactly 0600 either way.
    if (::fchmod(fd, kPrivateFileMode) != 0) {
        // Kept because close may change errno.
        const int error = errno;
        ::close(fd);
        throw PathError(path, systemError(error));
    }
    return fd;
}

bool Paths::isPrivateDirectory(const QString &path) {
    return orvane::isPrivateDirectory(path);
}

} // namespace orvane
