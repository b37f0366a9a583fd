#pragma once

#include "Chat/ComposeTarget.h"
#include "Platform/Json.h"
#include "Platform/Timestamp.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace orvane {

// The saved composer contents of one compose target. Drafts have no equality: compare fields.
struct ChatDraft {
    ComposeTarget target;
    // Mention tokens included.
    QString text;
    // The staged file the draft will send.
    std::optional<QUrl> fileURL;
    Timestamp updatedAt;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static ChatDraft fromJson(const JsonReader &reader);
};

} // namespace orvane
