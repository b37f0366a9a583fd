#include "App/Timeline/Text/MessageText.h"

#include "App/Timeline/Text/MessageLinkPolicy.h"
#include "App/Timeline/Text/MessageTextRendering.h"
#include "Platform/UrlOpener.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOption>
#include <QtMath>
#include <QUrl>

#include <algorithm>

namespace orvane {

MessageText::MessageText(UrlOpener &urlOpener, QWidget *parent) : QLabel(parent), m_urlOpener(urlOpener) {
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setOpenExternalLinks(false);
    // Selected and copied with the mouse; no text cursor or tab stop in every message of a list.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    connect(this, &QLabel::linkActivated, this, &MessageText::openLink);
    setMessageText(QString());
}

void MessageText::setMessageText(const QString &text) {
    if (m_rendered && text == m_text)
        return;
    m_text = text;
    m_rendered = true;
    render();
}

void MessageText::setLinkColour(const QColor &colour) {
    if (colour == m_linkColour)
        return;
    m_linkColour = colour;
    render();
}

void MessageText::setLineSpacing(int pixels) {
    if (pixels == m_lineSpacing)
        return;
    m_lineSpacing = pixels;
    render();
}

void MessageText::render() {
    QString html = renderedMessageText(m_text);
    if (m_lineSpacing != 0)
        html.replace(QLatin1StringView("<div style=\"white-space: pre-wrap\">"),
                     QStringLiteral("<div style=\"white-space: pre-wrap; line-height: %1px; "
                                    "-qt-line-height-type: line-distance\">")
                         .arg(m_lineSpacing));
    // Only our own link tags carry this attribute: the message's text is escaped.
    if (m_linkColour.isValid())
        html.replace(QLatin1StringView("style=\"text-decoration: underline\""),
                     QStringLiteral("style=\"color: %1; text-decoration: underline\"").arg(m_linkColour.name()));
    // A colour or spacing the text does not use leaves it as it is, and its measures with it.
    if (html == text())
        return;
    setText(html);
    forgetMeasures();
}

int MessageText::heightForWidth(int width) const {
    noteSetup();
    const qsizetype kept = std::min<qsizetype>(m_measuredCount, qsizetype(m_measuredHeights.size()));
    for (qsizetype i = 0; i < kept; ++i) {
        if (m_measuredHeights[std::size_t(i)].width == width)
            return m_measuredHeights[std::size_t(i)].height;
    }
    const int height = sizeForWidth(width).height();
    // The oldest answer makes room for the newest.
    m_measuredHeights[std::size_t(m_measuredCount % qsizetype(m_measuredHeights.size()))] = {width, height};
    ++m_measuredCount;
    return height;
}

QSize MessageText::sizeHint() const { return sizeHints().preferred; }

QSize MessageText::minimumSizeHint() const { return sizeHints().minimum; }

const MessageText::SizeHints &MessageText::sizeHints() const {
    // A style sheet's padding reaches the margins only when the label is polished.
    ensurePolished();
    noteSetup();
    if (!m_sizeHints) {
        // As QLabel: the preferred size at the width the text picks, the minimum one line high
        // (or the preferred height if lower) and as wide as the widest word.
        const QSize preferred = sizeForWidth(-1);
        QSize minimum(sizeForWidth(0).width(), sizeForWidth(QWIDGETSIZE_MAX).height());
        minimum.setHeight(std::min(minimum.height(), preferred.height()));
        m_sizeHints = SizeHints{preferred, minimum};
    }
    return *m_sizeHints;
}

QSize MessageText::sizeForWidth(int width) const {
    if (minimumWidth() > 0)
        width = std::max(width, minimumWidth());
    const QMargins contents = contentsMargins();
    const int contentsWidth = contents.left() + contents.right();
    int horizontalExtra = 2 * margin();
    int verticalExtra = horizontalExtra;
    int indentation = indent();
    // A framed label without an indent of its own is indented by the width of an "x".
    if (indentation < 0 && frameWidth() > 0)
        indentation = fontMetrics().horizontalAdvance(u'x') - margin() * 2;
    if (indentation > 0) {
        if (alignment() & (Qt::AlignLeft | Qt::AlignRight))
            horizontalExtra += indentation;
        if (alignment() & (Qt::AlignTop | Qt::AlignBottom))
            verticalExtra += indentation;
    }
    QSizeF measured;
    if (!wordWrap())
        measured = textLayout().sizeAtWidth(-1);
    else if (width < 0)
        measured = textLayout().adjustedSize();
    else
        measured = textLayout().sizeAtWidth(std::max(width - horizontalExtra - contentsWidth, 0));
    const QSize size(qCeil(measured.width()) + horizontalExtra + contentsWidth,
                     qCeil(measured.height()) + verticalExtra + contents.top() + contents.bottom());
    return size.expandedTo(minimumSize());
}

LabelTextLayout &MessageText::textLayout() const {
    if (!m_textLayoutCurrent) {
        m_textLayout.reset({text(), font(), alignment(), wordWrap()});
        m_textLayoutCurrent = true;
    }
    return m_textLayout;
}

void MessageText::paintEvent(QPaintEvent *event) {
    // The label lays its own document out three or four times before it paints a text new to it
    // or a new size; the measured one is already laid out at this width. A selection, a style
    // sheet's palette and an indent are the label's to draw.
    noteSetup();
    if (hasSelectedText() || testAttribute(Qt::WA_StyleSheet) || indent() > 0 || (indent() < 0 && frameWidth() > 0)) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const qreal textHeight = textLayout().sizeAtWidth(area.width()).height();
    // Placed in the area as the label places its document.
    qreal top = 0;
    if (alignment() & Qt::AlignVCenter)
        top = std::max((area.height() - textHeight) / 2, qreal(0));
    else if (alignment() & Qt::AlignBottom)
        top = std::max(area.height() - textHeight, qreal(0));
    const QRect placed = QRectF(area.x(), top + area.y(), area.width(), area.height()).toAlignedRect();
    QStyleOption option;
    option.initFrom(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = option.palette;
    if (foregroundRole() != QPalette::Text && isEnabled())
        context.palette.setColor(QPalette::Text, context.palette.color(foregroundRole()));
    painter.translate(placed.topLeft());
    painter.setClipRect(placed.translated(-placed.x(), -placed.y()));
    textLayout().draw(painter, area.width(), context);
}

void MessageText::changeEvent(QEvent *event) {
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::ApplicationFontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
    case QEvent::ScreenChangeInternal:
        forgetMeasures();
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

void MessageText::forgetMeasures() const {
    m_measuredCount = 0;
    m_textLayoutCurrent = false;
    m_sizeHints.reset();
}

void MessageText::noteSetup() const {
    if (const Setup now = setup(); now != m_measuredSetup) {
        m_measuredSetup = now;
        forgetMeasures();
    }
}

MessageText::Setup MessageText::setup() const { return {wordWrap(), alignment(), indent(), margin(), frameWidth(), minimumSize()}; }

void MessageText::openLink(const QString &href) {
    // The label hands back whatever href the document holds; only what the policy allows opens.
    if (const std::optional<QUrl> url = MessageLinkPolicy::openableUrl(QUrl(href, QUrl::StrictMode)))
        m_urlOpener.open(*url);
}

} // namespace orvane
