#pragma once

#include "Chat/Conversation.h"

#include <QList>
#include <QStringView>

#include <cstddef>
#include <vector>

namespace orvane {

// A list's conversations by id, for lists of any length: one flat table of the ids' hashes and
// positions, so that building it and asking it read each id's text about once and compare texts
// only when their hashes agree. The list must outlive the index and stay as it is.
class ConversationIndex final {
public:
    // Lists at least twice this long have their ids hashed on several threads.
    static constexpr qsizetype kHashChunk = 16'384;

    explicit ConversationIndex(const QList<Conversation> &conversations);
    // Built from `conversations` and then read through `readLater`, a list that holds the same
    // conversations: lets a copy sharing the list's storage be indexed on another thread.
    ConversationIndex(const QList<Conversation> &conversations, const QList<Conversation> &readLater);

    // The position of the last conversation with this id, or -1.
    [[nodiscard]] qsizetype lastPosition(QStringView id) const;
    // The same, looking first at `likely`: lists asked in their own order are read in order.
    [[nodiscard]] qsizetype lastPosition(QStringView id, qsizetype likely) const;
    // Whether some id is held by more than one conversation.
    [[nodiscard]] bool hasRepeatedIDs() const { return m_repeated; }

private:
    // The hash's upper half (its lower bits choose the slot) and a 32-bit position: a table half
    // the size takes half the cache misses to fill and to ask.
    struct Slot {
        quint32 hash = 0;
        qint32 position = -1;
    };

    const QList<Conversation> *m_conversations;
    std::size_t m_seed;
    std::size_t m_mask = 0;
    std::vector<Slot> m_slots;
    bool m_repeated = false;
};

} // namespace orvane
