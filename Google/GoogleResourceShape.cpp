/*
 * Checks resource names piece by piece and cuts them down to their conversation.
 */
#include "Google/GoogleResourceShape.h"

namespace orvane {

namespace {

bool isResourceID(const QString &piece) {
    bool onlyDots = true;
    for (const QChar c : piece) {
        const char16_t unit = c.unicode();
        const bool letterOrDigit =
            (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9');
        if (!letterOrDigit && unit != u'_' && unit != u'-' && unit != u'.')
            return false;
        onlyDots = onlyDots && unit == u'.';
    }
    // An empty id, as in "spaces/", fails here, and so does ".."; "a.b" passes.
    return !piece.isEmpty() && !onlyDots;
}

} // namespace

bool hasGoogleResourceShape(const QString &name, const QStringList &collections) {
    const QStringList pieces = name.split(u'/');
    // Two collections need four pieces, so "spaces/A/messages" with three fails, and the indexing
    // below stays in range.
    if (pieces.size() != 2 * collections.size())
        return false;
    for (qsizetype i = 0; i < collections.size(); ++i) {
        if (pieces[2 * i] != collections[i] || !isResourceID(pieces[2 * i + 1]))
            return false;
    }
    return true;
}

QString googleConversationOf(const QString &name) {
    // "spaces/A/messages/B/reactions/C" gives "spaces/A".
    const qsizetype marker = name.indexOf(QStringLiteral("/messages/"));
    return marker < 0 ? name : name.left(marker);
}

} // namespace orvane
