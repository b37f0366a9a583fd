#pragma once

#include "Chat/ChatMember.h"
#include "Chat/ChatMessage.h"
#include "Chat/Conversation.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace orvane {

// Who the search's sender menu offers, for the conversation searched (`space`, none for all):
// the selected conversation's own members when it is the one searched and they are loaded;
// otherwise the members, avatar members and message senders in reach, each id once, sorted by
// name. Made when the menu opens, not whenever one of its inputs changes.
struct SearchSenderOptions {
    std::optional<QString> space;
    std::optional<QString> selectedID;
    const QList<ChatMember> &members;
    const QList<Conversation> &conversations;
    // The selected conversation's messages, then the local results.
    const QList<ChatMessage> &messages;
    const QList<ChatMessage> &results;

    [[nodiscard]] QList<ChatMember> options() const;
    // The name the menu shows for `senderID`: that of the option with this id, found without
    // building or sorting the options; none when no option has it. `avatarMemberName` gives what
    // `avatarMemberName(senderID)` would, asked only when the members leave the name open, so that
    // a caller can keep that walk's answer (SearchSenderTitle).
    [[nodiscard]] std::optional<QString>
    name(const QString &senderID, const std::function<std::optional<QString>()> &avatarMemberName) const;
    // The first name of `senderID` among the avatar members of the conversations searched: a walk
    // over every conversation.
    [[nodiscard]] std::optional<QString> avatarMemberName(const QString &senderID) const;

private:
    // Whether the selected conversation's members are the options as they stand.
    [[nodiscard]] bool membersAsTheyStand() const;
    // The candidates of each kind in order, until `visit` answers false; false when it did.
    template <typename Visit>
    bool memberCandidates(Visit visit) const;
    template <typename Visit>
    bool avatarCandidates(Visit visit) const;
    template <typename Visit>
    bool senderCandidates(Visit visit) const;
};

} // namespace orvane
