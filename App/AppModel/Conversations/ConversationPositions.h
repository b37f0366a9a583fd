#pragma once

#include "App/AppModel/Conversations/ConversationIndex.h"
#include "Chat/Conversation.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace orvane {

// Where each id stands in the model's conversation list, so that live updates find a conversation
// among 100,000 without reading the list. The model invalidates it on every change signal of the
// list. A long list is indexed on the pool, since building takes longer than a frame; until the
// index is in, a question reads the list. Main thread only.
class ConversationPositions final {
public:
    // Shorter lists are indexed when first asked, on the asking thread.
    static constexpr qsizetype kIndexedInBackgroundFrom = 4'096;

    // `list` is the model's own and outlives this.
    explicit ConversationPositions(const QList<Conversation> &list) : m_list(list) {}

    void invalidate();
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
    // The list's index by id; built here when the pool's is not in yet.
    [[nodiscard]] const ConversationIndex &index();
    // Whether an index answers questions now, rather than a read of the list.
    [[nodiscard]] bool indexed() const { return m_index != nullptr; }

private:
    void buildInBackground();

    const QList<Conversation> &m_list;
    std::shared_ptr<const ConversationIndex> m_index;
    // Counts the list's changes, so that an index built from an older list is never taken.
    quint64 m_version = 0;
    bool m_building = false;
    bool m_keeping = false;
    // Receives the built index; gone with this, so a late build lands nowhere.
    QObject m_receiver;
};

} // namespace orvane
