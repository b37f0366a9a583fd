#include "App/Timeline/Text/LinkAddressEnds.h"

#include "App/Timeline/Text/MarkdownCharacters.h"

#include <algorithm>

namespace orvane {
namespace {

// Deeper nesting of parentheses in a link address is not an address.
constexpr qsizetype kMaximumParenthesisDepth = 32;

} // namespace

void LinkAddressEnds::reset(QStringView text) {
    m_text = text;
    m_from = m_to = 0;
    m_depth.clear();
    m_end.clear();
}

std::optional<qsizetype> LinkAddressEnds::end(qsizetype start) {
    if (start >= m_text.size() || MarkdownCharacters::endsLinkAddress(m_text[start]))
        return start;
    if (start < m_from || start >= m_to)
        index(start);
    const qsizetype end = m_end[std::size_t(start - m_from)];
    // A "(" ends the scan only when it opens one too many; a space or the end of the text ends
    // an address only with every "(" closed.
    if (end < m_text.size() && m_text[end] == u'(')
        return std::nullopt;
    if (m_depth[std::size_t(end - m_from)] != m_depth[std::size_t(start - m_from)])
        return std::nullopt;
    return end;
}

void LinkAddressEnds::index(qsizetype from) {
    m_from = m_to = from;
    while (m_to < m_text.size() && !MarkdownCharacters::endsLinkAddress(m_text[m_to]))
        ++m_to;
    const std::size_t length = std::size_t(m_to - m_from);
    m_depth.resize(length + 1);
    m_end.resize(length);
    qsizetype depth = 0;
    for (std::size_t at = 0; at < length;) {
        m_depth[at] = depth;
        const QChar c = m_text[m_from + qsizetype(at)];
        if (c == u'\\' && at + 1 < length && MarkdownCharacters::isAsciiPunctuation(m_text[m_from + qsizetype(at) + 1])) {
            m_depth[at + 1] = depth;
            at += 2;
            continue;
        }
        if (c == u'(')
            ++depth;
        else if (c == u')')
            --depth;
        ++at;
    }
    m_depth[length] = depth;

    // From the end backwards, the nearest ")" and "(" at each nesting level so far.
    const auto [lowest, highest] = std::minmax_element(m_depth.begin(), m_depth.end());
    const qsizetype base = *lowest;
    const std::size_t levels = std::size_t(*highest - base + 1);
    m_closeAt.assign(levels, m_to);
    m_openAt.assign(levels, m_to);
    for (std::size_t at = length; at-- > 0;) {
        const std::size_t level = std::size_t(m_depth[at] - base);
        if (m_depth[at + 1] < m_depth[at])
            m_closeAt[level] = m_from + qsizetype(at);
        else if (m_depth[at + 1] > m_depth[at])
            m_openAt[level] = m_from + qsizetype(at);
        qsizetype end = m_closeAt[level];
        if (level + kMaximumParenthesisDepth < levels)
            end = std::min(end, m_openAt[level + kMaximumParenthesisDepth]);
        m_end[at] = end;
    }
}

} // namespace orvane
