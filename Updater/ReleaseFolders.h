#pragma once

#include <QString>

// The folders an update works in, beside the installed tree so that the new tree can take its
// place in one step on the same file system.
namespace orvane {

inline constexpr const char *kUpdateFolderPrefix = "velquor-update-";

// A new folder only this user may enter (0700), named the prefix, `build` and a random suffix,
// in `parent`; never one that already exists. It holds a marker that tells it as ours. Throws
// std::system_error.
[[nodiscard]] QString makeUpdateFolder(const QString &parent, qint64 build);

// Exchanges the two trees in one atomic step: whatever ends the process, each path holds one whole
// tree. Throws UpdateFailure when the file system cannot exchange (nothing is changed), else
// std::system_error.
void exchangeTrees(const QString &installed, const QString &staged);

// Removes the update folders in `parent` that this user's updater made (the marker inside), with
// what they hold; never follows a link.
void removeUpdateFolders(const QString &parent);

} // namespace orvane
