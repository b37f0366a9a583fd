#include "App/AppModel/Conversations/ConversationIndex.h"

#include "Platform/BackgroundWork.h"

#include <QHashFunctions>

namespace orvane {

ConversationIndex::ConversationIndex(const QList<Conversation> &conversations)
    : ConversationIndex(conversations, conversations) {}

ConversationIndex::ConversationIndex(const QList<Conversation> &conversations, const QList<Conversation> &readLater)
    : m_conversations(&readLater), m_seed(QHashSeed::globalSeed()) {
    // At most half full, so that a probe ends after a step or two.
    std::size_t capacity = 8;
    while (capacity < 2 * std::size_t(conversations.size()))
        capacity *= 2;
    m_mask = capacity - 1;
    m_slots.resize(capacity);
    // Reading and hashing every id is most of the work, and each id is hashed on its own.
    std::vector<std::size_t> hashes(std::size_t(conversations.size()));
    inParallelChunks(conversations.size(), kHashChunk, [&](qsizetype begin, qsizetype end) {
        for (qsizetype position = begin; position < end; ++position)
            hashes[std::size_t(position)] = qHash(QStringView(conversations.at(position).id), m_seed);
    });
    for (qsizetype position = 0; position < conversations.size(); ++position) {
        const std::size_t hash = hashes[std::size_t(position)];
        const auto shortHash = quint32(hash >> 32);
        for (std::size_t index = hash & m_mask;; index = (index + 1) & m_mask) {
            Slot &slot = m_slots[index];
            if (slot.position < 0) {
                slot = {shortHash, qint32(position)};
                break;
            }
            if (slot.hash == shortHash && conversations.at(slot.position).id == conversations.at(position).id) {
                slot.position = qint32(position);
                m_repeated = true;
                break;
            }
        }
    }
}

qsizetype ConversationIndex::lastPosition(QStringView id) const {
    const std::size_t hash = qHash(id, m_seed);
    const auto shortHash = quint32(hash >> 32);
    for (std::size_t index = hash & m_mask;; index = (index + 1) & m_mask) {
        const Slot &slot = m_slots[index];
        if (slot.position < 0)
            return -1;
        if (slot.hash == shortHash && m_conversations->at(slot.position).id == id)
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
