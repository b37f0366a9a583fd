#pragma once

#include "Chat/MessageAttachment.h"
#include "Chat/MessageReaction.h"
#include "Platform/Json.h"
#include "Platform/Timestamp.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <optional>

namespace orvane {

// One message of a conversation or a thread, identified by `id` (its resource name, or the
// model's own id for a send still under way).
struct ChatMessage {
    // Where the message stands between the app and the server.
    enum class Delivery { confirmed, sending, failed, ambiguous };

    QString id;
    QString spaceID;
    std::optional<QString> threadID;
    QString senderID;
    QString senderName;
    std::optional<QUrl> senderPhotoURL;
    std::optional<QString> senderType;
    // Mentions stay in the text as "<users/…>"; "<users/all>" mentions everyone.
    QString text;
    Timestamp createdAt;
    std::optional<Timestamp> updatedAt;
    QList<MessageAttachment> attachments;
    QList<MessageReaction> reactions;
    bool isOwn = false;
    bool isDeleted = false;
    bool hasUnsupportedContent = false;
    qint64 replyCount = 0;
    bool isThreadReply = false;
    Delivery delivery = Delivery::confirmed;
    // Absent when whoever built the message could not tell.
    std::optional<bool> mentionsCaller;

    ChatMessage() = default;
    // The sender's photo and type come last; `mentionsCaller` starts absent.
    ChatMessage(QString id, QString spaceID, std::optional<QString> threadID, QString senderID, QString senderName,
                QString text, Timestamp createdAt, std::optional<Timestamp> updatedAt,
                QList<MessageAttachment> attachments, QList<MessageReaction> reactions, bool isOwn, bool isDeleted,
                bool hasUnsupportedContent, qint64 replyCount, bool isThreadReply, Delivery delivery,
                std::optional<QUrl> senderPhotoURL = std::nullopt, std::optional<QString> senderType = std::nullopt);

    [[nodiscard]] static QString deliveryText(Delivery delivery);
    // The case whose text is exactly `text`.
    [[nodiscard]] static std::optional<Delivery> deliveryFromText(const QString &text);

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static ChatMessage fromJson(const JsonReader &reader);

    friend bool operator==(const ChatMessage &a, const ChatMessage &b);
};

[[nodiscard]] std::size_t qHash(const ChatMessage &message, std::size_t seed = 0);

} // namespace orvane
