#pragma once

#include "App/AppModel/Conversations/ConversationIndex.h"
#include "Chat/Conversation.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace orvane {

// The search's conversation titles by id, the first conversation of a repeated id winning. A
// list of 100,000 conversations is indexed once, on the first question after it changed, never
// per row or per repaint.
class SearchConversationTitles final {
public:
    // `source` gives the model's current list.
    explicit SearchConversationTitles(std::function<const QList<Conversation> &()> source);
    // The index points into the list it was made from.
    SearchConversationTitles(const SearchConversationTitles &) = delete;
    SearchConversationTitles &operator=(const SearchConversationTitles &) = delete;

    // The list the answers come from: the source's, taken when it changed.
    [[nodiscard]] const QList<Conversation> &conversations();
    // The position of the first conversation with this id, or -1.
    [[nodiscard]] qsizetype position(const QString &id);
    // The title of the first conversation with this id; none when no conversation has it.
    [[nodiscard]] std::optional<QString> title(const QString &id);

private:
    std::function<const QList<Conversation> &()> m_source;
    // A shared copy: any change the model makes to its list detaches it from this one.
    QList<Conversation> m_conversations;
    std::optional<ConversationIndex> m_index;
    // Only for a list that repeats an id, which the index answers with its last position.
    std::optional<QHash<QString, qsizetype>> m_firstPositions;
};

} // namespace orvane
