/*
 * Converts a member to and from JSON, and gives it equality and a hash for use in Qt's hashed
 * containers. Both cover the same five fields, optional ones included.
 */
#include "Chat/ChatMember.h"

#include "Chat/RecordFields.h"
#include "Chat/RecordHasher.h"
#include "Platform/Text.h"

namespace orvane {

QJsonObject ChatMember::toJson() const {
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
    insertOptional(object, QStringLiteral("email"), email);
    fields::insertOptionalUrl(object, QStringLiteral("photoURL"), photoURL);
    insertOptional(object, QStringLiteral("type"), type);
    return object;
}

ChatMember ChatMember::fromJson(const JsonReader &reader) {
    return {reader.string(QStringLiteral("id")), reader.string(QStringLiteral("name")),
            reader.optionalString(QStringLiteral("email")), fields::readOptionalUrl(reader, QStringLiteral("photoURL")),
            reader.optionalString(QStringLiteral("type"))};
}

// Two records with one id but different names or photos are unequal, so this detects changes and
// does not test for the same person.
bool operator==(const ChatMember &a, const ChatMember &b) {
    return text::canonicallyEqual(a.id, b.id) && text::canonicallyEqual(a.name, b.name)
        && fields::sameText(a.email, b.email) && fields::sameUrl(a.photoURL, b.photoURL)
        && fields::sameText(a.type, b.type);
}

// Equal members must hash alike, so a field may be hashed here only if operator== compares it as
// well.
std::size_t qHash(const ChatMember &member, std::size_t seed) {
    return RecordHasher(seed).add(member.id).add(member.name).add(member.email).add(member.photoURL).add(member.type).result();
}

} // namespace orvane
