/*
 * Checks resource names against anchored patterns, as a plain answer or as an exception.
 */
#include "Relay/WorkspaceEventsNames.h"

#include "Relay/RelayClientError.h"

#include <QRegularExpression>

namespace orvane {

bool isSubscriptionName(const QString &name) {
    // \z matches at the very end, whereas $ would also accept a trailing newline.
    static const QRegularExpression pattern(QStringLiteral("\\Asubscriptions/[A-Za-z0-9_-]{1,160}\\z"));
    return pattern.match(name).hasMatch();
}

void isValidSubscriptionName(const QString &name) {
    if (!isSubscriptionName(name))
        throw RelayClientError::invalidResponse();
}

bool isValidOperationName(const QString &name) {
    static const QRegularExpression pattern(
        QStringLiteral("\\Aoperations/(?:[A-Za-z0-9_.~-]+/)*[A-Za-z0-9_.~-]+\\z"));
    if (name.size() > 512 || !pattern.match(name).hasMatch())
        return false;
    // The pattern lets dots through, so "operations/a/../b" matches it and is refused here; a
    // segment "..." is accepted.
    const QStringList segments = name.split(u'/');
    return !segments.contains(QStringLiteral(".")) && !segments.contains(QStringLiteral(".."));
}

} // namespace orvane
