#include "App/Timeline/Text/InlineMarkdown.h"

#include "Platform/LinkDetector.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>
#include <vector>

namespace orvane {
namespace {

using Node = InlineMarkdown::Node;
using Nodes = std::list<Node>;

// Deeper nesting of parentheses in a link address is not an address.
constexpr int kMaximumParenthesisDepth = 32;

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isAsciiPunctuation(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}
bool isPunctuation(QChar c) { return isAsciiPunctuation(c) || c.isPunct() || c.isSymbol(); }
bool isWhitespace(QChar c) { return c.isSpace(); }
bool isSpecial(QChar c) {
    switch (c.unicode()) {
    case u'\\': case u'`': case u'<': case u'*': case u'_': case u'~': case u'[': case u']':
        return true;
    default:
        return false;
    }
}

Node textNode(QString text) {
    Node node;
    node.text = std::move(text);
    return node;
}

Node linkNode(QString destination, QString label) {
    Node node;
    node.kind = Node::Kind::link;
    node.destination = std::move(destination);
    node.children.push_back(textNode(std::move(label)));
    return node;
}

// A run of emphasis characters that may open or close, with the text node that holds it.
struct Delimiter {
    Nodes::iterator node;
    QChar marker;
    int count = 0;
    int originalCount = 0;
    bool canOpen = false;
    bool canClose = false;
    // Increases in text order; a link's emphasis is resolved among the delimiters after its "[".
    int sequence = 0;
};

struct Bracket {
    Nodes::iterator node;
    int firstSequence = 0;
};

struct Destination {
    QString address;
    qsizetype end = 0;
};

class Parser {
public:
    explicit Parser(const QString &text) : m_text(text) {}

