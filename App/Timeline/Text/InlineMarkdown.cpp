#include "App/Timeline/Text/InlineMarkdown.h"

#include "App/Timeline/Text/BacktickRuns.h"
#include "App/Timeline/Text/LinkAddressEnds.h"
#include "App/Timeline/Text/MarkdownCharacters.h"
#include "Platform/LinkDetector.h"

#include <algorithm>
#include <array>
#include <optional>

namespace orvane {
namespace {

using Node = InlineMarkdown::Node;
using Tree = InlineMarkdown::Tree;

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isAsciiPunctuation(QChar c) { return MarkdownCharacters::isAsciiPunctuation(c); }
// In ASCII, Unicode's punctuation and symbols are exactly the ASCII punctuation.
bool isPunctuation(QChar c) { return c.unicode() < 0x80 ? isAsciiPunctuation(c) : c.isPunct() || c.isSymbol(); }
bool isWhitespace(QChar c) { return c.isSpace(); }
bool isSpecial(QChar c) {
    switch (c.unicode()) {
    case u'\\': case u'`': case u'<': case u'*': case u'_': case u'~': case u'[': case u']':
        return true;
    default:
        return false;
    }
}

// Where a node's characters are: a stretch of the message or of the tree's own characters.
struct Span {
    bool own = false;
    qsizetype start = 0;
    qsizetype length = 0;
};

// A run of emphasis characters that may open or close, with the node that holds it. The runs
// still to be paired are linked by position among themselves.
struct Delimiter {
    qsizetype node = -1;
    QChar marker;
    int count = 0;
    int originalCount = 0;
    bool canOpen = false;
    bool canClose = false;
    // Increases in text order; a link's emphasis is resolved among the delimiters after its "[".
    int sequence = 0;
    qsizetype previous = -1;
    qsizetype next = -1;
};

struct Bracket {
    qsizetype node = -1;
    int firstSequence = 0;
};

struct Destination {
    Span address;
    qsizetype end = 0;
};

// Per closer marker, whether it can also open, and its length modulo three: the pairing rules
// differ along each of these, so each keeps its own floor below which no opener is left.
constexpr std::size_t kOpenerFloors = 3 * 2 * 3;

std::size_t openerFloorKey(const Delimiter &closer) {
    const std::size_t marker = closer.marker == u'*' ? 0 : closer.marker == u'_' ? 1 : 2;
    return (marker * 2 + (closer.canOpen ? 1 : 0)) * 3 + std::size_t(closer.originalCount % 3);
}

struct TitleScan {
    qsizetype start = -1;
    qsizetype end = -1;
};

// Adds a node to the tree, linked to nothing yet; its position.
qsizetype addNode(Tree &tree, Node::Kind kind, Span span) {
    Node node;
    node.kind = kind;
    node.ownCharacters = span.own;
    node.start = span.start;
    node.length = span.length;
    tree.nodes.push_back(node);
    return qsizetype(tree.nodes.size()) - 1;
}

} // namespace

struct InlineMarkdown::Workspace {
    // The top-level nodes, linked both ways while they are built.
    std::vector<qsizetype> previous;
    std::vector<Delimiter> delimiters;
    std::vector<Bracket> brackets;
    LinkAddressEnds addressEnds;
    BacktickRuns backtickRuns;
    // Lists of children still to be joined, with whether bare addresses in them link.
    std::vector<std::pair<qsizetype, bool>> lists;
};

namespace {

// Builds the tree with the top-level nodes linked both ways, so that emphasis and links can take
// any stretch of them as their children without copying.
class Parser {
public:
    Parser(QStringView text, Tree &tree, InlineMarkdown::Workspace &workspace)
        : m_text(text), m_tree(tree), m_previous(workspace.previous), m_delimiters(workspace.delimiters),
          m_brackets(workspace.brackets), m_addressEnds(workspace.addressEnds), m_backtickRuns(workspace.backtickRuns) {
        m_tree.message = text;
        m_tree.ownCharacters.resize(0);
        m_tree.nodes.clear();
        m_tree.first = -1;
        m_previous.clear();
        m_delimiters.clear();
        m_brackets.clear();
        m_addressEnds.reset(text);
        m_backtickRuns.reset(text);
    }

