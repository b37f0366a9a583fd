#pragma once

#include <QRectF>
#include <QUrl>

class QPainter;

namespace orvane {

// A member's photo over an avatar's placeholder: the installed photo source's picture for `url`,
// covering the frame without distortion and cropped to it. Until the photo has loaded (or when it
// never does) nothing is drawn, so the placeholder shows; asking starts the load.
struct AvatarPhoto {
    QUrl url;

    void paint(QPainter &painter, const QRectF &frame) const;
};

} // namespace orvane
