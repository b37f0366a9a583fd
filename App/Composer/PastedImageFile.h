#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

class QMimeData;

namespace orvane {

// The folder pasted images go to: "Velquor Pasted Images" in the private temporary folder.
[[nodiscard]] QString pastedImagesFolder();

// The name a pasted image gets: "Pasted image 2025-03-04 at 09.05.07 3F9A.png", the time in the
// local time zone and four characters of a new UUID.
[[nodiscard]] QString pastedImageFileName(const QDateTime &now);

// Writes the image that `mime` offers as a PNG file into `folder` (empty: pastedImagesFolder())
// and returns its URL. None when
// the data offers text (text wins over an image), holds no readable image, or the file cannot be
// written. The folder is made private (0700) and the file is created new with mode 0600, never
// through a symbolic link: what is pasted may be private. The file and its name are synced to the
// disk before the URL is returned.
[[nodiscard]] std::optional<QUrl> pastedImageFile(const QMimeData &mime, const QString &folder);

} // namespace orvane