    void run() {
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos);
            switch (c.unicode()) {
            case u'\\': scanBackslash(); break;
            case u'`': scanCode(); break;
            case u'<':
                if (!scanAutolink()) {
                    appendText(m_pos, 1);
                    ++m_pos;
                }
                break;
            case u'*': case u'_': case u'~': scanDelimiterRun(); break;
            case u'[': openBracket(); break;
            case u']': closeBracket(); break;
            default: scanPlainText(); break;
            }
        }
        m_openText = -1;
        processEmphasis(0);
        m_tree.first = m_head;
    }

private:
    qsizetype newNode(Node::Kind kind, Span span) {
        m_previous.push_back(-1);
        return addNode(m_tree, kind, span);
    }

    Node &node(qsizetype index) { return m_tree.nodes[std::size_t(index)]; }
    qsizetype &previous(qsizetype index) { return m_previous[std::size_t(index)]; }

    qsizetype append(qsizetype index) {
        previous(index) = m_tail;
        if (m_tail >= 0)
            node(m_tail).next = index;
        else
            m_head = index;
        m_tail = index;
        return index;
    }

    void unlink(qsizetype index) {
        const qsizetype before = previous(index);
        const qsizetype after = node(index).next;
        if (before >= 0)
            node(before).next = after;
        else
            m_head = after;
        if (after >= 0)
            previous(after) = before;
        else
            m_tail = before;
    }

    // Text that is no syntax grows the last such node while it continues the same stretch.
    void appendText(qsizetype start, qsizetype length) {
        if (m_openText >= 0) {
            Node &open = node(m_openText);
            if (open.start + open.length == start) {
                open.length += length;
                return;
            }
        }
        m_openText = append(newNode(Node::Kind::text, {false, start, length}));
    }

    // A node the syntax may change later, which no plain text may grow into.
    qsizetype appendMarker(Node::Kind kind, Span span) {
        m_openText = -1;
        return append(newNode(kind, span));
    }

    Span ownCharacters(QStringView characters) {
        const qsizetype start = m_tree.ownCharacters.size();
        m_tree.ownCharacters += characters;
        return {true, start, characters.size()};
    }

