#pragma once

#include "App/Attachments/PdfPageLayout.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

class QPdfDocument;
class QThreadPool;

namespace orvane {

// A PDF opened for the preview: the document with the sizes of its pages. Opening a large or
// damaged file, and reading the size of each of thousands of pages, can take seconds, and so can
// rendering a page: every call here blocks and belongs on worker(), never the main thread. The
// document belongs to no thread; whoever drops the last reference closes it.
class OpenedPdf final {
public:
    // The one thread that opens and renders every PDF. The library behind them serves one call at
    // a time anyway, and a long open must not hold a thread of the shared pool: the window's own
    // drawing waits for those.
    [[nodiscard]] static QThreadPool &worker();

    // A page is rendered at most this many pixels large; a larger one is rendered smaller.
    static constexpr qint64 kMostRenderedPixels = 8'388'608;

    // The document at `path` with its pages measured; nothing when it cannot be read as a PDF
    // with at least one page that has an area.
    [[nodiscard]] static std::unique_ptr<OpenedPdf> open(const QString &path);
    ~OpenedPdf();
    OpenedPdf(const OpenedPdf &) = delete;
    OpenedPdf &operator=(const OpenedPdf &) = delete;

    [[nodiscard]] const PdfPageLayout &layout() const { return m_layout; }
    // The page drawn on white at `size` pixels, or as near to it as kMostRenderedPixels allows,
    // aspect kept. One caller at a time.
    [[nodiscard]] QImage render(qsizetype page, QSize size);

private:
    OpenedPdf(std::unique_ptr<QPdfDocument> document, PdfPageLayout layout);

    std::unique_ptr<QPdfDocument> m_document;
    PdfPageLayout m_layout;
};

} // namespace orvane
