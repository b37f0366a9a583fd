#include "App/AppModel/Conversations/ConversationPositions.h"

namespace orvane {

const ConversationIndex &ConversationPositions::index() {
    if (!m_index)
        m_index.emplace(m_list);
    return *m_index;
}

std::optional<qsizetype> ConversationPositions::firstPosition(const QString &id) {
    const qsizetype last = index().lastPosition(id);
    if (last < 0)
        return std::nullopt;
    // The index keeps the last of repeated ids; the list's own order decides which comes first.
    if (m_index->hasRepeatedIDs()) {
        for (qsizetype position = 0; position < last; ++position) {
            if (m_list.at(position).id == id)
                return position;
        }
    }
    return last;
}

} // namespace orvane
