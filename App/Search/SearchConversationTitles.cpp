/*
 * Answers title lookups from a private copy of the conversation list and an index built on demand.
 * Each lookup goes through conversations(), which drops both indexes when the source's list has
 * changed.
 */
#include "App/Search/SearchConversationTitles.h"

namespace orvane {

SearchConversationTitles::SearchConversationTitles(std::function<const QList<Conversation> &()> source)
    : m_source(std::move(source)) {}

const QList<Conversation> &SearchConversationTitles::conversations() {
    const QList<Conversation> &current = m_source();
    // Comparing the buffer address is enough because the copy held here keeps the old buffer
    // alive, so a changed list cannot reappear at the same address.
    if (current.constData() != m_conversations.constData() || current.size() != m_conversations.size()) {
        m_index.reset();
        m_firstPositions.reset();
        m_conversations = current;
    }
    return m_conversations;
}

qsizetype SearchConversationTitles::position(const QString &id) {
    const QList<Conversation> &list = conversations();
    if (!m_index) {
        m_index.emplace(list);
        if (m_index->hasRepeatedIDs()) {
            QHash<QString, qsizetype> first;
            for (qsizetype at = 0; at < list.size(); ++at) {
                if (!first.contains(list.at(at).id))
                    first.insert(list.at(at).id, at);
            }
            m_firstPositions = std::move(first);
        }
    }
    // For the ids a, b, a the index would answer 2 for a, while the map answers 0.
    return m_firstPositions ? m_firstPositions->value(id, -1) : m_index->lastPosition(QStringView(id));
}

std::optional<QString> SearchConversationTitles::title(const QString &id) {
    const qsizetype found = position(id);
    if (found < 0)
        return std::nullopt;
    return m_conversations.at(found).title;
}

} // namespace orvane
