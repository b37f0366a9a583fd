/*
 * Builds the text key and JSON form of a compose target and compares and hashes targets by
 * account, space and thread.
 */
#include "Chat/ComposeTarget.h"

#include "Chat/RecordFields.h"
#include "Chat/RecordHasher.h"
#include "Platform/Text.h"

namespace orvane {

// Account "a1" and space "spaces/x" without a thread give "a1|spaces/x|"; an absent thread and an
// empty one share a key.
QString ComposeTarget::key() const {
    return accountID + QLatin1Char('|') + spaceID + QLatin1Char('|') + threadID.value_or(QString());
}

// Renaming or adding a key changes the cache name derived from this object, so drafts already
// stored would no longer be found.
QJsonObject ComposeTarget::toJson() const {
    QJsonObject object{{QStringLiteral("accountID"), accountID}, {QStringLiteral("spaceID"), spaceID}};
    insertOptional(object, QStringLiteral("threadID"), threadID);
    return object;
}

ComposeTarget ComposeTarget::fromJson(const JsonReader &reader) {
    return {reader.string(QStringLiteral("accountID")), reader.string(QStringLiteral("spaceID")),
            reader.optionalString(QStringLiteral("threadID"))};
}

bool operator==(const ComposeTarget &a, const ComposeTarget &b) {
    return text::canonicallyEqual(a.accountID, b.accountID) && text::canonicallyEqual(a.spaceID, b.spaceID)
        && fields::sameText(a.threadID, b.threadID);
}

std::size_t qHash(const ComposeTarget &target, std::size_t seed) {
    return RecordHasher(seed).add(target.accountID).add(target.spaceID).add(target.threadID).result();
}

} // namespace orvane
