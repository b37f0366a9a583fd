#pragma once

#include "Platform/Json.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <optional>

namespace orvane {

// A member of a conversation, a message sender or a person who reacted; identified by `id`.
struct ChatMember {
    QString id;
    QString name;
    std::optional<QString> email;
    std::optional<QUrl> photoURL;
    // The member type exactly as Google states it ("HUMAN", "BOT"), when it does.
    std::optional<QString> type;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static ChatMember fromJson(const JsonReader &reader);

    friend bool operator==(const ChatMember &a, const ChatMember &b);
};

[[nodiscard]] std::size_t qHash(const ChatMember &member, std::size_t seed = 0);

} // namespace orvane
