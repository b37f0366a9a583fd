/*
 * Builds one text from plain runs and mentions, in the form m_readable selects. Plain text gathers
 * in m_plain until a mention or finish() flushes it into m_result, which keeps the pieces in
 * order. In token form, typed text that looks like a mention token gets a joiner after its "<" to
 * set it apart from real mentions; the readable form takes such joiners out again.
 */
#include "App/AppModel/Composer/ComposerTokenWriter.h"

#include "App/AppModel/Composer/MentionToken.h"

namespace orvane {

namespace {

// The lookahead leaves the rest of the token outside the match, so only "<" and the joiner are
// replaced; a joiner anywhere else stays.
const QRegularExpression &joinedTokenRegex() {
    static const QRegularExpression expression(QStringLiteral("<\u2060(?=users/[^<>\\s]+>)"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

} // namespace

void ComposerTokenWriter::appendMention(const QString &userID, const QString &label) {
    // Text gathered so far belongs before the mention.
    flushPlain();
    if (m_readable) {
        m_result.append(QLatin1Char('@'));
        m_result.append(label);
    } else {
        m_result.append(mentionToken(userID));
    }
}

QString ComposerTokenWriter::finish() {
    flushPlain();
    // Leaves both buffers empty, so the next text starts afresh.
    return std::exchange(m_result, QString());
}

// Plain runs are converted whole: a token-shaped text can only lie inside one run, since a chip's
// own token begins with "<" and ends with ">", which no token holds inside.
void ComposerTokenWriter::flushPlain() {
    if (m_plain.isEmpty())
        return;
    m_result.append(m_readable ? plainTextInReadableForm(m_plain) : plainTextInTokenForm(m_plain));
    m_plain.clear();
}

QString ComposerTokenWriter::plainTextInTokenForm(const QString &text) {
    const QList<MentionTokenMatch> matches = mentionTokenMatches(text);
    if (matches.isEmpty())
        return text;
    QString joined = text;
    // Back to front, so that an insertion does not shift the matches still to come: for starts 0
    // and 20 it inserts at 21, then at 1.
    for (auto match = matches.crbegin(); match != matches.crend(); ++match)
        joined.insert(match->start + 1, kWordJoiner);
    return joined;
}

QHash<QString, int> ComposerTokenWriter::mentionCounts(const QString &text) {
    QHash<QString, int> counts;
    for (const MentionTokenMatch &match : mentionTokenMatches(text))
        ++counts[match.userID];
    return counts;
}

// Uses its own copy of the counts as an allowance: the first matches of a user are let through,
// later ones get a position. With three tokens of one user at 0, 12 and 24 and a count of 2, the
// result is 25 alone. A user missing from the counts starts at zero, so all of that user's tokens
// are listed.
QList<qsizetype> ComposerTokenWriter::joinerPositions(const QString &text, QHash<QString, int> kept) {
    QList<qsizetype> positions;
    for (const MentionTokenMatch &match : mentionTokenMatches(text)) {
        if (int &left = kept[match.userID]; left > 0)
            --left;
        else
            positions.prepend(match.start + 1);
    }
    return positions;
}

QString ComposerTokenWriter::plainTextInReadableForm(const QString &text) {
    if (!text.contains(kWordJoiner))
        return text;
    QString readable = text;
    readable.replace(joinedTokenRegex(), QStringLiteral("<"));
    return readable;
}

} // namespace orvane
