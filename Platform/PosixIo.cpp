/*
 * Wraps the system calls for opening, reading, writing, renaming and syncing, and turns errno into
 * exceptions. No state is kept between calls, and a descriptor from openForReading is the caller's
 * to close. A rename is made durable by calling syncFolder on the folder afterwards.
 */
#include "Platform/PosixIo.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace orvane::posix {

int openForReading(const QString &path, const char *what) {
    const QByteArray encoded = QFile::encodeName(path);
    int descriptor = -1;
    do {
        // A signal can interrupt the open before it yields a descriptor, so nothing leaks by
        // trying again.
        descriptor = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        throw std::system_error(errno, std::generic_category(), what);
    return descriptor;
}

std::size_t readSome(int descriptor, char *buffer, std::size_t size, const char *what) {
    while (true) {
        // May deliver fewer bytes than asked for before the end of the file, so a caller wanting
        // everything loops until 0.
        const ssize_t count = ::read(descriptor, buffer, size);
        if (count >= 0)
            return std::size_t(count);
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), what);
    }
}

void writeAll(int descriptor, const char *data, std::size_t size, const char *what) {
    while (size > 0) {
        const ssize_t count = ::write(descriptor, data, size);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), what);
        }
        // After a short write of 4096 out of 10000 bytes, the next round starts at offset 4096
        // with 5904 left.
        data += count;
        size -= std::size_t(count);
    }
}

void renameWithoutReplacing(const QString &from, const QString &to, const char *what) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return;
    // These two errors are taken to mean that the exclusive flag is not supported; others, EEXIST
    // included, are final.
    if (errno != EINVAL && errno != ENOSYS)
        throw std::system_error(errno, std::generic_category(), what);
    // File systems without an exclusive rename: a hard link fails just as well on an existing item.
    if (::link(source.constData(), target.constData()) != 0)
        throw std::system_error(errno, std::generic_category(), what);
    ::unlink(source.constData());
}

void syncFolder(const QString &path, const char *what) {
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        throw std::system_error(errno, std::generic_category(), what);
    const int rc = ::fsync(descriptor);
    // Kept because close may change errno before the result is examined.
    const int error = errno;
    ::close(descriptor);
    if (rc != 0)
        throw std::system_error(error, std::generic_category(), what);
}

} // namespace orvane::posix
