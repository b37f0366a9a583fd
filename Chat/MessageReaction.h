#pragma once

#include "Platform/Json.h"

#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <optional>

namespace orvane {

// One emoji on a message; a message carries at most one entry per emoji.
struct MessageReaction {
    QString emoji;
    qint64 count = 0;
    // The user's own reaction with this emoji, by resource name, so that it can be removed.
    std::optional<QString> ownReactionName;

    // Accepts an emoji text that is safe inside a server filter expression: not blank, at most
    // 128 UTF-8 bytes, no control characters or line separators. The text is not changed;
    // callers go on with it as given. Throws ChatError::invalidInput otherwise.
    static void validatedEmoji(const QString &emoji);

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static MessageReaction fromJson(const JsonReader &reader);

    friend bool operator==(const MessageReaction &a, const MessageReaction &b);
};

[[nodiscard]] std::size_t qHash(const MessageReaction &reaction, std::size_t seed = 0);

} // namespace orvane
