#pragma once

#include "App/AppModel/Attachments/PreviewImage.h"

#include <QByteArray>
#include <QImage>
#include <QString>

class QImageReader;

namespace orvane {

// A decoded picture as the views draw it.
class DecodedImage final : public PreviewImage {
public:
    explicit DecodedImage(QImage image) : m_image(std::move(image)) {}
    [[nodiscard]] const QImage &image() const { return m_image; }
    [[nodiscard]] qint64 byteCost() const override;

private:
    QImage m_image;
};

// Reads pictures by their content, never by their name, straight into a size that fits
// `maxPixelSize` on the longer side where the format allows (JPEG decodes at a fraction of its
// size), with the picture's orientation applied and Qt's allocation limit left in force. Safe
// on any thread.
class ThumbnailDecoder final : public PreviewImageDecoder {
public:
    [[nodiscard]] PreviewImagePointer decodeFile(const QString &path, int maxPixelSize) const override;
    // Null when the bytes are no picture Qt can read.
    [[nodiscard]] static QImage decodeBytes(const QByteArray &bytes, int maxPixelSize);
    [[nodiscard]] static QImage decode(QImageReader &reader, int maxPixelSize);
    // The picture of a decoded image, or null for none.
    [[nodiscard]] static const QImage *imageOf(const PreviewImagePointer &image);
};

} // namespace orvane
