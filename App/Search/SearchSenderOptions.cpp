/*
 * Gathers the people a search can be narrowed to, or finds one person's name without building that
 * list. Three walks offer candidates in a fixed order: members, avatar members, message senders. A
 * visitor ends a walk by answering false, and the walk passes that false on. Unless the loaded
 * members serve as they stand, the list and the single name both take an id's first named
 * candidate, which keeps them in agreement.
 */
#include "App/Search/SearchSenderOptions.h"

#include <QCollator>
#include <QSet>

#include <algorithm>
#include <vector>

namespace orvane {

bool SearchSenderOptions::membersAsTheyStand() const {
    // The first test matters: two empty optionals compare equal, so a search of all conversations
    // with nothing selected would otherwise count as a match.
    return space && space == selectedID && !members.isEmpty();
}

template <typename Visit>
bool SearchSenderOptions::memberCandidates(Visit visit) const {
    // A search of one conversation gets here only when that conversation is not the selected one
    // or has no members loaded, so `members` has nothing to offer it. True means that no visitor
    // stopped the walk.
    if (space)
        return true;
    for (const ChatMember &member : members) {
        if (!visit(member))
            return false;
    }
    return true;
}

template <typename Visit>
bool SearchSenderOptions::avatarCandidates(Visit visit) const {
    for (const Conversation &conversation : conversations) {
        if ((space && conversation.id != *space) || !conversation.avatarMembers)
            continue;
        for (const ChatMember &member : *conversation.avatarMembers) {
            if (!visit(member))
                return false;
        }
    }
    return true;
}

template <typename Visit>
bool SearchSenderOptions::senderCandidates(Visit visit) const {
    for (const QList<ChatMessage> *list : {&messages, &results}) {
        for (const ChatMessage &message : *list) {
            if (space && message.spaceID != *space)
                continue;
            if (!visit(ChatMember{message.senderID, message.senderName, std::nullopt, std::nullopt, std::nullopt}))
                return false;
        }
    }
    return true;
}

QList<ChatMember> SearchSenderOptions::options() const {
    if (membersAsTheyStand())
        return members;
    QList<ChatMember> kept;
    QSet<QString> keptIDs;
    const auto keep = [&](const ChatMember &member) {
        // A nameless record does not claim its id: of (u1, no name) and then (u1, Ann), the second
        // is kept.
        if (!member.id.isEmpty() && !member.name.isEmpty() && !keptIDs.contains(member.id)) {
            keptIDs.insert(member.id);
            kept.append(member);
        }
        return true;
    };
    // Member records come before the bare sender records, so that theirs win.
    memberCandidates(keep);
    avatarCandidates(keep);
    senderCandidates(keep);
    // One sort key per name, not one comparison of two names per step of the sort. Folded first,
    // since the collator of the C locale tells letter case apart.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(std::size_t(kept.size()));
    for (const ChatMember &member : std::as_const(kept))
        keys.push_back(collator.sortKey(member.name.toCaseFolded()));
    // Positions are sorted instead of members, so that the keys can stay where they are. Names b,
    // a, C give the order 1, 0, 2; equal names keep the order of their candidates.
    std::vector<qsizetype> order(std::size_t(kept.size()));
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = qsizetype(i);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return keys[std::size_t(a)].compare(keys[std::size_t(b)]) < 0;
    });
    QList<ChatMember> sorted;
    sorted.reserve(kept.size());
    for (const qsizetype position : order)
        sorted.append(kept.at(position));
    return sorted;
}

std::optional<QString>
SearchSenderOptions::name(const QString &senderID,
                          const std::function<std::optional<QString>()> &avatarMemberName) const {
    if (membersAsTheyStand()) {
        for (const ChatMember &member : members) {
            if (member.id == senderID)
                return member.name;
        }
        return std::nullopt;
    }
    // The option of an id is its first candidate with a name.
    std::optional<QString> found;
    if (senderID.isEmpty())
        return found;
    const auto find = [&](const ChatMember &member) {
        if (member.id == senderID && !member.name.isEmpty())
            found = member.name;
        return !found;
    };
    // False means that `find` stopped the walk, so the name is known and the costlier avatar walk
    // is spared.
    if (!memberCandidates(find))
        return found;
    found = avatarMemberName();
    if (!found)
        senderCandidates(find);
    return found;
}

std::optional<QString> SearchSenderOptions::avatarMemberName(const QString &senderID) const {
    std::optional<QString> found;
    if (senderID.isEmpty())
        return found;
    avatarCandidates([&](const ChatMember &member) {
        if (member.id == senderID && !member.name.isEmpty())
            found = member.name;
        return !found;
    });
    return found;
}

} // namespace orvane
