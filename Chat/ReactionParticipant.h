#pragma once

#include "Chat/ChatMember.h"
#include "Platform/Json.h"

#include <QJsonObject>
#include <QString>

#include <cstddef>

namespace orvane {

// One person who reacted with a given emoji, identified by `id` (the reaction's resource name).
struct ReactionParticipant {
    QString id;
    ChatMember user;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static ReactionParticipant fromJson(const JsonReader &reader);

    friend bool operator==(const ReactionParticipant &a, const ReactionParticipant &b);
};

[[nodiscard]] std::size_t qHash(const ReactionParticipant &participant, std::size_t seed = 0);

} // namespace orvane
