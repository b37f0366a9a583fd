/*
 * Finds mention tokens in a text, builds them from user ids and turns them into readable labels.
 * The matcher yields offsets and ids together, and the readable form needs both: the offsets say
 * what to cut out, the ids pick the label from a hash of the members. A text without tokens is
 * returned before that hash is built.
 */
#include "App/AppModel/Composer/MentionToken.h"

namespace orvane {

const QRegularExpression &mentionTokenRegex() {
    // Static local: compiled once, safe against a concurrent first use.
    static const QRegularExpression expression = [] {
        QRegularExpression compiled(QStringLiteral("<users/[^<>\\s]+>"),
                                    QRegularExpression::UseUnicodePropertiesOption);
        compiled.optimize();
        Q_ASSERT(compiled.isValid());
        return compiled;
    }();
    return expression;
}

QList<MentionTokenMatch> mentionTokenMatches(const QString &text) {
    QList<MentionTokenMatch> matches;
    // Every token holds "<users/": most texts are answered without running the expression.
    if (!text.contains(u"<users/"))
        return matches;
    QRegularExpressionMatchIterator iterator = mentionTokenRegex().globalMatch(text);
    while (iterator.hasNext()) {
        const QRegularExpressionMatch match = iterator.next();
        const qsizetype start = match.capturedStart();
        const qsizetype length = match.capturedLength();
        // The id is the token without its brackets: "<users/42>" at 3 has length 10, so mid(4, 8)
        // gives "users/42".
        matches.append({start, length, text.mid(start + 1, length - 2)});
    }
    return matches;
}

QString mentionToken(const QString &userID) {
    return QLatin1Char('<') + userID + QLatin1Char('>');
}

MentionNames mentionNames(const QList<ChatMember> &members) {
    MentionNames names;
    names.reserve(members.size());
    for (const ChatMember &member : members) {
        if (!names.contains(member.id))
            names.insert(member.id, member.name);
    }
    return names;
}

QString mentionLabel(const QString &userID, const MentionNames &names) {
    if (userID == kEveryoneMentionID)
        return QStringLiteral("all");
    const auto found = names.constFind(userID);
    if (found != names.constEnd())
        return *found;
    // An id missing from the names loses the six characters of "users/": "users/42" shows as "42".
    return userID.mid(6);
}

QString readableMentionText(const QString &text, const QList<ChatMember> &members) {
    const QList<MentionTokenMatch> matches = mentionTokenMatches(text);
    if (matches.isEmpty())
        return text;
    const MentionNames names = mentionNames(members);
    // Replaced from the last match to the first: a label may differ in length from its token,
    // which would shift the offsets of later matches.
    QString readable = text;
    for (auto match = matches.crbegin(); match != matches.crend(); ++match)
        readable.replace(match->start, match->length, QLatin1Char('@') + mentionLabel(match->userID, names));
    return readable;
}

} // namespace orvane
