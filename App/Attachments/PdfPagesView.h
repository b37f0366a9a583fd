#pragma once

#include "Platform/TaskHandle.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QImage>
#include <QPointer>

#include <memory>
#include <optional>

namespace orvane {

class OpenedPdf;

// The pages of an opened PDF in one scrolling column, each fitted to the width. The main thread
// only places and paints: the pages that come into view are rendered one at a time on a worker,
// and until its image arrives a page shows blank. Rendered pages are kept up to a memory bound;
// one rendered for another width is shown scaled while it is rendered again.
class PdfPagesView final : public QAbstractScrollArea {
    Q_OBJECT

public:
    // Bytes of rendered pages kept.
    static constexpr qint64 kRenderedBytes = 67'108'864;

    explicit PdfPagesView(std::shared_ptr<OpenedPdf> pdf, QWidget *parent = nullptr);
    ~PdfPagesView() override;

    [[nodiscard]] qsizetype pageCount() const;
    // Whether the page's image for the current width is at hand.
    [[nodiscard]] bool isRendered(qsizetype page) const;

Q_SIGNALS:
    void pageRendered(qsizetype page);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Rendered {
        QImage image;
        // The view width it was rendered for.
        int width = 0;
    };

    static QCoro::Task<void> renderPage(QPointer<PdfPagesView> view, std::weak_ptr<OpenedPdf> pdf, qsizetype page,
                                        QSize size, int width, CancelToken token);
    void updateScrollRange();
    // Renders the first page in view that has no image for the current width, unless one is
    // being rendered already.
    void renderNextInView();
    [[nodiscard]] QSize pixelSize(const QRect &pageRect) const;

    std::shared_ptr<OpenedPdf> m_pdf;
    QCache<qsizetype, Rendered> m_rendered;
    std::optional<qsizetype> m_rendering;
    TaskHandle m_render;
};

} // namespace orvane
