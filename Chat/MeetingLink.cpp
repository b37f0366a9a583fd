/*
 * Converts a meeting link to and from JSON, writing the address fully encoded and refusing an
 * empty or invalid one on reading.
 */
#include "Chat/MeetingLink.h"

#include "Chat/RecordFields.h"

namespace orvane {

QJsonObject MeetingLink::toJson() const {
    return {{QStringLiteral("name"), name}, {QStringLiteral("uri"), fields::urlText(uri)}};
}

MeetingLink MeetingLink::fromJson(const JsonReader &reader) {
    return {reader.string(QStringLiteral("name")), fields::readUrl(reader, QStringLiteral("uri"))};
}

} // namespace orvane
