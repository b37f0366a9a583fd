#include "App/Widgets/AvatarPhoto.h"

#include "App/Widgets/AvatarPhotoSource.h"

#include <QPainter>
#include <QPixmapCache>

#include <cmath>

namespace orvane {

namespace {

// The photo scaled once for the frame's device pixels and kept: rows repaint the same avatars all
// the time, and a smooth downscale per paint costs far more than a copy.
QPixmap scaledPhoto(const QImage &photo, const QSizeF &covering, qreal ratio) {
    const QSize pixels(int(std::ceil(covering.width() * ratio)), int(std::ceil(covering.height() * ratio)));
    const QString key = QStringLiteral("orvane-avatar-photo:%1:%2x%3")
                            .arg(photo.cacheKey())
                            .arg(pixels.width())
                            .arg(pixels.height());
    QPixmap scaled;
    if (!QPixmapCache::find(key, &scaled)) {
        scaled = QPixmap::fromImage(photo.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        QPixmapCache::insert(key, scaled);
    }
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

} // namespace

void AvatarPhoto::paint(QPainter &painter, const QRectF &frame) const {
    AvatarPhotoSource *source = AvatarPhotoSource::installed();
    if (!source)
        return;
    const std::optional<QImage> photo = source->photo(url);
    if (!photo || photo->isNull())
        return;
    const QSizeF covering = QSizeF(photo->size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(frame.center().x() - covering.width() / 2, frame.center().y() - covering.height() / 2,
                        covering.width(), covering.height());
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    painter.save();
    painter.setClipRect(frame, Qt::IntersectClip);
    painter.drawPixmap(target, scaledPhoto(*photo, covering, ratio), QRectF());
    painter.restore();
}

} // namespace orvane
