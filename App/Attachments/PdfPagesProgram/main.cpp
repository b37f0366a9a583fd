// velquor-pdf-pages: reads one PDF for the app's preview, in a process of its own (OpenedPdf.h says
// why). The app starts it with the document open on standard input and a socket on descriptor 3;
// PdfPagesChannel.h says what the two say.
#include "App/Attachments/PdfPagesChannel.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>

#include <cerrno>
#include <cmath>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orvane::pdfpages;

namespace {

// The app hangs up when it lets go of the document, or when it ends however it ends: this program
// goes then too, in the middle of a long open if need be.
void endWhenTheAppHangsUp() {
    std::thread([] {
        pollfd hangUp{kChannelDescriptor, 0, 0};
        while (::poll(&hangUp, 1, -1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }).detach();
}

std::vector<PageSize> pageSizes(const QPdfDocument &document) {
    std::vector<PageSize> sizes;
    sizes.reserve(std::size_t(document.pageCount()));
    for (int page = 0; page < document.pageCount(); ++page) {
        const QSizeF size = document.pagePointSize(page);
        const bool measured = size.width() > 0 && size.height() > 0 && std::isfinite(size.width())
                              && std::isfinite(size.height());
        sizes.push_back(measured ? PageSize{size.width(), size.height()} : PageSize{0, 0});
    }
    return sizes;
}

// The page at exactly `size`, on white: pages come without a background of their own.
QImage renderOnWhite(QPdfDocument &document, const RenderRequest &request) {
    const QSize size(request.width, request.height);
    if (request.page < 0 || request.page >= document.pageCount() || size.isEmpty())
        return {};
    const QImage page = document.render(request.page, size);
    if (page.size() != size)
        return {};
    QImage onWhite(size, QImage::Format_RGB32);
    if (onWhite.isNull() || onWhite.bytesPerLine() != qsizetype(size.width()) * 4)
        return {};
    onWhite.fill(Qt::white);
    {
        QPainter painter(&onWhite);
        painter.drawImage(0, 0, page);
    }
    return onWhite;
}

bool answer(QPdfDocument &document, const RenderRequest &request) {
    const QImage image = renderOnWhite(document, request);
    const RenderedSize rendered{image.width(), image.height()};
    return sendAll(kChannelDescriptor, &rendered, sizeof rendered)
           && sendAll(kChannelDescriptor, image.constBits(), std::size_t(image.sizeInBytes()));
}

} // namespace

int main() {
    endWhenTheAppHangsUp();
    QFile file;
    QPdfDocument document;
    if (file.open(kDocumentDescriptor, QIODevice::ReadOnly))
        document.load(&file);
    const std::vector<PageSize> sizes =
        document.status() == QPdfDocument::Status::Ready ? pageSizes(document) : std::vector<PageSize>();
    const PageCount count = PageCount(sizes.size());
    if (!sendAll(kChannelDescriptor, &count, sizeof count)
        || !sendAll(kChannelDescriptor, sizes.data(), sizes.size() * sizeof(PageSize)) || sizes.empty())
        return 0;
    RenderRequest request{};
    while (receiveAll(kChannelDescriptor, &request, sizeof request)) {
        if (!answer(document, request))
            break;
    }
    return 0;
}
