/*
 * Converts a composer draft to and from JSON, nesting the compose target as its own object.
 */
#include "Chat/ChatDraft.h"

#include "Chat/RecordFields.h"

namespace orvane {

QJsonObject ChatDraft::toJson() const {
    // The orvane:: qualifier is needed because the member toJson hides the free function that
    // converts a timestamp.
    QJsonObject object{{QStringLiteral("target"), target.toJson()},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("updatedAt"), orvane::toJson(updatedAt)}};
    fields::insertOptionalUrl(object, QStringLiteral("fileURL"), fileURL);
    return object;
}

ChatDraft ChatDraft::fromJson(const JsonReader &reader) {
    return {ComposeTarget::fromJson(reader.reader(QStringLiteral("target"))), reader.string(QStringLiteral("text")),
            fields::readOptionalUrl(reader, QStringLiteral("fileURL")), reader.timestamp(QStringLiteral("updatedAt"))};
}

} // namespace orvane
