/*
 * Saves, restores, compares and hashes a message search. The text and the two flags are written in
 * every case, while the other conditions go through insertOptional. Equality and hash read the
 * same seven fields.
 */
#include "Chat/SearchFilter.h"

#include "Chat/RecordFields.h"
#include "Chat/RecordHasher.h"
#include "Platform/Text.h"

namespace orvane {

QJsonObject SearchFilter::toJson() const {
    QJsonObject object{{QStringLiteral("text"), text},
                       {QStringLiteral("hasAttachment"), hasAttachment},
                       {QStringLiteral("hasLink"), hasLink}};
    insertOptional(object, QStringLiteral("spaceID"), spaceID);
    insertOptional(object, QStringLiteral("senderID"), senderID);
    insertOptional(object, QStringLiteral("after"), after);
    insertOptional(object, QStringLiteral("before"), before);
    return object;
}

SearchFilter SearchFilter::fromJson(const JsonReader &reader) {
    // Filled by position in declaration order, which differs from the key order in toJson: here
    // the optional conditions come before the flags. Neighbours of one type, such as after and
    // before, can be swapped without a compile error.
    return {reader.string(QStringLiteral("text")),
            reader.optionalString(QStringLiteral("spaceID")),
            reader.optionalString(QStringLiteral("senderID")),
            reader.optionalTimestamp(QStringLiteral("after")),
            reader.optionalTimestamp(QStringLiteral("before")),
            reader.boolean(QStringLiteral("hasAttachment")),
            reader.boolean(QStringLiteral("hasLink"))};
}

bool operator==(const SearchFilter &a, const SearchFilter &b) {
    return text::canonicallyEqual(a.text, b.text) && fields::sameText(a.spaceID, b.spaceID)
        && fields::sameText(a.senderID, b.senderID) && a.after == b.after && a.before == b.before
        && a.hasAttachment == b.hasAttachment && a.hasLink == b.hasLink;
}

// Each optional feeds a presence marker before its value, so the position of a condition counts:
// with only after set, the two times feed true, value, false; with only before set, false, true,
// value.
std::size_t qHash(const SearchFilter &filter, std::size_t seed) {
    return RecordHasher(seed)
        .add(filter.text)
        .add(filter.spaceID)
        .add(filter.senderID)
        .add(filter.after)
        .add(filter.before)
        .add(filter.hasAttachment)
        .add(filter.hasLink)
        .result();
}

} // namespace orvane
