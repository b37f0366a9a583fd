/*
 * Finds out from the text before the caret whether a slash command or a mention is being typed.
 * detect rejects selections and open code spans, then tries the command and after it the mention.
 * Text behind the caret plays no part and stays out of the returned range.
 */
#include "App/Composer/ComposerContext.h"

#include "Platform/Text.h"

namespace orvane {

namespace {

constexpr qsizetype kLongestMentionQuery = 64;

bool isSpace(QChar character) {
    return text::isWhitespaceOrNewline(character.unicode());
}

bool isLineBreak(QChar character) {
    switch (character.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// An "@" starts a mention at the line's start, after white space or after an opening bracket or
// quote, never inside a word or an address.
bool mayPrecedeMention(QChar character) {
    switch (character.unicode()) {
    case '(':
    case '[':
    case '{':
    case '"':
    case '\'':
        return true;
    default:
        return isSpace(character);
    }
}

// Matches only when the slash is the very first character and neither another slash nor white
// space follows. "/he" gives the range 0 to 3 and the query "he"; a lone "/" gives an empty query.
std::optional<ComposerContext> commandContext(QStringView before) {
    if (!before.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const QStringView rest = before.mid(1);
    for (QChar character : rest) {
        if (character == QLatin1Char('/') || isSpace(character))
            return std::nullopt;
    }
    return ComposerContext{ComposerContext::Kind::command, {0, before.size()}, rest.toString()};
}

std::optional<ComposerContext> mentionContext(QStringView before) {
    qsizetype lineStart = before.size();
    while (lineStart > 0 && !isLineBreak(before.at(lineStart - 1)))
        --lineStart;
    const QStringView line = before.mid(lineStart);
    // Searches backwards, so the acceptable "@" nearest the caret wins. Spaces do not end a query:
    // "hi @Ann L" yields "Ann L" with location 3 and length 6.
    for (qsizetype at = line.size() - 1; at >= 0; --at) {
        if (line.at(at) != QLatin1Char('@') || (at > 0 && !mayPrecedeMention(line.at(at - 1))))
            continue;
        const QString query = line.mid(at + 1).toString();
        // Gives up instead of looking further left, because the query of an earlier "@" would
        // contain the same characters and be longer still.
        if (query.contains(QChar::ObjectReplacementCharacter) || query.contains(QLatin1Char('<')) ||
            query.contains(QLatin1Char('>')) || text::characterCount(query) > kLongestMentionQuery)
            return std::nullopt;
        const qsizetype length = line.size() - at;
        return ComposerContext{ComposerContext::Kind::mention, {before.size() - length, length}, query};
    }
    return std::nullopt;
}

} // namespace

std::optional<ComposerContext> ComposerContext::detect(const QString &text, ComposerTextRange selection) {
    if (selection.length != 0 || selection.location < 0 || selection.location > text.size())
        return std::nullopt;
    const QStringView before = QStringView(text).left(selection.location);
    // An odd count means that a span is still open: "`a @b" offers nothing, "`a` @b" does.
    if (before.count(QLatin1Char('`')) % 2 != 0)
        return std::nullopt;
    if (std::optional<ComposerContext> command = commandContext(before))
        return command;
    return mentionContext(before);
}

} // namespace orvane
