#include "App/AppModel/Conversations/ConversationPositions.h"

#include "Platform/BackgroundWork.h"

namespace orvane {

void ConversationPositions::invalidate() {
    if (m_keeping)
        return;
    m_index.reset();
    ++m_version;
    if (m_list.size() >= kIndexedInBackgroundFrom)
        buildInBackground();
}

void ConversationPositions::buildInBackground() {
    // One build at a time: the one running starts the next when the list changed meanwhile.
    if (m_building)
        return;
    m_building = true;
    const quint64 version = m_version;
    // The copy shares the list's storage: nothing of the list is copied for the build.
    inBackground([conversations = m_list, &readLater = m_list] {
        return std::make_shared<const ConversationIndex>(conversations, readLater);
    }).then(&m_receiver, [this, version](QFuture<std::shared_ptr<const ConversationIndex>> built) {
        m_building = false;
        // A build that failed leaves the questions to reading the list until the next change.
        if (version == m_version) {
            if (built.resultCount() > 0)
                m_index = built.result();
        } else if (m_list.size() >= kIndexedInBackgroundFrom) {
            buildInBackground();
        }
    });
}

const ConversationIndex &ConversationPositions::index() {
    if (!m_index)
        m_index = std::make_shared<const ConversationIndex>(m_list);
    return *m_index;
}

std::optional<qsizetype> ConversationPositions::firstPosition(const QString &id) {
    // Until the pool's index is in, reading the list is cheaper than building one here.
    if (!m_index && m_list.size() >= kIndexedInBackgroundFrom) {
        for (qsizetype position = 0; position < m_list.size(); ++position) {
            if (m_list.at(position).id == id)
                return position;
        }
        return std::nullopt;
    }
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
