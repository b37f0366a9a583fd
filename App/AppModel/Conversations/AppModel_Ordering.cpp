#include "App/AppModel/AppModel.h"

#include "App/AppModel/Conversations/GroupedConversationIDs.h"
#include "App/AppModel/Timeline/MessageUnion.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace orvane {

namespace {

// A conversation's place in a priority-then-latest-activity order, its keys read once. Small, so
// that the keys of 100,000 conversations take little fresh memory.
struct OrderKey {
    Timestamp activity;
    std::uint32_t index;
    bool first;
};

// The input position breaks the remaining ties, so this unstable sort, which needs no buffer,
// gives the stable order: conversations that no key separates keep their input order.
void sortKeys(std::vector<OrderKey> &keys) {
    std::sort(keys.begin(), keys.end(), [](const OrderKey &a, const OrderKey &b) {
        if (a.first != b.first)
            return a.first;
        if (a.activity != b.activity)
            return a.activity > b.activity;
        return a.index < b.index;
    });
}

// The elements moved into the keys' order along the permutation's cycles: no second list is
// allocated.
template <typename T>
void moveIntoOrder(QList<T> &elements, std::vector<OrderKey> keys) {
    // keys[p].index is the position whose element belongs at p; a done position points at itself.
    for (std::uint32_t start = 0; start < std::uint32_t(elements.size()); ++start) {
        if (keys[start].index == start)
            continue;
        T displaced = std::move(elements[start]);
        std::uint32_t position = start;
        while (true) {
            const std::uint32_t source = std::exchange(keys[position].index, position);
            if (source == start) {
                elements[position] = std::move(displaced);
                break;
            }
            elements[position] = std::move(elements[source]);
            position = source;
        }
    }
}

// A set of ids as one bit per id hash. A clear bit says the id is not in the set without the
// set's own lookup, which compares texts at every probe: with ids of one length and a long common
// prefix, most of a long list's lookups would pay for those comparisons only to miss.
class HashBits final {
public:
    explicit HashBits(const QSet<QString> &ids)
        : m_empty(ids.isEmpty()), m_mask(std::bit_ceil(std::max<std::size_t>(std::size_t(ids.size()) * 64, 64)) - 1),
          m_words(m_mask / 64 + 1), m_seed(QHashSeed::globalSeed()) {
        for (const QString &id : ids) {
            const std::size_t bit = qHash(id, m_seed) & m_mask;
            m_words[bit / 64] |= std::uint64_t(1) << (bit % 64);
        }
    }

    // An empty set answers without hashing the id.
    [[nodiscard]] bool mayHold(const QString &id) const {
        if (m_empty)
            return false;
        const std::size_t bit = qHash(id, m_seed) & m_mask;
        return (m_words[bit / 64] >> (bit % 64)) & 1;
    }

private:
    bool m_empty;
    std::size_t m_mask;
    std::vector<std::uint64_t> m_words;
    // Qt's fast hash needs a seed.
    std::size_t m_seed;
};

} // namespace

bool AppModel::messageOrder(const ChatMessage &a, const ChatMessage &b) {
    if (a.createdAt != b.createdAt)
        return a.createdAt < b.createdAt;
    return a.id < b.id;
}

bool AppModel::publicationPrecedes(const SendPublication &a, const SendPublication &b) {
    return a.optimisticMessage.createdAt < b.optimisticMessage.createdAt;
}

bool AppModel::incomingPrecedes(const IncomingMessage &a, const IncomingMessage &b) {
    return messageOrder(a.message, b.message);
}

bool AppModel::nameResolutionPrecedes(const Conversation &a, const Conversation &b) const {
    const bool aSelected = m_selectedID && a.id == *m_selectedID;
    const bool bSelected = m_selectedID && b.id == *m_selectedID;
    if (aSelected != bSelected)
        return aSelected;
    return a.lastActivity > b.lastActivity;
}

bool AppModel::sweepPrecedes(const Conversation &a, const Conversation &b) const {
    const bool aPending = pendingUnreadValidation.contains(a.id);
    const bool bPending = pendingUnreadValidation.contains(b.id);
    if (aPending != bPending)
        return aPending;
    return a.lastActivity > b.lastActivity;
}

void AppModel::sortForNameResolution(QList<Conversation> &conversations) const {
    std::vector<OrderKey> keys;
    keys.reserve(std::size_t(conversations.size()));
    for (qsizetype i = 0; i < conversations.size(); ++i) {
        const Conversation &conversation = conversations.at(i);
        keys.push_back({conversation.lastActivity, std::uint32_t(i), m_selectedID && conversation.id == *m_selectedID});
    }
    sortKeys(keys);
    moveIntoOrder(conversations, std::move(keys));
}

QStringList AppModel::sweepOrder(const QList<Conversation> &conversations,
                                 const std::function<bool(const Conversation &)> &isDue) const {
    return sweepOrder(conversations, pendingUnreadValidation, isDue);
}

QStringList AppModel::sweepOrder(const QList<Conversation> &conversations, const QSet<QString> &awaitingValidation,
                                 const std::function<bool(const Conversation &)> &isDue) {
    enum Group : qint8 { awaited, other };
    const HashBits pending(awaitingValidation);
    const GroupedConversationIDs grouped(conversations, 2, [&](const Conversation &conversation) -> int {
        if (!isDue(conversation))
            return GroupedConversationIDs::kLeftOut;
        return pending.mayHold(conversation.id) && awaitingValidation.contains(conversation.id) ? awaited : other;
    });
    // A list newest first already, as the cache gives it, needs no sort: each group keeps its order.
    if (grouped.newestFirst())
        return grouped.ids(awaited, other);
    const std::vector<quint32> byActivity = GroupedConversationIDs::positionsByActivity(conversations);
    return grouped.ids(awaited, other, &byActivity);
}

// One pass over each list into a map by id, then one sort.
QList<ChatMessage> AppModel::mergeMessages(const QList<ChatMessage> &first, const QList<ChatMessage> &second) {
    QList<ChatMessage> merged = unionByID(first, second);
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
        if (!lookup.contains(key))
            lookup.insert(key, value);
    }
    return lookup;
}

} // namespace orvane
