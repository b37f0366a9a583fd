#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

namespace orvane {

// A decoded picture. The views make it and draw it; the model only keeps it and counts its
// memory, so no image type of the GUI reaches the model.
class PreviewImage {
public:
    virtual ~PreviewImage() = default;
    // Bytes the decoded pixels take, at least 1.
    [[nodiscard]] virtual qint64 byteCost() const = 0;
};

using PreviewImagePointer = std::shared_ptr<const PreviewImage>;

// Turns a file into a small picture: scaled while it is read, so that its
// longer side is at most `maxPixelSize`, with the picture's own orientation applied, and never
// decoding more pixels than the decoder's allocation limit allows. Null for anything it cannot
// read as a picture. Called on worker threads, several at once.
class PreviewImageDecoder {
public:
    virtual ~PreviewImageDecoder() = default;
    [[nodiscard]] virtual PreviewImagePointer decodeFile(const QString &path, int maxPixelSize) const = 0;
};

} // namespace orvane
