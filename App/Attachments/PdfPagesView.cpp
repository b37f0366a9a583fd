/*
 * Paints the pages in view from a cache of images and fills that cache through a chain of
 * background renders. A paint draws what the cache holds, then asks for the first page in view
 * that lacks an image for the current width. The finished render stores its image, repaints that
 * page's place, emits pageRendered and asks for the next one. m_rendering marks the render in
 * flight and keeps the chain to one page at a time. Scrolling and resizing start no render
 * themselves; they lead to a paint, and the paint does.
 */
#include "App/Attachments/PdfPagesView.h"

#include "App/Attachments/OpenedPdf.h"
#include "App/Theme/AppThemeManager.h"
#include "Platform/BackgroundWork.h"

#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

namespace {

// Pixels per single step of the scroll bar, such as one press of an arrow key.
constexpr int kLineStep = 40;

} // namespace

PdfPagesView::PdfPagesView(std::shared_ptr<OpenedPdf> pdf, QWidget *parent)
    : QAbstractScrollArea(parent), m_pdf(std::move(pdf)), m_rendered(kRenderedBytes) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    verticalScrollBar()->setSingleStep(kLineStep);
    updateScrollRange();
}

PdfPagesView::~PdfPagesView() {
    // Closing a large document can take longer than a frame.
    releaseInBackground(OpenedPdf::worker(), std::move(m_pdf));
}

qsizetype PdfPagesView::pageCount() const { return m_pdf->layout().pageCount(); }

// An image kept for another width counts as missing here, although paintEvent still draws it. A
// null image stored for the current width counts as rendered, which stops renderNextInView from
// choosing a page that failed before.
bool PdfPagesView::isRendered(qsizetype page) const {
    const Rendered *rendered = m_rendered.object(page);
    return rendered && rendered->width == viewport()->width();
}

QSize PdfPagesView::pixelSize(const QRect &pageRect) const {
    const qreal ratio = devicePixelRatioF();
    // A page as tall as the column holds has more device pixels than an int at a ratio above 2;
    // the render shrinks it to far fewer anyway.
    const auto pixels = [ratio](int length) {
        // The clamp works on doubles because casting one beyond the int range is undefined. At a
        // ratio of 1.5 a length of 601 gives 901.5 and becomes 902; a length of 0 becomes 1.
        return int(std::clamp(std::round(length * ratio), 1.0, double(std::numeric_limits<int>::max())));
    };
    return {pixels(pageRect.width()), pixels(pageRect.height())};
}

void PdfPagesView::updateScrollRange() {
    const int width = viewport()->width();
    const int height = viewport()->height();
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(height);
    // Content 3000 high in a view 800 high scrolls from 0 to 2200. Content shorter than the view
    // gives a negative difference, raised to 0, so there is nothing to scroll.
    bar->setRange(0, std::max(0, m_pdf->layout().contentHeight(width) - height));
}

void PdfPagesView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

// Repaints the whole viewport instead of shifting its pixels, because paintEvent works out each
// page's place from the scroll bar's value. The same paint starts rendering what has scrolled into
// view.
void PdfPagesView::scrollContentsBy(int, int) {
    viewport()->update();
}

void PdfPagesView::paintEvent(QPaintEvent *event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), AppThemeManager::shared().tokens().canvas.resolved(this));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const PdfPageLayout &layout = m_pdf->layout();
    const int width = viewport()->width();
    const int offset = verticalScrollBar()->value();
    // QRect::bottom() is the last row inside the rectangle, hence the 1 added. With an offset of
    // 1000, a strip 50 high at the top edge 100 asks for 1100 to 1150 in column coordinates.
    const auto [first, last] = layout.pagesBetween(offset + event->rect().top(), offset + event->rect().bottom() + 1,
                                                   width);
    for (qsizetype page = first; page <= last; ++page) {
        const QRect place = layout.pageRect(page, width).translated(0, -offset);
        // An image of another width is stretched into the page's place until its replacement
        // arrives. A null image is a failed render and falls through to the white page.
        if (const Rendered *rendered = m_rendered.object(page); rendered && !rendered->image.isNull())
            painter.drawImage(place, rendered->image);
        else
            painter.fillRect(place, Qt::white);
    }
    renderNextInView();
}

// Works from the whole viewport, not from the strip just painted, so a small repaint can still
// find a missing page elsewhere in view.
void PdfPagesView::renderNextInView() {
    if (m_rendering)
        return;
    const PdfPageLayout &layout = m_pdf->layout();
    const int width = viewport()->width();
    const int offset = verticalScrollBar()->value();
    const auto [first, last] = layout.pagesBetween(offset, offset + viewport()->height(), width);
    for (qsizetype page = first; page <= last; ++page) {
        if (isRendered(page))
            continue;
        const QRect place = layout.pageRect(page, width);
        // A page without area has nothing to show and must not hold up the pages after it.
        if (place.isEmpty())
            continue;
        m_rendering = page;
        // The task gets weak references, so waiting for its turn keeps neither the view nor the
        // document alive. The width travels along because the view may have another one by the
        // time the image arrives.
        m_render = TaskHandle::start([view = QPointer(this), pdf = std::weak_ptr(m_pdf), page, size = pixelSize(place),
                                      width](CancelToken token) {
            return renderPage(view, pdf, page, size, width, token);
        });
        return;
    }
}

// Static, and handed its view as a QPointer, because the coroutine can resume after the view is
// destroyed; no member may be touched after the co_await before that pointer is checked.
QCoro::Task<void> PdfPagesView::renderPage(QPointer<PdfPagesView> view, std::weak_ptr<OpenedPdf> pdf, qsizetype page,
                                           QSize size, int width, CancelToken token) {
    std::shared_ptr<OpenedPdf> document = pdf.lock();
    if (!document)
        co_return;
    // The worker holds the only other reference: should the view be gone by the time it is done,
    // the document closes there, not here.
    const QFuture<QImage> rendering =
        inBackground(OpenedPdf::worker(), [document = std::move(document), page, size, token] {
            return document->render(page, size, token);
        });
    QImage image = co_await rendering;
    if (token.isCancelled() || !view)
        co_return;
    view->m_rendering.reset();
    // Taken before the image is moved away below. The floor of 1 gives a null image a cost too, so
    // that blank entries also count towards the cache's bound. A page of 1000 by 1400 pixels at 4
    // bytes each costs 5,600,000, so 11 such pages fit and a twelfth pushes out the least recently
    // used.
    const qint64 bytes = std::max<qint64>(image.sizeInBytes(), 1);
    // A page that cannot be rendered is kept as such, blank, so that it is not tried again and again.
    view->m_rendered.insert(page, new Rendered{std::move(image), width}, bytes);
    // Read after the wait, since the view may have been scrolled while the page was rendering.
    const int offset = view->verticalScrollBar()->value();
    view->viewport()->update(view->m_pdf->layout().pageRect(page, width).translated(0, -offset));
    Q_EMIT view->pageRendered(page);
    // Has to follow the reset of m_rendering, or it would return at once and the chain would stop.
    // It stays last because it may assign m_render, the handle of the task still running here.
    view->renderNextInView();
}

} // namespace orvane
