#pragma once

#include "Platform/Json.h"

#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <optional>

namespace orvane {

// The server's handle of an uploaded file, which the post of the message attaches.
struct UploadedAttachment {
    QString resourceName;
    std::optional<QString> attachmentUploadToken;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static UploadedAttachment fromJson(const JsonReader &reader);

    friend bool operator==(const UploadedAttachment &a, const UploadedAttachment &b);
};

[[nodiscard]] std::size_t qHash(const UploadedAttachment &attachment, std::size_t seed = 0);

} // namespace orvane
