/*
 * Walks the confirmed, undeleted messages from newest to oldest and takes each sender once, until
 * the limit for the kind of conversation is reached. The member list supplies the details of
 * senders it knows and becomes the source of people only when no message yields anyone. The result
 * holds copies, so the pointers used on the way need to last only for this call.
 */
#include "App/AppModel/Attachments/ConversationAvatarMembers.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace orvane {

QList<ChatMember> conversationAvatarMembers(const QList<ChatMessage> &messages, const QList<ChatMember> &members,
                                            const std::optional<QString> &ownID, Conversation::Kind kind) {
    const qsizetype limit = kind == Conversation::Kind::direct ? 1 : 4;
    // Without an own id there is nobody to leave out, so every sender counts.
    const bool excludeOwn = kind != Conversation::Kind::space && ownID.has_value();
    QHash<QString, const ChatMember *> byID;
    for (const ChatMember &member : members) {
        // With duplicate ids the first entry wins.
        if (!byID.contains(member.id))
            byID.insert(member.id, &member);
    }
    QList<const ChatMessage *> newestFirst;
    newestFirst.reserve(messages.size());
    for (const ChatMessage &message : messages)
        newestFirst.append(&message);
    // Stable, so messages with equal times keep their list order: times 10, 12, 12 give the
    // second, the third, then the first.
    std::stable_sort(newestFirst.begin(), newestFirst.end(),
                     [](const ChatMessage *a, const ChatMessage *b) { return a->createdAt > b->createdAt; });

    QList<ChatMember> chosen;
    QSet<QString> taken;
    for (const ChatMessage *message : std::as_const(newestFirst)) {
        if (message->isDeleted || message->delivery != ChatMessage::Delivery::confirmed ||
            (excludeOwn && message->senderID == *ownID) || taken.contains(message->senderID))
            continue;
        taken.insert(message->senderID);
        const ChatMember *known = byID.value(message->senderID);
        ChatMember member = known ? *known
                                  : ChatMember{message->senderID, message->senderName, std::nullopt,
                                               message->senderPhotoURL, message->senderType};
        // A known member without a photo borrows the one the message carries.
        if (!member.photoURL)
            member.photoURL = message->senderPhotoURL;
        chosen.append(member);
        if (chosen.size() == limit)
            return chosen;
    }
    // One writer is enough to skip the fallback: a group in which one person wrote shows that
    // person alone, not topped up to four.
    if (!chosen.isEmpty())
        return chosen;
    for (const ChatMember &member : members) {
        if ((excludeOwn && member.id == *ownID) || taken.contains(member.id))
            continue;
        chosen.append(member);
        if (chosen.size() == limit)
            break;
    }
    return chosen;
}

} // namespace orvane
