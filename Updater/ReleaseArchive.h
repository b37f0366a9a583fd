#pragma once

#include <QString>

namespace orvane {

// The folder at the top of every release archive; it holds the release tree.
inline constexpr const char *kReleaseTreeName = "velquor";

// Unpacks the gzip tar at `archivePath` into the existing folder `destination`, checking every
// entry before anything of it is written: only files and folders, under the one top folder,
// relative names without "." or ".." parts; set-id and sticky bits are dropped, and owners are
// never taken from the archive. No child process. Throws UpdateFailure("couldn't unpack the
// update"). Blocks: never on the main thread.
void unpackRelease(const QString &archivePath, const QString &destination);

} // namespace orvane
