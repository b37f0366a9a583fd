/*
 * Builds chat members from an ID, a name and optional details, and lists members' names in order,
 * for tests that compare them.
 */
#pragma once

#include "Chat/ChatMember.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace orvane::composertest {

inline ChatMember member(const QString &id, const QString &name, std::optional<QString> email = std::nullopt,
                         std::optional<QString> type = std::nullopt) {
    ChatMember member;
    member.id = id;
    member.name = name;
    // Without an argument the address and type stay unset, which differs from an empty string.
    member.email = std::move(email);
    member.type = std::move(type);
    return member;
}

inline QStringList namesOf(const QList<ChatMember> &members) {
    QStringList names;
    for (const ChatMember &member : members)
        names.append(member.name);
    return names;
}

} // namespace orvane::composertest
