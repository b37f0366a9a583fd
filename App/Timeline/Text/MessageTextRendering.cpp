#include "App/Timeline/Text/MessageTextRendering.h"

#include "App/Timeline/Text/InlineMarkdown.h"
#include "App/Theme/Typography.h"
#include "App/Timeline/Text/MessageLinkPolicy.h"

#include <QRegularExpression>
#include <QUrl>

namespace orvane {
namespace {

using Node = InlineMarkdown::Node;

void appendNodes(QString &html, const std::list<Node> &nodes, bool insideLink);

// Code asks for the desktop's fixed-pitch font by its own family: the rich-text engine's default
// for code names families ("Courier New", "courier") that any installed font may answer.
QString codeOpening() {
    QString family = monospacedSystemFont(13).family();
    family.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return QStringLiteral("<code style=\"font-family: '") + family.toHtmlEscaped() + QStringLiteral("'\">");
}

void appendWrapped(QString &html, QLatin1StringView tag, const std::list<Node> &children, bool insideLink) {
    html += u'<' + tag + u'>';
    appendNodes(html, children, insideLink);
    html += QLatin1StringView("</") + tag + u'>';
}

void appendLink(QString &html, const Node &link, bool insideLink) {
    const std::optional<QUrl> target = insideLink ? std::nullopt : MessageLinkPolicy::openableUrl(QUrl(link.destination));
    if (!target) {
        appendNodes(html, link.children, insideLink);
        return;
    }
    html += QLatin1StringView("<a href=\"") + target->toString(QUrl::FullyEncoded).toHtmlEscaped()
        + QLatin1StringView("\" style=\"text-decoration: underline\">");
    appendNodes(html, link.children, true);
    html += QLatin1StringView("</a>");
}

// A fenced block, written between lines of backticks, has its own lines inside: the first holds
// only the language tag (or nothing), and the last ends before the closing fence. Neither is code.
QString codeText(const QString &code) {
    static const QRegularExpression kFenced(QStringLiteral("^[^\\s`]*\n([\\s\\S]*)\n\\z"));
    const QRegularExpressionMatch fenced = kFenced.match(code);
    return fenced.hasMatch() ? fenced.captured(1) : code;
}

void appendNodes(QString &html, const std::list<Node> &nodes, bool insideLink) {
    for (const Node &node : nodes) {
        switch (node.kind) {
        case Node::Kind::text: html += node.text.toHtmlEscaped(); break;
        case Node::Kind::code:
            // Line breaks, not new paragraphs: a styled code element would otherwise end at each
            // blank line and the block would lose its font there.
            html += codeOpening() + codeText(node.text).toHtmlEscaped().replace(u'\n', QLatin1StringView("<br>"))
                + QLatin1StringView("</code>");
            break;
        case Node::Kind::emphasis: appendWrapped(html, QLatin1StringView("em"), node.children, insideLink); break;
        case Node::Kind::strong: appendWrapped(html, QLatin1StringView("strong"), node.children, insideLink); break;
        case Node::Kind::strikethrough: appendWrapped(html, QLatin1StringView("s"), node.children, insideLink); break;
        case Node::Kind::link: appendLink(html, node, insideLink); break;
        }
    }
}

} // namespace

QString renderedMessageText(const QString &text) {
    // pre-wrap keeps runs of spaces and line breaks as written while still wrapping long lines.
    QString html = QStringLiteral("<div style=\"white-space: pre-wrap\">");
    appendNodes(html, InlineMarkdown::parse(text), false);
    html += QLatin1StringView("</div>");
    return html;
}

} // namespace orvane
