#pragma once

#include "Chat/ChatMember.h"
#include "Platform/Json.h"
#include "Platform/Timestamp.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstddef>
#include <optional>

namespace orvane {

// One space, group conversation or direct message, identified by `id` ("spaces/…").
struct Conversation {
    enum class Kind { direct, group, space };

    // The small members come last, packed into one word: a list of 100,000 conversations is one
    // block of these records, and the padding between members would take a tenth of it.
    QString id;
    QString title;
    // Never absent: a conversation without a subtitle has the empty text.
    QString subtitle;
    Timestamp lastActivity;
    // The creation time of the newest message that is not a thread reply, once it is known.
    std::optional<Timestamp> newestRootAt;
    qint64 memberCount = 0;
    // Absent until worked out; an empty list is a different value.
    std::optional<QList<ChatMember>> avatarMembers;
    Kind kind = Kind::space;
    bool unread = false;
    bool favorite = false;
    // Absent when the source did not say; absent and false are different values.
    std::optional<bool> isAppConversation;

    Conversation() = default;
    // `newestRootAt` starts absent: only the activity refresh learns it.
    Conversation(QString id, QString title, Kind kind, QString subtitle, Timestamp lastActivity, bool unread,
                 bool favorite, qint64 memberCount, std::optional<bool> isAppConversation,
                 std::optional<QList<ChatMember>> avatarMembers);

    [[nodiscard]] static QString kindText(Kind kind);
    // The case whose text is exactly `text`.
    [[nodiscard]] static std::optional<Kind> kindFromText(const QString &text);

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Conversation fromJson(const JsonReader &reader);

    friend bool operator==(const Conversation &a, const Conversation &b);
};

[[nodiscard]] std::size_t qHash(const Conversation &conversation, std::size_t seed = 0);

} // namespace orvane

// Each member moves as its bytes (shared texts and lists point at nothing inside themselves), so a
// long list grows by reallocating its buffer rather than moving every conversation into a new one.
Q_DECLARE_TYPEINFO(orvane::Conversation, Q_RELOCATABLE_TYPE);
