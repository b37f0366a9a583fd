#pragma once

#include "Platform/Json.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <optional>

namespace orvane {

// A person the user can pick when starting a conversation, identified by `id` ("users/…").
struct ChatPerson {
    QString id;
    QString name;
    std::optional<QString> email;
    std::optional<QUrl> photoURL;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static ChatPerson fromJson(const JsonReader &reader);

    friend bool operator==(const ChatPerson &a, const ChatPerson &b);
};

[[nodiscard]] std::size_t qHash(const ChatPerson &person, std::size_t seed = 0);

} // namespace orvane