    void scanPlainText() {
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && !isSpecial(m_text.at(m_pos)))
            ++m_pos;
        appendText(start, m_pos - start);
    }

    void scanBackslash() {
        if (m_pos + 1 < m_text.size() && isAsciiPunctuation(m_text.at(m_pos + 1))) {
            appendText(m_pos + 1, 1);
            m_pos += 2;
        } else {
            appendText(m_pos, 1);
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
    // are text.
    void scanCode() {
        const qsizetype length = runLength(m_pos, u'`');
        const qsizetype contentStart = m_pos + length;
        const qsizetype closer = m_backtickRuns.next(contentStart, length);
        if (closer < 0) {
            appendText(m_pos, length);
            m_pos = contentStart;
            return;
        }
        Span content{false, contentStart, closer - contentStart};
        // One space on each side lets a span start or end with a backtick.
        const QStringView characters = QStringView(m_text).sliced(content.start, content.length);
        if (characters.size() >= 2 && characters.front() == u' ' && characters.back() == u' '
            && std::any_of(characters.begin(), characters.end(), [](QChar c) { return !c.isSpace(); })) {
            ++content.start;
            content.length -= 2;
        }
        appendMarker(Node::Kind::code, content);
        m_pos = closer + length;
    }

    void appendAutolink(Span destination, Span label) {
        const qsizetype link = appendMarker(Node::Kind::link, destination);
        node(link).firstChild = newNode(Node::Kind::text, label);
    }

    bool scanAutolink() {
        const qsizetype start = m_pos + 1;
        if (const qsizetype end = uriAutolinkEnd(start); end > 0) {
            appendAutolink({false, start, end - start}, {false, start, end - start});
            m_pos = end + 1;
            return true;
        }
        if (const qsizetype end = emailAutolinkEnd(start); end > 0) {
            const Span destination = ownCharacters(QStringLiteral("mailto:"));
            m_tree.ownCharacters += QStringView(m_text).sliced(start, end - start);
            appendAutolink({true, destination.start, destination.length + end - start}, {false, start, end - start});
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
            if (c == u'<' || MarkdownCharacters::endsLinkAddress(c))
                return -1;
        }
        return -1;
    }

    static bool isEmailLocalCharacter(QChar c) {
        if (isAsciiLetter(c) || isAsciiDigit(c))
            return true;
        switch (c.unicode()) {
        case u'.': case u'!': case u'#': case u'$': case u'%': case u'&': case u'\'': case u'*': case u'+':
        case u'/': case u'=': case u'?': case u'^': case u'_': case u'`': case u'{': case u'|': case u'}':
        case u'~': case u'-':
            return true;
        default:
            return false;
        }
    }

    // "<local@domain.labels>": the position of ">", or -1.
    qsizetype emailAutolinkEnd(qsizetype start) const {
        qsizetype at = start;
        while (at < m_text.size() && isEmailLocalCharacter(m_text.at(at)))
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
        const qsizetype run = appendMarker(Node::Kind::text, {false, start, count});
        if (canOpen || canClose)
            m_delimiters.push_back({run, marker, int(count), int(count), canOpen, canClose, m_nextSequence++});
    }

    void openBracket() {
        m_brackets.push_back({appendMarker(Node::Kind::text, {false, m_pos, 1}), m_nextSequence});
        ++m_pos;
    }

    void closeBracket() {
        ++m_pos;
        if (m_brackets.empty()) {
            appendText(m_pos - 1, 1);
            return;
        }
        const Bracket opener = m_brackets.back();
        m_brackets.pop_back();
        const bool active = m_brackets.size() >= m_inactiveBrackets;
        m_inactiveBrackets = std::min(m_inactiveBrackets, m_brackets.size());
        const std::optional<Destination> destination = active ? parseDestination(m_pos) : std::nullopt;
        if (!destination) {
            appendText(m_pos - 1, 1);
            return;
        }
        m_openText = -1;
        processEmphasis(opener.firstSequence);
        // The "[" becomes the link, holding everything after it.
        Node &link = node(opener.node);
        link.kind = Node::Kind::link;
        link.ownCharacters = destination->address.own;
        link.start = destination->address.start;
        link.length = destination->address.length;
        link.firstChild = link.next;
        link.next = -1;
        m_tail = opener.node;
        // Links do not nest: no earlier "[" may now become a link around this one.
        m_inactiveBrackets = m_brackets.size();
        m_pos = destination->end;
    }

    qsizetype skipWhitespace(qsizetype at) const {
        while (at < m_text.size() && isWhitespace(m_text.at(at)))
            ++at;
        return at;
    }

    // An address as written, with its escapes resolved only when it has any.
    Span address(qsizetype start, qsizetype end) {
        const QStringView written = QStringView(m_text).sliced(start, end - start);
        if (!written.contains(u'\\'))
            return {false, start, end - start};
        QString resolved;
        resolved.reserve(written.size());
        for (qsizetype at = 0; at < written.size(); ++at) {
            if (written[at] == u'\\' && at + 1 < written.size() && isAsciiPunctuation(written[at + 1]))
                ++at;
            resolved += written[at];
        }
        return ownCharacters(resolved);
    }

    // "(address "optional title")" right after "]".
    std::optional<Destination> parseDestination(qsizetype at) {
        if (at >= m_text.size() || m_text.at(at) != u'(')
            return std::nullopt;
        at = skipWhitespace(at + 1);
        qsizetype addressStart = at;
        qsizetype addressEnd = at;
        if (at < m_text.size() && m_text.at(at) == u'<') {
            addressStart = at + 1;
            for (++at; at < m_text.size() && m_text.at(at) != u'>'; ++at) {
                const QChar c = m_text.at(at);
                if (c == u'\n' || c == u'<')
                    return std::nullopt;
                if (c == u'\\' && at + 1 < m_text.size() && isAsciiPunctuation(m_text.at(at + 1)))
                    ++at;
            }
            if (at >= m_text.size())
                return std::nullopt;
            addressEnd = at;
            ++at;
        } else {
            const std::optional<qsizetype> end = m_addressEnds.end(at);
            if (!end)
                return std::nullopt;
            at = addressEnd = *end;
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
        return Destination{address(addressStart, addressEnd), at + 1};
    }

    // The position of the title's unescaped `close` from `start` on, or -1. Titles start further on
    // each time, and a scan's answer holds for every later start up to what it found, or for every
    // later start at all when it found nothing: hostile text such as "[](a (" over and over is
    // read once.
    qsizetype titleEnd(qsizetype start, QChar close) {
        TitleScan &last = m_titleScans[close == u')' ? 0 : close == u'"' ? 1 : 2];
        if (last.start >= 0 && start >= last.start && (last.end < 0 || start <= last.end))
            return last.end;
        qsizetype at = start;
        for (; at < m_text.size() && m_text.at(at) != close; ++at) {
            if (m_text.at(at) == u'\\')
                ++at;
        }
        last = {start, at < m_text.size() ? at : -1};
        return last.end;
    }

    static bool mayPair(const Delimiter &opener, const Delimiter &closer) {
        if (closer.marker == u'~')
            return true;
        // A run that can both open and close pairs only when the lengths do not add up to a
        // multiple of three, unless both are (so "*foo**bar*" stays one emphasis).
        return !((opener.canClose || closer.canOpen) && (opener.originalCount + closer.originalCount) % 3 == 0
                 && !(opener.originalCount % 3 == 0 && closer.originalCount % 3 == 0));
    }

    Delimiter &delimiter(qsizetype index) { return m_delimiters[std::size_t(index)]; }

    // Takes a delimiter out of the ones still to be paired; the next one, or -1.
    qsizetype dropDelimiter(qsizetype index) {
        const Delimiter &dropped = delimiter(index);
        if (dropped.previous >= 0)
            delimiter(dropped.previous).next = dropped.next;
        if (dropped.next >= 0)
            delimiter(dropped.next).previous = dropped.previous;
        return dropped.next;
    }

    // Moves the top-level nodes strictly between `opener` and `closer` into a new node of `kind`.
    void wrap(qsizetype opener, qsizetype closer, Node::Kind kind) {
        const qsizetype wrapped = newNode(kind, {});
        const qsizetype first = node(opener).next;
        if (first != closer) {
            node(wrapped).firstChild = first;
            node(previous(closer)).next = -1;
        }
        node(opener).next = wrapped;
        previous(wrapped) = opener;
        node(wrapped).next = closer;
        previous(closer) = wrapped;
    }

    // Pairs the delimiters from `bottom` on, innermost first, and wraps what lies between.
    void processEmphasis(int bottom) {
        const qsizetype first = firstDelimiterFrom(bottom);
        const qsizetype end = qsizetype(m_delimiters.size());
        for (qsizetype index = first; index < end; ++index) {
            delimiter(index).previous = index > first ? index - 1 : -1;
            delimiter(index).next = index + 1 < end ? index + 1 : -1;
        }
        std::array<int, kOpenerFloors> openerFloors;
        openerFloors.fill(bottom);
        qsizetype closer = first < end ? first : -1;
        while (closer >= 0) {
            if (!delimiter(closer).canClose) {
                closer = delimiter(closer).next;
                continue;
            }
            const std::size_t key = openerFloorKey(delimiter(closer));
            const int lowest = std::max(bottom, openerFloors[key]);
            qsizetype opener = -1;
            for (qsizetype at = delimiter(closer).previous; at >= 0; at = delimiter(at).previous) {
                const Delimiter &candidate = delimiter(at);
                if (candidate.sequence < lowest)
                    break;
                if (candidate.marker == delimiter(closer).marker && candidate.canOpen && mayPair(candidate, delimiter(closer))) {
                    opener = at;
                    break;
                }
            }
            if (opener < 0) {
                openerFloors[key] = delimiter(closer).sequence;
                closer = delimiter(closer).canOpen ? delimiter(closer).next : dropDelimiter(closer);
                continue;
            }
            Delimiter &open = delimiter(opener);
            Delimiter &close = delimiter(closer);
            const bool strike = close.marker == u'~';
            const int used = strike || (open.count >= 2 && close.count >= 2) ? 2 : 1;
            open.count -= used;
            close.count -= used;
            node(open.node).length -= used;
            node(close.node).start += used;
            node(close.node).length -= used;
            wrap(open.node, close.node, strike ? Node::Kind::strikethrough : used == 2 ? Node::Kind::strong : Node::Kind::emphasis);
            // The delimiters in between are inside the new node now, where nothing pairs with them.
            open.next = closer;
            close.previous = opener;
            if (open.count == 0) {
                unlink(open.node);
                dropDelimiter(opener);
            }
            if (close.count == 0) {
                unlink(close.node);
                closer = dropDelimiter(closer);
            }
        }
        m_delimiters.resize(std::size_t(first));
    }

    // Delimiters are in text order, and those from `bottom` on are the last ones: walking back costs
    // only the ones about to be processed, however many came before.
    qsizetype firstDelimiterFrom(int bottom) const {
        qsizetype first = qsizetype(m_delimiters.size());
        while (first > 0 && m_delimiters[std::size_t(first - 1)].sequence >= bottom)
            --first;
        return first;
    }

    const QStringView m_text;
    qsizetype m_pos = 0;
    Tree &m_tree;
    std::vector<qsizetype> &m_previous;
    qsizetype m_head = -1;
    qsizetype m_tail = -1;
    // The text node plain text may still grow, or -1.
    qsizetype m_openText = -1;
    std::vector<Delimiter> &m_delimiters;
    std::vector<Bracket> &m_brackets;
    // Brackets below this index opened before a link closed: they never become links themselves.
    std::size_t m_inactiveBrackets = 0;
    // Per title closer (")", '"', "'"): the last scan.
    std::array<TitleScan, 3> m_titleScans;
    LinkAddressEnds &m_addressEnds;
    BacktickRuns &m_backtickRuns;
    int m_nextSequence = 0;
};

// Joins neighbouring text into one node, drops empty text, and makes bare addresses in text links
// except inside links and code. Every list of children is visited from a work list, as nesting
// may be as deep as the message is long.
class TextJoiner {
public:
    TextJoiner(Tree &tree, InlineMarkdown::Workspace &workspace) : m_tree(tree), m_lists(workspace.lists) {}

    void run() {
        m_lists.clear();
        m_lists.push_back({-1, true});
        while (!m_lists.empty()) {
            const List list = m_lists.back();
            m_lists.pop_back();
            rebuild(list);
        }
    }

private:
    // The node whose children these are (-1: the top level), and whether bare addresses link.
    using List = std::pair<qsizetype, bool>;

    Node &node(qsizetype index) { return m_tree.nodes[std::size_t(index)]; }

    qsizetype &head(qsizetype owner) { return owner < 0 ? m_tree.first : node(owner).firstChild; }

    void rebuild(const List &list) {
        const auto [owner, linksBareAddresses] = list;
        qsizetype at = head(owner);
        head(owner) = -1;
        m_owner = owner;
        m_last = -1;
        while (at >= 0) {
            if (node(at).kind != Node::Kind::text) {
                const qsizetype next = node(at).next;
                const Node::Kind kind = node(at).kind;
                if (kind != Node::Kind::code)
                    m_lists.push_back({at, linksBareAddresses && kind != Node::Kind::link});
                keep(at);
                at = next;
                continue;
            }
            at = joinText(at, linksBareAddresses);
        }
    }

    void keep(qsizetype index) {
        node(index).next = -1;
        if (m_last >= 0)
            node(m_last).next = index;
        else
            head(m_owner) = index;
        m_last = index;
    }

    // Joins the text nodes from `first` on; the node after them.
    qsizetype joinText(qsizetype first, bool linksBareAddresses) {
        qsizetype end = node(first).next;
        bool continuous = !node(first).ownCharacters;
        qsizetype length = node(first).length;
        for (qsizetype previous = first; end >= 0 && node(end).kind == Node::Kind::text; previous = end, end = node(end).next) {
            const Node &piece = node(end);
            continuous = continuous && !piece.ownCharacters && piece.start == node(previous).start + node(previous).length;
            length += piece.length;
        }
        if (length == 0)
            return end;
        Span joined{false, node(first).start, length};
        if (!continuous) {
            joined = {true, m_tree.ownCharacters.size(), length};
            m_tree.ownCharacters.reserve(joined.start + length);
            for (qsizetype piece = first; piece != end; piece = node(piece).next)
                m_tree.ownCharacters += m_tree.characters(node(piece));
        }
        if (linksBareAddresses)
            linkBareAddresses(first, joined);
        else
            keepText(first, joined);
        return end;
    }

    void keepText(qsizetype index, Span span) {
        Node &text = node(index);
        text.ownCharacters = span.own;
        text.start = span.start;
        text.length = span.length;
        keep(index);
    }

    // Keeps `text` (reusing node `reused`) with the bare addresses in it made links.
    void linkBareAddresses(qsizetype reused, Span text) {
        const QStringView source = text.own ? QStringView(m_tree.ownCharacters) : m_tree.message;
        // A view of the joined text, read before anything is added to the tree's own characters.
        const QList<LinkDetector::Match> matches =
            LinkDetector::matches(QString::fromRawData(source.data() + text.start, text.length));
        if (matches.isEmpty()) {
            keepText(reused, text);
            return;
        }
        qsizetype done = 0;
        for (const LinkDetector::Match &match : matches) {
            if (match.start > done)
                keep(addNode(m_tree, Node::Kind::text, {text.own, text.start + done, match.start - done}));
            const qsizetype destination = m_tree.ownCharacters.size();
            m_tree.ownCharacters += match.url.toString();
            const qsizetype link = addNode(m_tree, Node::Kind::link, {true, destination, m_tree.ownCharacters.size() - destination});
            node(link).firstChild = addNode(m_tree, Node::Kind::text, {text.own, text.start + match.start, match.length});
            keep(link);
            done = match.start + match.length;
        }
        if (done < text.length)
            keepText(reused, {text.own, text.start + done, text.length - done});
    }

    Tree &m_tree;
    std::vector<List> &m_lists;
    // The list being rebuilt: its owner and its last node so far.
    qsizetype m_owner = -1;
    qsizetype m_last = -1;
};

} // namespace

InlineMarkdown::InlineMarkdown() : m_workspace(std::make_unique<Workspace>()) {}

InlineMarkdown::~InlineMarkdown() = default;

const InlineMarkdown::Tree &InlineMarkdown::parse(QStringView text) {
    Parser(text, m_tree, *m_workspace).run();
    TextJoiner(m_tree, *m_workspace).run();
    return m_tree;
}

} // namespace orvane
