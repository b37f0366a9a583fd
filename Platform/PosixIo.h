#pragma once

#include <QString>

#include <cstddef>

// Plain POSIX file I/O that retries interrupted calls and short writes. Failures throw
// std::system_error carrying errno and the caller's `what`.
namespace orvane::posix {

// A read-only descriptor for `path`, closed on exec.
[[nodiscard]] int openForReading(const QString &path, const char *what);
// The bytes read into `buffer`; 0 at the end of the file.
[[nodiscard]] std::size_t readSome(int descriptor, char *buffer, std::size_t size, const char *what);
void writeAll(int descriptor, const char *data, std::size_t size, const char *what);
// Gives `from` the name `to`, failing with EEXIST rather than replace anything there.
void renameWithoutReplacing(const QString &from, const QString &to, const char *what);
// Syncs the folder itself, so that names made, renamed or removed in it last through a power cut.
void syncFolder(const QString &path, const char *what);

} // namespace orvane::posix
