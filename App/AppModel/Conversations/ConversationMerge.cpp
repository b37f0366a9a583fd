#include "App/AppModel/Conversations/ConversationMerge.h"

#include "App/AppModel/Conversations/ConversationIndex.h"
#include "Platform/BackgroundWork.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace orvane {

namespace {

bool isPlaceholderTitle(QStringView title) {
    return title == u"Direct message" || title == u"Conversation";
}

QSet<QString> favoriteIDs(const QString &joined) {
    const QStringList ids = joined.split(u'|', Qt::SkipEmptyParts);
    return QSet<QString>(ids.cbegin(), ids.cend());
}

// Merges in place: a fetched list is long, and moving each record in and out of a call costs as
// much as the merge itself.
void merge(Conversation &incoming, const Conversation *held, bool fromGoogle, bool favorite,
           const QHash<QString, Timestamp> &readMarks) {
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
    incoming.favorite = favorite;
}

// Which of a list's conversations are favourites, by position: the favourites are few, so looking
// each up once spares hashing every id of a long list. Only the last conversation of a repeated
// id is marked, the one a merge matches.
std::vector<bool> favoritePositions(const QSet<QString> &favorites, const ConversationIndex &index, qsizetype size) {
    std::vector<bool> marked(std::size_t(size), false);
    for (const QString &id : favorites) {
        if (const qsizetype position = index.lastPosition(id); position >= 0)
            marked[std::size_t(position)] = true;
    }
    return marked;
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
    merge(incoming, held, inputs.fromGoogle, favoriteIDs(inputs.favorites).contains(incoming.id), inputs.readMarks);
    return incoming;
}

namespace {

// Merges each of `size` conversations at `conversations` in place, each first taken from `from`
// when it is given.
void mergeEach(Conversation *conversations, const Conversation *from, qsizetype size,
               const ConversationMergeInputs &inputs) {
    const ConversationIndex held(inputs.held);
    // A first page meets the cached list as both the held and the additional one: what the held
    // list lacks, the same list lacks too, and a second index of it would only take memory.
    const QList<Conversation> none;
    const QList<Conversation> &additional = inputs.additional.isSharedWith(inputs.held) ? none : inputs.additional;
    const ConversationIndex added(additional);
    const QSet<QString> favorites = favoriteIDs(inputs.favorites);
    const std::vector<bool> heldFavorites = favoritePositions(favorites, held, inputs.held.size());
    const std::vector<bool> addedFavorites = favoritePositions(favorites, added, additional.size());
    // Each conversation is merged on its own, and a full list takes longer than a frame on one thread.
    inParallelChunks(size, kMergeChunk, [&](qsizetype begin, qsizetype end) {
        // A fetched list mostly comes in the held list's order: each match is looked for first
        // right after the previous one.
        qsizetype previous = begin - 1;
        for (qsizetype i = begin; i < end; ++i) {
            Conversation &conversation = conversations[i];
            if (from)
                conversation = from[i];
            if (const qsizetype position = held.lastPosition(conversation.id, previous + 1); position >= 0) {
                previous = position;
                merge(conversation, &inputs.held.at(position), inputs.fromGoogle,
                      heldFavorites[std::size_t(position)], inputs.readMarks);
            } else if (const qsizetype position = added.lastPosition(conversation.id); position >= 0) {
                merge(conversation, &additional.at(position), inputs.fromGoogle,
                      addedFavorites[std::size_t(position)], inputs.readMarks);
            } else {
                merge(conversation, nullptr, inputs.fromGoogle, favorites.contains(conversation.id),
                      inputs.readMarks);
            }
        }
    });
}

} // namespace

QList<Conversation> mergedConversations(QList<Conversation> incoming, const ConversationMergeInputs &inputs) {
    mergeEach(incoming.data(), nullptr, incoming.size(), inputs);
    return incoming;
}

void mergeConversationsOver(QList<Conversation> &merged, const QList<Conversation> &incoming,
                            const ConversationMergeInputs &inputs) {
    merged.resize(incoming.size());
    mergeEach(merged.data(), incoming.constData(), incoming.size(), inputs);
}

} // namespace orvane
