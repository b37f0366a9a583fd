/*
 * Holds the orderings of conversations, messages and sends, along with the merging and lookups
 * over their lists. Conversation sorts put one favored group first and then go by latest activity,
 * reading the selection or the pending unread checks from the model. Messages run from oldest to
 * newest, and mergeMessages relies on messageOrder for its final sort.
 */
#include "App/AppModel/AppModel.h"

#include "App/AppModel/ListHeadroom.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace orvane {

namespace {

// A stable sort of small keys, then the records moved into place along the permutation's
// cycles: no second list of 100,000 records is allocated.
template <typename IsFirst>
void sortFirstThenLatestActivity(QList<Conversation> &conversations, IsFirst isFirst) {
    struct Key {
        bool first;
        Timestamp activity;
        qsizetype index;
    };
    std::vector<Key> keys;
    keys.reserve(std::size_t(conversations.size()));
    for (qsizetype i = 0; i < conversations.size(); ++i)
        keys.push_back({isFirst(conversations.at(i)), conversations.at(i).lastActivity, i});
    // Keys that tie on both fields keep their original order, as the sort is stable.
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        if (a.first != b.first)
            return a.first;
        return a.activity > b.activity;
    });
    // keys[p].index is the position whose record belongs at p; a done position points at itself.
    for (qsizetype start = 0; start < conversations.size(); ++start) {
        if (keys[std::size_t(start)].index == start)
            continue;
        Conversation displaced = std::move(conversations[start]);
        qsizetype position = start;
        while (true) {
            // Follows one cycle, marking each position done as it is filled. For records A, B, C
            // and indexes 2, 0, 1: A is set aside, C moves to position 0, B to position 2, and the
            // source is then the start, so A goes to position 1. The record set aside is needed
            // because its place is overwritten first.
            const qsizetype source = std::exchange(keys[std::size_t(position)].index, position);
            if (source == start) {
                conversations[position] = std::move(displaced);
                break;
            }
            conversations[position] = std::move(conversations[source]);
            position = source;
        }
    }
}

} // namespace

bool AppModel::messageOrder(const ChatMessage &a, const ChatMessage &b) {
    if (a.createdAt != b.createdAt)
        return a.createdAt < b.createdAt;
    // The id breaks ties, so messages with equal times get the same order on every run even though
    // std::sort is not stable.
    return a.id < b.id;
}

bool AppModel::publicationPrecedes(const SendPublication &a, const SendPublication &b) {
    return a.optimisticMessage.createdAt < b.optimisticMessage.createdAt;
}

bool AppModel::incomingPrecedes(const IncomingMessage &a, const IncomingMessage &b) {
    return messageOrder(a.message, b.message);
}

// States the same order as sortForNameResolution, one pair at a time; a change to either rule
// belongs in both.
bool AppModel::nameResolutionPrecedes(const Conversation &a, const Conversation &b) const {
    const bool aSelected = m_selectedID && a.id == *m_selectedID;
    const bool bSelected = m_selectedID && b.id == *m_selectedID;
    if (aSelected != bSelected)
        return aSelected;
    return a.lastActivity > b.lastActivity;
}

// The pairwise form of the order in sortForSweep: conversations shown as read while their unread
// state awaits confirmation come first.
bool AppModel::sweepPrecedes(const Conversation &a, const Conversation &b) const {
    const bool aPending = pendingUnreadValidation.contains(a.id);
    const bool bPending = pendingUnreadValidation.contains(b.id);
    if (aPending != bPending)
        return aPending;
    return a.lastActivity > b.lastActivity;
}

void AppModel::sortForNameResolution(QList<Conversation> &conversations) const {
    sortFirstThenLatestActivity(conversations, [this](const Conversation &conversation) {
        return m_selectedID && conversation.id == *m_selectedID;
    });
}

void AppModel::sortForSweep(QList<Conversation> &conversations) const {
    sortFirstThenLatestActivity(conversations, [this](const Conversation &conversation) {
        return pendingUnreadValidation.contains(conversation.id);
    });
}

// One pass over each list into a map by id, then one sort.
QList<ChatMessage> AppModel::mergeMessages(const QList<ChatMessage> &first, const QList<ChatMessage> &second) {
    QList<ChatMessage> merged;
    merged.reserve(capacityWithHeadroom(first.size() + second.size()));
    QHash<QString, qsizetype> positions;
    positions.reserve(first.size() + second.size());
    for (const QList<ChatMessage> *list : {&first, &second}) {
        for (const ChatMessage &message : *list) {
            const auto known = positions.constFind(message.id);
            if (known != positions.constEnd()) {
                merged[known.value()] = message;
            } else {
                // The size before the append is the index the message is about to take. These
                // positions hold only until the sort below.
                positions.insert(message.id, merged.size());
                merged.append(message);
            }
        }
    }
    std::sort(merged.begin(), merged.end(), messageOrder);
    return merged;
}

QList<ChatMessage> AppModel::messagesOfThread(const QList<ChatMessage> &messages, const QString &threadID) {
    QList<ChatMessage> thread;
    for (const ChatMessage &message : messages) {
        if (message.threadID && *message.threadID == threadID)
            thread.append(message);
    }
    return thread;
}

// Matches only a message whose id is the intent's UUID in upper case without braces, the form
// publishStoredSendIntents uses for render ids. A message already carrying another id is not
// found.
std::optional<qsizetype> AppModel::indexOfMessage(const QUuid &intentID, const QList<ChatMessage> &messages) {
    const QString id = intentID.toString(QUuid::WithoutBraces).toUpper();
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (messages.at(i).id == id)
            return i;
    }
    return std::nullopt;
}

std::optional<qsizetype> AppModel::indexOfIntent(const QUuid &id, const QList<SendIntent> &intents) {
    for (qsizetype i = 0; i < intents.size(); ++i) {
        if (intents.at(i).id() == id)
            return i;
    }
    return std::nullopt;
}

QHash<QString, QString> firstWinsLookup(const QList<QPair<QString, QString>> &pairs) {
    QHash<QString, QString> lookup;
    lookup.reserve(pairs.size());
    for (const auto &[key, value] : pairs) {
        // QHash::insert would replace an earlier value, so a repeated key is skipped: the pairs k
        // to x and k to y leave k at x.
        if (!lookup.contains(key))
            lookup.insert(key, value);
    }
    return lookup;
}

} // namespace orvane
