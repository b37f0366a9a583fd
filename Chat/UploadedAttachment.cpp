/*
 * Saves, restores, compares and hashes the handle of an uploaded file. SendIntent nests this JSON
 * in its own, so the keys here are part of every stored intent that has an upload.
 */
#include "Chat/UploadedAttachment.h"

#include "Chat/RecordFields.h"
#include "Chat/RecordHasher.h"
#include "Platform/Text.h"

namespace orvane {

QJsonObject UploadedAttachment::toJson() const {
    QJsonObject object{{QStringLiteral("resourceName"), resourceName}};
    insertOptional(object, QStringLiteral("attachmentUploadToken"), attachmentUploadToken);
    return object;
}

UploadedAttachment UploadedAttachment::fromJson(const JsonReader &reader) {
    return {reader.string(QStringLiteral("resourceName")),
            reader.optionalString(QStringLiteral("attachmentUploadToken"))};
}

// An absent token and an empty one count as different: sameText compares presence first, and the
// hash mixes in a presence marker.
bool operator==(const UploadedAttachment &a, const UploadedAttachment &b) {
    return text::canonicallyEqual(a.resourceName, b.resourceName)
        && fields::sameText(a.attachmentUploadToken, b.attachmentUploadToken);
}

std::size_t qHash(const UploadedAttachment &attachment, std::size_t seed) {
    return RecordHasher(seed).add(attachment.resourceName).add(attachment.attachmentUploadToken).result();
}

} // namespace orvane
