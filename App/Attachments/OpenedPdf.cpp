/*
 * Opens a PDF by starting a reader program and taking from its socket the page count, then one
 * size per page, from which the layout is built. Rendering sends a request over the same socket
 * and reads back a size, then the pixels. Nothing marks where one message ends, so each side must
 * consume exactly what the other sent. A transfer that fails or is cancelled midway therefore
 * drops the reader: later renders return null images, while the layout stays usable.
 */
#include "App/Attachments/OpenedPdf.h"

#include "App/Attachments/PdfPagesChannel.h"
#include "App/Attachments/PdfPagesProcess.h"
#include "Platform/OwnedDescriptor.h"

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <vector>

namespace orvane {

OpenedPdf::OpenedPdf(std::unique_ptr<PdfPagesProcess> reader, PdfPageLayout layout)
    : m_reader(std::move(reader)), m_layout(std::move(layout)) {}

OpenedPdf::~OpenedPdf() = default;

QThreadPool &OpenedPdf::worker() {
    // Made on the first call, which must come after the application object exists for the pool to
    // have a parent.
    static QThreadPool *const pool = [] {
        // The application's child: it waits for its thread before the application goes.
        auto *made = new QThreadPool(QCoreApplication::instance());
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

std::unique_ptr<OpenedPdf> OpenedPdf::open(const QString &path, const CancelToken &cancel) {
    const OwnedDescriptor document(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (document.get() < 0)
        return nullptr;
    std::unique_ptr<PdfPagesProcess> reader = PdfPagesProcess::start(document.get());
    if (!reader)
        return nullptr;
    const auto cancelled = [&cancel] { return cancel.isCancelled(); };
    pdfpages::PageCount count = 0;
    // The count is checked before it sizes the buffer below: at the limit of 1,000,000 pages of 16
    // bytes each, that is 16 MB.
    if (!pdfpages::receiveAll(reader->channel(), &count, sizeof count, cancelled) || count == 0
        || count > pdfpages::PageCount(kMostPages))
        return nullptr;
    std::vector<pdfpages::PageSize> received(count);
    if (!pdfpages::receiveAll(reader->channel(), received.data(), received.size() * sizeof(pdfpages::PageSize),
                              cancelled))
        return nullptr;
    QList<QSizeF> sizes;
    sizes.reserve(qsizetype(count));
    for (const pdfpages::PageSize &size : received) {
        // Zero passes, being the program's mark for a page it cannot measure; one NaN, infinite or
        // negative side rejects the whole document.
        if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 0 || size.height < 0)
            return nullptr;
        sizes.append(QSizeF(size.width, size.height));
    }
    PdfPageLayout layout(std::move(sizes));
    if (!layout.hasArea())
        return nullptr;
    return std::unique_ptr<OpenedPdf>(new OpenedPdf(std::move(reader), std::move(layout)));
}

QImage OpenedPdf::render(qsizetype page, QSize size, const CancelToken &cancel) {
    if (!m_reader || size.isEmpty() || page < 0 || page >= m_layout.pageCount() || cancel.isCancelled())
        return {};
    // Multiplied as doubles, since the product of two large ints can overflow an int.
    const double pixels = double(size.width()) * double(size.height());
    if (pixels > double(kMostRenderedPixels)) {
        // A side that shrinks below a pixel stays one: the other then holds the whole bound.
        const double shrink = std::sqrt(double(kMostRenderedPixels) / pixels);
        const auto side = [shrink](int length) {
            return std::clamp(int(length * shrink), 1, int(kMostRenderedPixels));
        };
        size = QSize(side(size.width()), side(size.height()));
    }
    const auto cancelled = [&cancel] { return cancel.isCancelled(); };
    const int channel = m_reader->channel();
    const pdfpages::RenderRequest request{std::int32_t(page), size.width(), size.height()};
    pdfpages::RenderedSize rendered{};
    if (!pdfpages::sendAll(channel, &request, sizeof request)
        || !pdfpages::receiveAll(channel, &rendered, sizeof rendered, cancelled)) {
        // A cancelled wait costs the reader too: its late answer would otherwise be read as the
        // reply to the next request.
        m_reader.reset();
        return {};
    }
    // This is a complete answer with no pixels after it, so the reader is kept for other pages.
    if (rendered.width == 0 && rendered.height == 0)
        return {};
    // Anything but the size asked for, or pixels that do not all arrive, leave the conversation
    // out of step: the program is ended with it.
    QImage image;
    if (rendered.width == size.width() && rendered.height == size.height())
        image = QImage(size, QImage::Format_RGB32);
    // The pixels arrive without row padding, so they can go straight into the image only when its
    // rows have none.
    if (image.isNull() || image.bytesPerLine() != qsizetype(size.width()) * 4
        || !pdfpages::receiveAll(channel, image.bits(), std::size_t(image.sizeInBytes()), cancelled)) {
        m_reader.reset();
        return {};
    }
    return image;
}

} // namespace orvane
