#pragma once

#include <QImage>
#include <QObject>
#include <QUrl>

#include <optional>

namespace orvane {

// Where avatars find member photos: the application's avatar photo cache, which loads them and
// keeps them per account. Until one is installed avatars show their tinted placeholders, and a
// photo that never loads leaves the placeholder in place.
class AvatarPhotoSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The photo at `url` when it has loaded. Otherwise nothing, and the source begins loading it,
    // once per address, and emits photoLoaded() when it has it; a failed or refused load emits
    // nothing.
    [[nodiscard]] virtual std::optional<QImage> photo(const QUrl &url) = 0;

    // The source avatars ask, or null; the application installs its cache at start.
    [[nodiscard]] static AvatarPhotoSource *installed();
    static void install(AvatarPhotoSource *source);

Q_SIGNALS:
    void photoLoaded(const QUrl &url);
};

} // namespace orvane
