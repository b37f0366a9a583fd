/*
 * Turns picture files or bytes into images no longer than a given side and ready to draw. Files
 * and bytes both end in the shared decode step, which shrinks while reading if the size is known
 * and afterwards if not.
 */
#include "App/Widgets/ThumbnailDecoder.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

namespace orvane {

qint64 DecodedImage::byteCost() const {
    // Widened before multiplying, so a large picture cannot overflow int. A null image still costs
    // 1.
    return std::max<qint64>(qint64(m_image.bytesPerLine()) * m_image.height(), 1);
}

PreviewImagePointer ThumbnailDecoder::decodeFile(const QString &path, int maxPixelSize) const {
    QImageReader reader(path);
    QImage image = decode(reader, maxPixelSize);
    if (image.isNull())
        return nullptr;
    return std::make_shared<DecodedImage>(std::move(image));
}

QImage ThumbnailDecoder::decodeBytes(const QByteArray &bytes, int maxPixelSize) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return decode(reader, maxPixelSize);
}

QImage ThumbnailDecoder::decode(QImageReader &reader, int maxPixelSize) {
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    // An unknown size counts as not too large here and is checked after reading. With a limit of
    // 256, a 4000 by 3000 picture is read at 256 by 192; one of 4000 by 2 would round to a height
    // of 0, which expandedTo lifts to 1.
    const bool tooLarge = stored.isValid() && std::max(stored.width(), stored.height()) > maxPixelSize;
    // Asked from the header, so the full picture is never held.
    if (tooLarge)
        reader.setScaledSize(stored.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio).expandedTo({1, 1}));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // A format that could not tell its size up front is scaled after reading.
    if (std::max(image.width(), image.height()) > maxPixelSize)
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The format the raster engine draws without converting.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

const QImage *ThumbnailDecoder::imageOf(const PreviewImagePointer &image) {
    const auto *decoded = dynamic_cast<const DecodedImage *>(image.get());
    return decoded ? &decoded->image() : nullptr;
}

} // namespace orvane
