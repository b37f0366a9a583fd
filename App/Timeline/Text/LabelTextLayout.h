#pragma once

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QSizeF>
#include <QString>

#include <memory>

class QPainter;
class QTextDocument;

namespace orvane {

// A rich-text label's text laid out in a document of its own, set up the way QLabel sets up the
// document it shows, so that its sizes and drawing are the label's. QLabel lays its document out
// at least twice per size question (at the asked width, then back at its own) and three or four
// times before it paints; this lays out once per width and not at all when asked again for the
// width it last laid out at.
class LabelTextLayout final {
public:
    struct Setup {
        QString html;
        QFont font;
        Qt::Alignment alignment;
        bool wordWrap = false;
    };

    LabelTextLayout();
    ~LabelTextLayout();
    LabelTextLayout(const LabelTextLayout &) = delete;
    LabelTextLayout &operator=(const LabelTextLayout &) = delete;

    // Forgets the document; the next question lays out from `setup`.
    void reset(Setup setup);

    // The document's size with its text wrapped at `width`; -1 is no wrapping width at all.
    [[nodiscard]] QSizeF sizeAtWidth(qreal width);
    // The size at the width the document picks for itself (QTextDocument::adjustSize).
    [[nodiscard]] QSizeF adjustedSize();
    // Draws the text laid out at `width` with its top left corner at the painter's origin.
    void draw(QPainter &painter, qreal width, const QAbstractTextDocumentLayout::PaintContext &context);

private:
    QTextDocument &document();
    QTextDocument &laidOutAt(qreal width);

    Setup m_setup;
    std::unique_ptr<QTextDocument> m_document;
    bool m_laidOut = false;
};

} // namespace orvane
