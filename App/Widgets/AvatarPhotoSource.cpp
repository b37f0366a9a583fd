/*
 * Keeps the one installed source in a function-local static QPointer, so installed() reads null
 * again once that source has been destroyed.
 */
#include "App/Widgets/AvatarPhotoSource.h"

#include <QPointer>

namespace orvane {

namespace {

QPointer<AvatarPhotoSource> &current() {
    static QPointer<AvatarPhotoSource> source;
    return source;
}

} // namespace

AvatarPhotoSource *AvatarPhotoSource::installed() {
    return current();
}

void AvatarPhotoSource::install(AvatarPhotoSource *source) {
    current() = source;
}

} // namespace orvane
