#include "App/AppModel/Conversations/GroupedConversationIDs.h"

namespace orvane {

QStringList GroupedConversationIDs::ids(int first, int last, const std::vector<quint32> *order) const {
    if (order)
        return idsInOrder(qsizetype(order->size()), [order](qsizetype i) { return std::size_t((*order)[std::size_t(i)]); },
                          first, last);
    return idsInOrder(m_conversations.size(), [](qsizetype i) { return std::size_t(i); }, first, last);
}

std::vector<quint32> GroupedConversationIDs::positionsByActivity(const QList<Conversation> &conversations) {
    // The keys read once into one block: sorting the records' own fields would read the list at
    // random on every comparison.
    struct Key {
        Timestamp activity;
        quint32 position;
    };
    std::vector<Key> keys;
    keys.reserve(std::size_t(conversations.size()));
    for (qsizetype i = 0; i < conversations.size(); ++i)
        keys.push_back({conversations.at(i).lastActivity, quint32(i)});
    // The position settles ties, so this sort needs no buffer and still keeps the list's order.
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        if (a.activity != b.activity)
            return a.activity > b.activity;
        return a.position < b.position;
    });
    std::vector<quint32> positions;
    positions.reserve(keys.size());
    for (const Key &key : keys)
        positions.push_back(key.position);
    return positions;
}

} // namespace orvane
