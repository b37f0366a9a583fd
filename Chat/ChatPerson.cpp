/*
 * Turns a person into JSON and back and gives it equality and a hash over the same four fields.
 * Texts are equal when canonically equivalent, so the hash has to agree for two spellings of one
 * name.
 */
#include "Chat/ChatPerson.h"

#include "Chat/RecordFields.h"
#include "Chat/RecordHasher.h"
#include "Platform/Text.h"

namespace orvane {

QJsonObject ChatPerson::toJson() const {
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
    insertOptional(object, QStringLiteral("email"), email);
    fields::insertOptionalUrl(object, QStringLiteral("photoURL"), photoURL);
    return object;
}

// Fills the members in declaration order; id and name are both plain texts, so swapping them would
// still compile.
ChatPerson ChatPerson::fromJson(const JsonReader &reader) {
    return {reader.string(QStringLiteral("id")), reader.string(QStringLiteral("name")),
            reader.optionalString(QStringLiteral("email")), fields::readOptionalUrl(reader, QStringLiteral("photoURL"))};
}

bool operator==(const ChatPerson &a, const ChatPerson &b) {
    return text::canonicallyEqual(a.id, b.id) && text::canonicallyEqual(a.name, b.name)
        && fields::sameText(a.email, b.email) && fields::sameUrl(a.photoURL, b.photoURL);
}

std::size_t qHash(const ChatPerson &person, std::size_t seed) {
    return RecordHasher(seed).add(person.id).add(person.name).add(person.email).add(person.photoURL).result();
}

} // namespace orvane