    Nodes run() {
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos);
            switch (c.unicode()) {
            case u'\\': scanBackslash(); break;
            case u'`': scanCode(); break;
            case u'<':
                if (!scanAutolink()) {
                    m_pending += c;
                    ++m_pos;
                }
                break;
            case u'*': case u'_': case u'~': scanDelimiterRun(); break;
            case u'[': openBracket(); break;
            case u']': closeBracket(); break;
            default: scanPlainText(); break;
            }
        }
        flushText();
        processEmphasis(0);
        return std::move(m_nodes);
    }

private:
    void scanPlainText() {
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && !isSpecial(m_text.at(m_pos)))
            ++m_pos;
        m_pending += QStringView(m_text).mid(start, m_pos - start);
    }

    void scanBackslash() {
        if (m_pos + 1 < m_text.size() && isAsciiPunctuation(m_text.at(m_pos + 1))) {
            m_pending += m_text.at(m_pos + 1);
            m_pos += 2;
        } else {
            m_pending += u'\\';
            ++m_pos;
        }
    }

    qsizetype runLength(qsizetype from, QChar c) const {
        qsizetype end = from;
        while (end < m_text.size() && m_text.at(end) == c)
            ++end;
        return end - from;
    }

    // A code span runs to the next backtick run of the same length; without one the backticks
    // are text. A length that found no closer finds none later either, which keeps this linear.
    void scanCode() {
        const qsizetype length = runLength(m_pos, u'`');
        const qsizetype contentStart = m_pos + length;
        qsizetype closer = -1;
        if (!m_unmatchedCodeRuns.contains(length)) {
            for (qsizetype at = contentStart; at < m_text.size();) {
                if (m_text.at(at) != u'`') {
                    ++at;
                    continue;
                }
                const qsizetype run = runLength(at, u'`');
                if (run == length) {
                    closer = at;
                    break;
                }
                at += run;
            }
            if (closer < 0)
                m_unmatchedCodeRuns.insert(length);
        }
        if (closer < 0) {
            m_pending += QStringView(m_text).mid(m_pos, length);
            m_pos = contentStart;
            return;
        }
        QString content = m_text.mid(contentStart, closer - contentStart);
        // One space on each side lets a span start or end with a backtick.
        if (content.size() >= 2 && content.front() == u' ' && content.back() == u' ' && !content.trimmed().isEmpty())
            content = content.mid(1, content.size() - 2);
        flushText();
        Node code;
        code.kind = Node::Kind::code;
        code.text = std::move(content);
        m_nodes.push_back(std::move(code));
        m_pos = closer + length;
    }

    bool scanAutolink() {
        const qsizetype start = m_pos + 1;
        if (const qsizetype end = uriAutolinkEnd(start); end > 0) {
            const QString address = m_text.mid(start, end - start);
            flushText();
            m_nodes.push_back(linkNode(address, address));
            m_pos = end + 1;
            return true;
        }
        if (const qsizetype end = emailAutolinkEnd(start); end > 0) {
            const QString address = m_text.mid(start, end - start);
            flushText();
            m_nodes.push_back(linkNode(QStringLiteral("mailto:") + address, address));
            m_pos = end + 1;
            return true;
        }
        return false;
    }

    // "<scheme:anything but spaces and angle brackets>": the position of ">", or -1.
    qsizetype uriAutolinkEnd(qsizetype start) const {
        if (start >= m_text.size() || !isAsciiLetter(m_text.at(start)))
            return -1;
        qsizetype at = start + 1;
        while (at < m_text.size()) {
            const QChar c = m_text.at(at);
            if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'+' && c != u'.' && c != u'-')
                break;
            ++at;
        }
        const qsizetype schemeLength = at - start;
        if (schemeLength < 2 || schemeLength > 32 || at >= m_text.size() || m_text.at(at) != u':')
            return -1;
        for (++at; at < m_text.size(); ++at) {
            const QChar c = m_text.at(at);
            if (c == u'>')
                return at;
            if (c == u'<' || isWhitespace(c) || c.category() == QChar::Other_Control)
                return -1;
        }
        return -1;
    }

    // "<local@domain.labels>": the position of ">", or -1.
    qsizetype emailAutolinkEnd(qsizetype start) const {
        static const QString kLocalPunctuation = QStringLiteral(".!#$%&'*+/=?^_`{|}~-");
        qsizetype at = start;
        while (at < m_text.size() && (isAsciiLetter(m_text.at(at)) || isAsciiDigit(m_text.at(at)) || kLocalPunctuation.contains(m_text.at(at))))
            ++at;
        if (at == start || at >= m_text.size() || m_text.at(at) != u'@')
            return -1;
        ++at;
        while (true) {
            const qsizetype label = at;
            while (at < m_text.size() && (isAsciiLetter(m_text.at(at)) || isAsciiDigit(m_text.at(at)) || m_text.at(at) == u'-'))
                ++at;
            if (at == label || at - label > 63 || m_text.at(label) == u'-' || m_text.at(at - 1) == u'-')
                return -1;
            if (at >= m_text.size())
                return -1;
            if (m_text.at(at) == u'>')
                return at;
            if (m_text.at(at) != u'.')
                return -1;
            ++at;
        }
    }

    void scanDelimiterRun() {
        const QChar marker = m_text.at(m_pos);
        const qsizetype start = m_pos;
        const qsizetype count = runLength(m_pos, marker);
        m_pos += count;
        const QChar before = start > 0 ? m_text.at(start - 1) : QChar(u' ');
        const QChar after = m_pos < m_text.size() ? m_text.at(m_pos) : QChar(u' ');
        const bool leftFlanking = !isWhitespace(after) && (!isPunctuation(after) || isWhitespace(before) || isPunctuation(before));
        const bool rightFlanking = !isWhitespace(before) && (!isPunctuation(before) || isWhitespace(after) || isPunctuation(after));
        bool canOpen = leftFlanking;
        bool canClose = rightFlanking;
        if (marker == u'_') {
            // Underscores inside words (snake_case) are text.
            canOpen = leftFlanking && (!rightFlanking || isPunctuation(before));
            canClose = rightFlanking && (!leftFlanking || isPunctuation(after));
        } else if (marker == u'~' && count != 2) {
            canOpen = canClose = false;
        }
        flushText();
        m_nodes.push_back(textNode(m_text.mid(start, count)));
        if (canOpen || canClose)
            m_delimiters.push_back({std::prev(m_nodes.end()), marker, int(count), int(count), canOpen, canClose, m_nextSequence++});
    }

    void openBracket() {
        flushText();
        m_nodes.push_back(textNode(QStringLiteral("[")));
        m_brackets.push_back({std::prev(m_nodes.end()), m_nextSequence});
        ++m_pos;
    }

    void closeBracket() {
        ++m_pos;
        if (m_brackets.empty()) {
            m_pending += u']';
            return;
        }
        const Bracket opener = m_brackets.back();
        m_brackets.pop_back();
        const bool active = m_brackets.size() >= m_inactiveBrackets;
        m_inactiveBrackets = std::min(m_inactiveBrackets, m_brackets.size());
        const std::optional<Destination> destination = active ? parseDestination(m_pos) : std::nullopt;
        if (!destination) {
            m_pending += u']';
            return;
        }
        flushText();
        processEmphasis(opener.firstSequence);
        Node link;
        link.kind = Node::Kind::link;
        link.destination = destination->address;
        link.children.splice(link.children.end(), m_nodes, std::next(opener.node), m_nodes.end());
        m_nodes.erase(opener.node);
        m_nodes.push_back(std::move(link));
        // Links do not nest: no earlier "[" may now become a link around this one.
        m_inactiveBrackets = m_brackets.size();
        m_pos = destination->end;
    }

    qsizetype skipWhitespace(qsizetype at) const {
        while (at < m_text.size() && isWhitespace(m_text.at(at)))
            ++at;
        return at;
    }

    // "(address "optional title")" right after "]".
    std::optional<Destination> parseDestination(qsizetype at) {
        if (at >= m_text.size() || m_text.at(at) != u'(')
            return std::nullopt;
        at = skipWhitespace(at + 1);
        QString address;
        if (at < m_text.size() && m_text.at(at) == u'<') {
            for (++at; at < m_text.size() && m_text.at(at) != u'>'; ++at) {
                const QChar c = m_text.at(at);
                if (c == u'\n' || c == u'<')
                    return std::nullopt;
                if (c == u'\\' && at + 1 < m_text.size() && isAsciiPunctuation(m_text.at(at + 1)))
                    ++at;
                address += m_text.at(at);
            }
            if (at >= m_text.size())
                return std::nullopt;
            ++at;
        } else {
            int depth = 0;
            for (; at < m_text.size(); ++at) {
                const QChar c = m_text.at(at);
                if (isWhitespace(c) || c.category() == QChar::Other_Control)
                    break;
                if (c == u'\\' && at + 1 < m_text.size() && isAsciiPunctuation(m_text.at(at + 1))) {
                    address += m_text.at(++at);
                    continue;
                }
                if (c == u'(' && ++depth > kMaximumParenthesisDepth)
                    return std::nullopt;
                if (c == u')' && depth-- == 0)
                    break;
                address += c;
            }
            if (depth > 0)
                return std::nullopt;
        }
        const qsizetype afterAddress = at;
        at = skipWhitespace(at);
        if (at > afterAddress && at < m_text.size() && (m_text.at(at) == u'"' || m_text.at(at) == u'\'' || m_text.at(at) == u'(')) {
            const QChar close = m_text.at(at) == u'(' ? QChar(u')') : m_text.at(at);
            at = titleEnd(at + 1, close);
            if (at < 0)
                return std::nullopt;
            at = skipWhitespace(at + 1);
        }
        if (at >= m_text.size() || m_text.at(at) != u')')
            return std::nullopt;
        return Destination{address, at + 1};
    }

    // The position of the title's unescaped `close` from `start` on, or -1. A scan that found none
    // is remembered: a later title starting further on finds none either, which keeps hostile text
    // such as "[](a (" over and over linear.
    qsizetype titleEnd(qsizetype start, QChar close) {
        qsizetype &unclosedFrom = m_unclosedTitleFrom[close == u')' ? 0 : close == u'"' ? 1 : 2];
        if (unclosedFrom >= 0 && start >= unclosedFrom)
            return -1;
        qsizetype at = start;
        for (; at < m_text.size() && m_text.at(at) != close; ++at) {
            if (m_text.at(at) == u'\\')
                ++at;
        }
        if (at < m_text.size())
            return at;
        unclosedFrom = start;
        return -1;
    }

    static bool mayPair(const Delimiter &opener, const Delimiter &closer) {
        if (closer.marker == u'~')
            return true;
        // A run that can both open and close pairs only when the lengths do not add up to a
        // multiple of three, unless both are (so "*foo**bar*" stays one emphasis).
        return !((opener.canClose || closer.canOpen) && (opener.originalCount + closer.originalCount) % 3 == 0
                 && !(opener.originalCount % 3 == 0 && closer.originalCount % 3 == 0));
    }

    // Pairs the delimiters from `bottom` on, innermost first, and wraps what lies between.
    void processEmphasis(int bottom) {
        QHash<int, int> openersBottom;
        auto closer = firstDelimiterFrom(bottom);
        while (closer != m_delimiters.end()) {
            if (!closer->canClose) {
                ++closer;
                continue;
            }
            const int key = (closer->marker.unicode() << 3) | (closer->canOpen ? 4 : 0) | (closer->originalCount % 3);
            const int lowest = std::max(bottom, openersBottom.value(key, bottom));
            auto opener = m_delimiters.end();
            for (auto it = closer; it != m_delimiters.begin();) {
                --it;
                if (it->sequence < lowest)
                    break;
                if (it->marker == closer->marker && it->canOpen && mayPair(*it, *closer)) {
                    opener = it;
                    break;
                }
            }
            if (opener == m_delimiters.end()) {
                openersBottom.insert(key, closer->sequence);
                closer = closer->canOpen ? std::next(closer) : m_delimiters.erase(closer);
                continue;
            }
            const bool strike = closer->marker == u'~';
            const int used = strike || (opener->count >= 2 && closer->count >= 2) ? 2 : 1;
            Node wrapped;
            wrapped.kind = strike ? Node::Kind::strikethrough : used == 2 ? Node::Kind::strong : Node::Kind::emphasis;
            opener->count -= used;
            closer->count -= used;
            opener->node->text.chop(used);
            closer->node->text.remove(0, used);
            wrapped.children.splice(wrapped.children.end(), m_nodes, std::next(opener->node), closer->node);
            m_nodes.insert(closer->node, std::move(wrapped));
            m_delimiters.erase(std::next(opener), closer);
            if (opener->count == 0) {
                m_nodes.erase(opener->node);
                m_delimiters.erase(opener);
            }
            if (closer->count == 0) {
                m_nodes.erase(closer->node);
                closer = m_delimiters.erase(closer);
            }
        }
        m_delimiters.erase(firstDelimiterFrom(bottom), m_delimiters.end());
    }

    // Delimiters are in text order, and those from `bottom` on are the last ones: walking back costs
    // only the ones about to be processed, however many came before.
    std::list<Delimiter>::iterator firstDelimiterFrom(int bottom) {
        auto first = m_delimiters.end();
        while (first != m_delimiters.begin() && std::prev(first)->sequence >= bottom)
            --first;
        return first;
    }

    void flushText() {
        if (m_pending.isEmpty())
            return;
        m_nodes.push_back(textNode(std::move(m_pending)));
        m_pending.clear();
    }

    const QString &m_text;
    qsizetype m_pos = 0;
    QString m_pending;
    Nodes m_nodes;
    std::list<Delimiter> m_delimiters;
    std::vector<Bracket> m_brackets;
    // Brackets below this index opened before a link closed: they never become links themselves.
    std::size_t m_inactiveBrackets = 0;
    // Per title closer (")", '"', "'"): the start from which a title scan found no closer, or -1.
    qsizetype m_unclosedTitleFrom[3] = {-1, -1, -1};
    QSet<qsizetype> m_unmatchedCodeRuns;
    int m_nextSequence = 0;
};

