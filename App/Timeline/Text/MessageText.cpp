#include "App/Timeline/Text/MessageText.h"

#include "App/Timeline/Text/MessageLinkPolicy.h"
#include "App/Timeline/Text/MessageTextRendering.h"
#include "Platform/UrlOpener.h"

#include <QEvent>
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
    setText(html);
    forgetHeights();
}

int MessageText::heightForWidth(int width) const {
    if (const Setup now = setup(); now != m_measuredSetup) {
        m_measuredSetup = now;
        m_measuredCount = 0;
    }
    const qsizetype kept = std::min<qsizetype>(m_measuredCount, qsizetype(m_measuredHeights.size()));
    for (qsizetype i = 0; i < kept; ++i) {
        if (m_measuredHeights[std::size_t(i)].width == width)
            return m_measuredHeights[std::size_t(i)].height;
    }
    const int height = QLabel::heightForWidth(width);
    // The oldest answer makes room for the newest.
    m_measuredHeights[std::size_t(m_measuredCount % qsizetype(m_measuredHeights.size()))] = {width, height};
    ++m_measuredCount;
    return height;
}

void MessageText::changeEvent(QEvent *event) {
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::ApplicationFontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
    case QEvent::ScreenChangeInternal:
        forgetHeights();
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

void MessageText::forgetHeights() { m_measuredCount = 0; }

MessageText::Setup MessageText::setup() const { return {wordWrap(), alignment(), indent(), margin(), minimumSize()}; }

void MessageText::openLink(const QString &href) {
    // The label hands back whatever href the document holds; only what the policy allows opens.
    if (const std::optional<QUrl> url = MessageLinkPolicy::openableUrl(QUrl(href, QUrl::StrictMode)))
        m_urlOpener.open(*url);
}

} // namespace orvane
