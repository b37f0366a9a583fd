#pragma once

#include "Chat/Conversation.h"
#include "Chat/FuzzyMatcher.h"

#include <QList>
#include <QString>

#include <vector>

namespace orvane {

// One conversation list made ready for the palette's ranking, query after query: each title
// prepared once and the order of equal scores worked out once, so that a keystroke scores the
// titles and sorts by score alone. Made on any thread.
class PaletteTitleIndex final {
public:
    PaletteTitleIndex() = default;
    // `previous` lends what it prepared for conversations that keep their id and title, in their
    // place or moved, and its order of equal scores among them: a list where a few conversations
    // moved costs about what those do.
    explicit PaletteTitleIndex(QList<Conversation> conversations, const PaletteTitleIndex *previous = nullptr);

    [[nodiscard]] const QList<Conversation> &conversations() const { return m_conversations; }
    // The list, for the model to take while it edits one conversation in place. The index stays
    // right for edits that keep every title and id.
    [[nodiscard]] QList<Conversation> &heldList() { return m_conversations; }
    // Whether this is the index of that very list (not of an equal copy).
    [[nodiscard]] bool indexes(const QList<Conversation> &conversations) const {
        return conversations.isSharedWith(m_conversations);
    }
    // FuzzyMatcher::rank() of the list, as positions into it.
    [[nodiscard]] std::vector<qsizetype> rank(const QString &query) const;
    // The same, given this list's rank() of an earlier query: when the query narrows it (typed on
    // from it), only the earlier matches are scored.
    [[nodiscard]] std::vector<qsizetype> rank(const QString &query, const QString &earlier,
                                              const std::vector<qsizetype> &earlierMatches) const;

private:
    QList<Conversation> m_conversations;
    std::vector<FuzzyMatcher::PreparedText> m_titles;
    std::vector<qsizetype> m_tieOrder;
};

} // namespace orvane
