#pragma once

#include "App/Attachments/PdfPageLayout.h"
#include "Platform/CancelToken.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

class QThreadPool;

namespace orvane {

class PdfPagesProcess;

// A PDF opened for the preview: the document with the sizes of its pages. The PDF library runs in
// velquor-pdf-pages, a process of its own per document: for a large or damaged file it grows and
// frees hundreds of megabytes, and on some machines that stalls every thread of the process doing
// it, the window's among them. Whatever that program sends is checked before it is used; one that
// crashes, hangs up or sends what was not asked for only fails the call, and is ended.
//
// Opening a large or damaged file and measuring thousands of pages can take seconds, and so can
// rendering a page: every call here waits for the program and belongs on worker(), never the main
// thread; a cancelled token ends the wait within a tenth of a second. The document belongs to no
// thread; whoever drops the last reference ends its program.
class OpenedPdf final {
public:
    // The one thread that opens and renders every PDF. A long open must not hold a thread of the
    // shared pool: the window's own drawing waits for those.
    [[nodiscard]] static QThreadPool &worker();

    // A page is rendered at most this many pixels large; a larger one is rendered smaller.
    static constexpr qint64 kMostRenderedPixels = 8'388'608;
    // A document with more pages than this is not shown.
    static constexpr qsizetype kMostPages = 1'000'000;

    // The document at `path` with its pages measured; nothing when it cannot be read as a PDF
    // with at least one page that has an area, or when `cancel` is cancelled first.
    [[nodiscard]] static std::unique_ptr<OpenedPdf> open(const QString &path,
                                                         const CancelToken &cancel = CancelToken::none());
    ~OpenedPdf();
    OpenedPdf(const OpenedPdf &) = delete;
    OpenedPdf &operator=(const OpenedPdf &) = delete;

    [[nodiscard]] const PdfPageLayout &layout() const { return m_layout; }
    // The page drawn on white at `size` pixels, or as near to it as kMostRenderedPixels allows,
    // aspect kept; a null image when it cannot be rendered. One caller at a time.
    [[nodiscard]] QImage render(qsizetype page, QSize size, const CancelToken &cancel = CancelToken::none());

private:
    OpenedPdf(std::unique_ptr<PdfPagesProcess> reader, PdfPageLayout layout);

    // None once it failed: every render after that fails at once.
    std::unique_ptr<PdfPagesProcess> m_reader;
    PdfPageLayout m_layout;
};

} // namespace orvane
