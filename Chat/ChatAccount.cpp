/*
 * Converts the signed-in account to and from JSON and compares two accounts over their four
 * fields, with the photo URL left optional throughout.
 */
#include "Chat/ChatAccount.h"

#include "Chat/RecordFields.h"
#include "Platform/Text.h"

namespace orvane {

QJsonObject ChatAccount::toJson() const {
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("email"), email}, {QStringLiteral("name"), name}};
    fields::insertOptionalUrl(object, QStringLiteral("photoURL"), photoURL);
    return object;
}

ChatAccount ChatAccount::fromJson(const JsonReader &reader) {
    return {reader.string(QStringLiteral("id")), reader.string(QStringLiteral("email")),
            reader.string(QStringLiteral("name")), fields::readOptionalUrl(reader, QStringLiteral("photoURL"))};
}

// Compares the whole record, not identity alone: the same id with a changed name or photo is
// unequal.
bool operator==(const ChatAccount &a, const ChatAccount &b) {
    return text::canonicallyEqual(a.id, b.id) && text::canonicallyEqual(a.email, b.email)
        && text::canonicallyEqual(a.name, b.name) && fields::sameUrl(a.photoURL, b.photoURL);
}

} // namespace orvane
