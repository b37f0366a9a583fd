#include "App/Attachments/OpenedPdf.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPdfDocument>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace orvane {

OpenedPdf::OpenedPdf(std::unique_ptr<QPdfDocument> document, PdfPageLayout layout)
    : m_document(std::move(document)), m_layout(std::move(layout)) {}

OpenedPdf::~OpenedPdf() = default;

QThreadPool &OpenedPdf::worker() {
    static QThreadPool *const pool = [] {
        // The application's child: it waits for its thread before the application goes.
        auto *made = new QThreadPool(QCoreApplication::instance());
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

std::unique_ptr<OpenedPdf> OpenedPdf::open(const QString &path) {
    auto document = std::make_unique<QPdfDocument>();
    if (document->load(path) != QPdfDocument::Error::None)
        return nullptr;
    QList<QSizeF> sizes;
    sizes.reserve(document->pageCount());
    for (int page = 0; page < document->pageCount(); ++page)
        sizes.append(document->pagePointSize(page));
    PdfPageLayout layout(std::move(sizes));
    if (!layout.hasArea())
        return nullptr;
    // From here it is used by whichever worker renders next and closed by whoever lets go of it
    // last; the file it reads goes with it, as its child.
    document->moveToThread(nullptr);
    return std::unique_ptr<OpenedPdf>(new OpenedPdf(std::move(document), std::move(layout)));
}

QImage OpenedPdf::render(qsizetype page, QSize size) {
    if (size.isEmpty() || page < 0 || page >= m_layout.pageCount())
        return {};
    const double pixels = double(size.width()) * double(size.height());
    if (pixels > double(kMostRenderedPixels)) {
        const double shrink = std::sqrt(double(kMostRenderedPixels) / pixels);
        size = QSize(std::max(1, int(size.width() * shrink)), std::max(1, int(size.height() * shrink)));
    }
    QImage image = m_document->render(int(page), size);
    if (image.isNull())
        return {};
    // Pages come without a background of their own.
    QImage onWhite(image.size(), QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    {
        QPainter painter(&onWhite);
        painter.drawImage(0, 0, image);
    }
    return onWhite;
}

} // namespace orvane
