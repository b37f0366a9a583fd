#include "App/AppModel/ConversationMerge.h"

#include "App/AppModel/ConversationIndex.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace orvane {

namespace {

bool isPlaceholderTitle(const QString &title) {
    return title == QStringLiteral("Direct message") || title == QStringLiteral("Conversation");
}

QSet<QString> favoriteIDs(const QString &joined) {
    const QStringList ids = joined.split(u'|', Qt::SkipEmptyParts);
    return QSet<QString>(ids.cbegin(), ids.cend());
}

Conversation merged(Conversation incoming, const Conversation *held, bool fromGoogle,
                    const QSet<QString> &favorites, const QHash<QString, Timestamp> &readMarks) {
    if (held && fromGoogle) {
        // Google's list carries neither unread state nor the newest root, and names direct
        // messages and groups only with a placeholder: the held entry knows better.
        incoming.unread = held->unread;
        incoming.newestRootAt = held->newestRootAt;
        if (!incoming.avatarMembers)
            incoming.avatarMembers = held->avatarMembers;
        incoming.lastActivity = std::max(held->lastActivity, incoming.lastActivity);
        if (isPlaceholderTitle(incoming.title))
            incoming.title = held->title;
    }
    incoming.unread = effectiveUnread(incoming, readMarks);
    incoming.favorite = favorites.contains(incoming.id);
    return incoming;
}

} // namespace

bool ConversationMergeInputs::isSharedWith(const ConversationMergeInputs &other) const {
    // Two empty texts share nothing, so the short text is compared instead.
    return held.isSharedWith(other.held) && additional.isSharedWith(other.additional) &&
           fromGoogle == other.fromGoogle && favorites == other.favorites && readMarks.isSharedWith(other.readMarks);
}

bool effectiveUnread(const Conversation &conversation, const QHash<QString, Timestamp> &readMarks) {
    // A read conversation needs no lookup: most of a long list is read.
    if (!conversation.unread)
        return false;
    const auto mark = readMarks.constFind(conversation.id);
    if (mark == readMarks.constEnd())
        return true;
    return conversation.newestRootAt.value_or(conversation.lastActivity) > mark.value();
}

Conversation mergedConversation(Conversation incoming, const Conversation *held, const ConversationMergeInputs &inputs) {
    return merged(std::move(incoming), held, inputs.fromGoogle, favoriteIDs(inputs.favorites), inputs.readMarks);
}

QList<Conversation> mergedConversations(QList<Conversation> incoming, const ConversationMergeInputs &inputs) {
    const ConversationIndex held(inputs.held);
    const ConversationIndex added(inputs.additional);
    const QSet<QString> favorites = favoriteIDs(inputs.favorites);
    // A fetched list mostly comes in the held list's order: each match is looked for first right
    // after the previous one.
    qsizetype previous = -1;
    for (Conversation &conversation : incoming) {
        const Conversation *match = nullptr;
        if (const qsizetype position = held.lastPosition(conversation.id, previous + 1); position >= 0) {
            match = &inputs.held.at(position);
            previous = position;
        } else if (const qsizetype position = added.lastPosition(conversation.id); position >= 0) {
            match = &inputs.additional.at(position);
        }
        conversation = merged(std::move(conversation), match, inputs.fromGoogle, favorites, inputs.readMarks);
    }
    return incoming;
}

} // namespace orvane
