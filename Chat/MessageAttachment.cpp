/*
 * Saves, restores, compares and hashes an attachment of a message. Both JSON directions use the
 * same six keys, and an absent URL is left out of the object, so that it reads back as absent.
 * Equality and hash go through the same six fields by matching rules.
 */
#include "Chat/MessageAttachment.h"

#include "Chat/RecordFields.h"
#include "Chat/RecordHasher.h"
#include "Platform/Text.h"

namespace orvane {

QJsonObject MessageAttachment::toJson() const {
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("contentType"), contentType}};
    fields::insertOptionalUrl(object, QStringLiteral("downloadURL"), downloadURL);
    insertOptional(object, QStringLiteral("resourceName"), resourceName);
    fields::insertOptionalUrl(object, QStringLiteral("driveURL"), driveURL);
    return object;
}

MessageAttachment MessageAttachment::fromJson(const JsonReader &reader) {
    // The values fill the struct by position, so their order must follow the declaration of the
    // fields; the two URLs share a type, so swapping them would still compile.
    return {reader.string(QStringLiteral("id")),
            reader.string(QStringLiteral("name")),
            reader.string(QStringLiteral("contentType")),
            fields::readOptionalUrl(reader, QStringLiteral("downloadURL")),
            reader.optionalString(QStringLiteral("resourceName")),
            fields::readOptionalUrl(reader, QStringLiteral("driveURL"))};
}

bool operator==(const MessageAttachment &a, const MessageAttachment &b) {
    return text::canonicallyEqual(a.id, b.id) && text::canonicallyEqual(a.name, b.name)
        && text::canonicallyEqual(a.contentType, b.contentType) && fields::sameUrl(a.downloadURL, b.downloadURL)
        && fields::sameText(a.resourceName, b.resourceName) && fields::sameUrl(a.driveURL, b.driveURL);
}

// Hashing a field that equality ignores, or by a finer rule than equality uses, would give equal
// attachments different hashes and break QSet and QHash lookups.
std::size_t qHash(const MessageAttachment &attachment, std::size_t seed) {
    return RecordHasher(seed)
        .add(attachment.id)
        .add(attachment.name)
        .add(attachment.contentType)
        .add(attachment.downloadURL)
        .add(attachment.resourceName)
        .add(attachment.driveURL)
        .result();
}

} // namespace orvane
