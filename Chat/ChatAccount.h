#pragma once

#include "Platform/Json.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace orvane {

// The signed-in account. `id` ("users/…") keys everything the app keeps per account.
struct ChatAccount {
    QString id;
    QString email;
    QString name;
    std::optional<QUrl> photoURL;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static ChatAccount fromJson(const JsonReader &reader);

    friend bool operator==(const ChatAccount &a, const ChatAccount &b);
};

} // namespace orvane
