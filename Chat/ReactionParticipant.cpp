/*
 * Saves, restores, compares and hashes one reacting person, leaving the nested member to the JSON
 * methods, equality and qHash of ChatMember. Two participants with the same id but unequal members
 * are unequal.
 */
#include "Chat/ReactionParticipant.h"

#include "Chat/RecordHasher.h"
#include "Platform/Text.h"

namespace orvane {

QJsonObject ReactionParticipant::toJson() const {
    return {{QStringLiteral("id"), id}, {QStringLiteral("user"), user.toJson()}};
}

ReactionParticipant ReactionParticipant::fromJson(const JsonReader &reader) {
    return {reader.string(QStringLiteral("id")), ChatMember::fromJson(reader.reader(QStringLiteral("user")))};
}

bool operator==(const ReactionParticipant &a, const ReactionParticipant &b) {
    return text::canonicallyEqual(a.id, b.id) && a.user == b.user;
}

std::size_t qHash(const ReactionParticipant &participant, std::size_t seed) {
    return RecordHasher(seed).add(participant.id).addValue(participant.user).result();
}

} // namespace orvane