void mergeAdjacentText(Nodes &nodes) {
    for (auto it = nodes.begin(); it != nodes.end();) {
        if (it->kind != Node::Kind::text) {
            mergeAdjacentText(it->children);
            ++it;
            continue;
        }
        auto next = std::next(it);
        while (next != nodes.end() && next->kind == Node::Kind::text) {
            it->text += next->text;
            next = nodes.erase(next);
        }
        it = it->text.isEmpty() ? nodes.erase(it) : next;
    }
}

// Bare addresses in text become links, except inside links and code.
void linkBareAddresses(Nodes &nodes) {
    for (auto it = nodes.begin(); it != nodes.end(); ++it) {
        if (it->kind == Node::Kind::link || it->kind == Node::Kind::code)
            continue;
        if (it->kind != Node::Kind::text) {
            linkBareAddresses(it->children);
            continue;
        }
        const QList<LinkDetector::Match> matches = LinkDetector::matches(it->text);
        if (matches.isEmpty())
            continue;
        const QString text = it->text;
        qsizetype done = 0;
        for (const LinkDetector::Match &match : matches) {
            if (match.start > done)
                nodes.insert(it, textNode(text.mid(done, match.start - done)));
            nodes.insert(it, linkNode(match.url.toString(), text.mid(match.start, match.length)));
            done = match.start + match.length;
        }
        if (done < text.size()) {
            it->text = text.mid(done);
        } else {
            it = std::prev(nodes.erase(it));
        }
    }
}

} // namespace

std::list<InlineMarkdown::Node> InlineMarkdown::parse(const QString &text) {
    Nodes nodes = Parser(text).run();
    mergeAdjacentText(nodes);
    linkBareAddresses(nodes);
    return nodes;
}

} // namespace orvane
