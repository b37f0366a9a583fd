/*
 * Finds the last position of a conversation id in a list through a hash table with linear probing.
 * Slots hold only a hash and a position, and ids are read from the list itself, so that list must
 * outlive the index and stay unchanged.
 */
#include "App/AppModel/ConversationIndex.h"

#include <QHashFunctions>

namespace orvane {

ConversationIndex::ConversationIndex(const QList<Conversation> &conversations)
    : m_conversations(&conversations), m_seed(QHashSeed::globalSeed()) {
    // At most half full, so that a probe ends after a step or two.
    std::size_t capacity = 8;
    // Five conversations need ten slots: 8 doubles to 16, and the mask becomes 15.
    while (capacity < 2 * std::size_t(conversations.size()))
        capacity *= 2;
    m_mask = capacity - 1;
    m_slots.resize(capacity);
    for (qsizetype position = 0; position < conversations.size(); ++position) {
        const QString &id = conversations.at(position).id;
        const std::size_t hash = qHash(QStringView(id), m_seed);
        for (std::size_t index = hash & m_mask;; index = (index + 1) & m_mask) {
            Slot &slot = m_slots[index];
            if (slot.position < 0) {
                slot = {hash, position};
                break;
            }
            // A repeated id keeps its slot but takes the later position, and the flag turns off
            // the shortcut for likely positions.
            if (slot.hash == hash && conversations.at(slot.position).id == id) {
                slot.position = position;
                m_repeated = true;
                break;
            }
        }
    }
}

qsizetype ConversationIndex::lastPosition(QStringView id) const {
    const std::size_t hash = qHash(id, m_seed);
    for (std::size_t index = hash & m_mask;; index = (index + 1) & m_mask) {
        const Slot &slot = m_slots[index];
        // Filling would have stopped at this empty slot, so the id is not in the list.
        if (slot.position < 0)
            return -1;
        if (slot.hash == hash && m_conversations->at(slot.position).id == id)
            return slot.position;
    }
}

qsizetype ConversationIndex::lastPosition(QStringView id, qsizetype likely) const {
    // Without repeated ids the one conversation of an id is also its last.
    if (!m_repeated && likely >= 0 && likely < m_conversations->size() && m_conversations->at(likely).id == id)
        return likely;
    return lastPosition(id);
}

} // namespace orvane
