#include "App/Timeline/Text/MessageTextRendering.h"

#include "App/Timeline/Text/InlineMarkdown.h"
#include "App/Theme/Typography.h"
#include "App/Timeline/Text/MessageLinkPolicy.h"

#include <QRegularExpression>
#include <QUrl>

namespace orvane {
namespace {

using Node = InlineMarkdown::Node;
using Tree = InlineMarkdown::Tree;

// Code asks for the desktop's fixed-pitch font by its own family: the rich-text engine's default
// for code names families ("Courier New", "courier") that any installed font may answer.
QString codeOpening() {
    QString family = monospacedSystemFont(13).family();
    family.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return QStringLiteral("<code style=\"font-family: '") + family.toHtmlEscaped() + QStringLiteral("'\">");
}

// What QString::toHtmlEscaped makes of `text`, written straight into `html`.
void appendEscaped(QString &html, QStringView text) {
    qsizetype done = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        QStringView entity;
        switch (text[at].unicode()) {
        case u'<': entity = QStringView(u"&lt;"); break;
        case u'>': entity = QStringView(u"&gt;"); break;
        case u'&': entity = QStringView(u"&amp;"); break;
        case u'"': entity = QStringView(u"&quot;"); break;
        default: continue;
        }
        html += text.sliced(done, at - done);
        html += entity;
        done = at + 1;
    }
    html += text.sliced(done);
}

// A fenced block, written between lines of backticks, has its own lines inside: the first holds
// only the language tag (or nothing), and the last ends before the closing fence. Neither is code.
QStringView codeText(QStringView code) {
    static const QRegularExpression kFenced(QStringLiteral("^[^\\s`]*\n([\\s\\S]*)\n\\z"));
    // Only code ending in a line break can be fenced; the rest skips the expression.
    if (!code.endsWith(u'\n'))
        return code;
    const QRegularExpressionMatch fenced = kFenced.match(code);
    return fenced.hasMatch() ? code.sliced(fenced.capturedStart(1), fenced.capturedLength(1)) : code;
}

std::optional<QUrl> openableTarget(QStringView destination) {
    // An empty address opens nothing, whatever parsing it would say.
    if (destination.isEmpty())
        return std::nullopt;
    return MessageLinkPolicy::openableUrl(QUrl(destination.toString()));
}

// What an open node still owes once its children are written.
struct Open {
    qsizetype next = -1;
    QStringView closing;
    bool insideLink = false;
};

// Writes the tree depth first from a stack of open nodes, since nesting may be as deep as the
// message is long.
class HtmlWriter {
public:
    HtmlWriter(const Tree &tree, QString &html, std::vector<Open> &open) : m_tree(tree), m_html(html), m_open(open) {
        m_open.clear();
    }

    void write() {
        qsizetype at = m_tree.first;
        bool insideLink = false;
        while (true) {
            if (at < 0) {
                if (m_open.empty())
                    return;
                const Open done = m_open.back();
                m_open.pop_back();
                m_html += done.closing;
                at = done.next;
                insideLink = done.insideLink;
                continue;
            }
            const Node &node = m_tree.nodes[std::size_t(at)];
            switch (node.kind) {
            case Node::Kind::text:
                appendEscaped(m_html, m_tree.characters(node));
                at = node.next;
                continue;
            case Node::Kind::code: appendCode(node); at = node.next; continue;
            case Node::Kind::emphasis: enter(node, u"<em>", u"</em>", insideLink); break;
            case Node::Kind::strong: enter(node, u"<strong>", u"</strong>", insideLink); break;
            case Node::Kind::strikethrough: enter(node, u"<s>", u"</s>", insideLink); break;
            case Node::Kind::link: insideLink = enterLink(node, insideLink); break;
            }
            at = node.firstChild;
        }
    }

private:
    void enter(const Node &node, QStringView opening, QStringView closing, bool insideLink) {
        m_html += opening;
        m_open.push_back({node.next, closing, insideLink});
    }

    // Whether the node's children are inside a link.
    bool enterLink(const Node &link, bool insideLink) {
        const std::optional<QUrl> target = insideLink ? std::nullopt : openableTarget(m_tree.characters(link));
        if (!target) {
            m_open.push_back({link.next, {}, insideLink});
            return insideLink;
        }
        m_html += QStringView(u"<a href=\"");
        appendEscaped(m_html, target->toString(QUrl::FullyEncoded));
        m_html += QStringView(u"\" style=\"text-decoration: underline\">");
        m_open.push_back({link.next, u"</a>", insideLink});
        return true;
    }

    void appendCode(const Node &code) {
        if (m_codeOpening.isEmpty())
            m_codeOpening = codeOpening();
        m_html += m_codeOpening;
        // Line breaks, not new paragraphs: a styled code element would otherwise end at each
        // blank line and the block would lose its font there.
        const QStringView text = codeText(m_tree.characters(code));
        for (qsizetype start = 0; start <= text.size();) {
            qsizetype end = text.indexOf(u'\n', start);
            if (end < 0)
                end = text.size();
            appendEscaped(m_html, text.sliced(start, end - start));
            if (end < text.size())
                m_html += QStringView(u"<br>");
            start = end + 1;
        }
        m_html += QStringView(u"</code>");
    }

    const Tree &m_tree;
    QString &m_html;
    std::vector<Open> &m_open;
    QString m_codeOpening;
};

} // namespace

QString renderedMessageText(const QString &text) {
    // Kept per thread, so that long messages reuse the storage of earlier ones instead of each
    // asking the system for fresh pages.
    thread_local InlineMarkdown markdown;
    thread_local std::vector<Open> open;
    const Tree &tree = markdown.parse(text);
    // pre-wrap keeps runs of spaces and line breaks as written while still wrapping long lines.
    QString html = QStringLiteral("<div style=\"white-space: pre-wrap\">");
    html.reserve(text.size() + text.size() / 4 + 64);
    HtmlWriter(tree, html, open).write();
    html += QStringView(u"</div>");
    return html;
}

} // namespace orvane
