/*
 * Keeps a bounded log of which list position each single edit touched, so that a reader at an
 * older version can learn what changed since. listChanged writes the log, and a change without a
 * position empties it.
 */
#include "App/AppModel/Conversations/ConversationEdits.h"

#include <algorithm>

namespace orvane {

void ConversationEdits::listChanged() {
    ++m_version;
    // Taken by the edit's own change: one that an observer makes meanwhile is another change.
    const std::optional<qsizetype> edited = std::exchange(m_editing, std::nullopt);
    if (!edited) {
        m_edits.clear();
        m_followableFrom = m_version;
        return;
    }
    if (m_edits.size() == kMostRemembered) {
        // After the edit of version 1 is dropped, a list at version 1 can still be followed, as it
        // needs only later edits.
        m_followableFrom = m_edits.front().version;
        m_edits.erase(m_edits.begin());
    }
    m_edits.push_back({m_version, *edited});
}

std::optional<std::vector<qsizetype>> ConversationEdits::positionsEditedSince(quint64 version) const {
    if (version < m_followableFrom || version > m_version)
        return std::nullopt;
    std::vector<qsizetype> positions;
    for (const Edit &edit : m_edits) {
        if (edit.version > version)
            positions.push_back(edit.position);
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

} // namespace orvane
