#include "App/Timeline/Text/LabelTextLayout.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextOption>

namespace orvane {

LabelTextLayout::LabelTextLayout() = default;

LabelTextLayout::~LabelTextLayout() = default;

void LabelTextLayout::reset(Setup setup) {
    m_setup = std::move(setup);
    m_document.reset();
    m_laidOut = false;
}

QTextDocument &LabelTextLayout::document() {
    if (m_document)
        return *m_document;
    // The label's order: font, then the text, then the wrapping and the root frame's margin. The
    // document makes its layout only when first asked for a size, so none of this lays out.
    m_document = std::make_unique<QTextDocument>();
    m_document->setUndoRedoEnabled(false);
    m_document->setDefaultFont(m_setup.font);
    m_document->setHtml(m_setup.html);
    QTextOption option = m_document->defaultTextOption();
    option.setAlignment(m_setup.alignment);
    option.setWrapMode(m_setup.wordWrap ? QTextOption::WordWrap : QTextOption::ManualWrap);
    m_document->setDefaultTextOption(option);
    QTextFrameFormat frame = m_document->rootFrame()->frameFormat();
    frame.setMargin(0);
    m_document->rootFrame()->setFrameFormat(frame);
    // A block's layout drops its shaped glyphs once laid out unless told to keep them, and
    // drawing then shapes the whole text again.
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next())
        block.layout()->setCacheEnabled(true);
    return *m_document;
}

QTextDocument &LabelTextLayout::laidOutAt(qreal width) {
    QTextDocument &text = document();
    if (!m_laidOut || text.textWidth() != width) {
        text.setTextWidth(width);
        m_laidOut = true;
    }
    return text;
}

QSizeF LabelTextLayout::sizeAtWidth(qreal width) { return laidOutAt(width).size(); }

QSizeF LabelTextLayout::adjustedSize() {
    QTextDocument &text = document();
    text.adjustSize();
    m_laidOut = true;
    return text.size();
}

void LabelTextLayout::draw(QPainter &painter, qreal width, const QAbstractTextDocumentLayout::PaintContext &context) {
    QTextDocument &text = laidOutAt(width);
    painter.save();
    text.documentLayout()->draw(&painter, context);
    painter.restore();
}

} // namespace orvane
