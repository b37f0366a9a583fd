#pragma once

#include "App/AppModel/Conversations/ConversationIndex.h"
#include "Chat/Conversation.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// Where each id stands in the model's conversation list, so that live updates find a conversation
// among 100,000 without reading the list. The index is built when first asked after the list
// changed; the model invalidates it on every change signal of the list. Main thread only.
class ConversationPositions final {
public:
    // `list` is the model's own and outlives this.
    explicit ConversationPositions(const QList<Conversation> &list) : m_list(list) {}

    void invalidate() {
        if (!m_keeping)
            m_index.reset();
    }
    // Runs an edit of the list that moves and renames nothing, keeping the index across the
    // change signal the edit sends.
    template <typename Edit>
    void keepAcross(Edit edit) {
        m_keeping = true;
        edit();
        m_keeping = false;
    }

    // The first position of the id, or none.
    [[nodiscard]] std::optional<qsizetype> firstPosition(const QString &id);
    // The list's index by id, built now if the list changed since it was last asked.
    [[nodiscard]] const ConversationIndex &index();

private:
    const QList<Conversation> &m_list;
    std::optional<ConversationIndex> m_index;
    bool m_keeping = false;
};

} // namespace orvane
