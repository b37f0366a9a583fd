#pragma once

#include "Platform/Json.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <optional>

namespace orvane {

// One file, Drive file or Drive link of a message, identified by `id`.
struct MessageAttachment {
    QString id;
    QString name;
    QString contentType;
    std::optional<QUrl> downloadURL;
    // The media resource through which the Chat API serves the content; absent for Drive links.
    std::optional<QString> resourceName;
    std::optional<QUrl> driveURL;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static MessageAttachment fromJson(const JsonReader &reader);

    friend bool operator==(const MessageAttachment &a, const MessageAttachment &b);
};

[[nodiscard]] std::size_t qHash(const MessageAttachment &attachment, std::size_t seed = 0);

} // namespace orvane
