#pragma once

#include "Chat/Conversation.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace orvane {

// Decides how well a short typed query matches a text, for filtering and ordering lists while
// the user types. Lower scores are better; no match is an absent score. Pure and safe on any
// thread.
class FuzzyMatcher final {
public:
    FuzzyMatcher() = delete;

    // A normalized text with what scoring needs to know about it worked out once, for lists
    // scored against query after query.
    class PreparedText {
    public:
        PreparedText() = default;
        explicit PreparedText(QString normalized);

        [[nodiscard]] const QString &text() const { return m_text; }

    private:
        friend class FuzzyMatcher;

        QString m_text;
        // No character beyond ASCII and no carriage return: one code unit per character.
        bool m_plainAscii = true;
        // Which ASCII code units the text holds, one bit each (units 0–63, then 64–127).
        quint64 m_lowUnits = 0;
        quint64 m_highUnits = 0;
    };

    // Folds case, accents and character width (locale-independently), lower-cases and trims
    // white space and line breaks.
    [[nodiscard]] static QString normalize(const QString &text);

    [[nodiscard]] static std::optional<int> score(const QString &query, const QString &candidate);
    // Scores texts that are already normalized.
    [[nodiscard]] static std::optional<int> scoreNormalized(const QString &query, const QString &candidate);
    // scoreNormalized() of the prepared texts, without reading the candidate when a character of
    // the query is missing from it.
    [[nodiscard]] static std::optional<int> scorePrepared(const PreparedText &query, const PreparedText &candidate);

    // The conversations whose titles match `query`, best first; all of them, in their order,
    // when the query is empty.
    [[nodiscard]] static QList<Conversation> rank(const QList<Conversation> &conversations, const QString &query);
    // rank() as positions into `conversations`, for callers that keep the titles prepared
    // (`titles[i]` is normalize() of conversation i's title) across many queries.
    [[nodiscard]] static std::vector<qsizetype> rankIndices(const QList<Conversation> &conversations,
                                                            const std::vector<PreparedText> &titles,
                                                            const QString &query);
    // The order in which rank() lists conversations of equal score, as positions: by prepared
    // title, then by id, in code-point order; equal ones keep their order.
    [[nodiscard]] static std::vector<qsizetype> tieOrder(const QList<Conversation> &conversations,
                                                         const std::vector<PreparedText> &titles);
    // The same, from the tie order of an earlier list and where each of its positions stands in
    // this one (`nowAt`, -1 where the conversation went or its id or title changed): the
    // conversations kept are not sorted again, only the others are, and put in among them.
    [[nodiscard]] static std::vector<qsizetype> tieOrder(const QList<Conversation> &conversations,
                                                         const std::vector<PreparedText> &titles,
                                                         const std::vector<qsizetype> &earlierOrder,
                                                         const std::vector<qsizetype> &nowAt);
    // rankIndices() over a tie order worked out before, so that a list ranked again and again is
    // sorted by score alone. With `among` (one flag per title), only the flagged titles are scored:
    // the others are known not to match.
    [[nodiscard]] static std::vector<qsizetype> rankInTieOrder(const std::vector<PreparedText> &titles,
                                                               const std::vector<qsizetype> &tieOrder,
                                                               const QString &query,
                                                               const std::vector<bool> *among = nullptr);
    // Whether every text that `query` matches is also matched by `earlier` (both normalized), so
    // that the earlier query's matches are all a query typed on from it needs to score: the query
    // goes on from it in ASCII characters without reaching a longer query's typo allowance.
    [[nodiscard]] static bool narrows(const QString &earlier, const QString &query);
};

} // namespace orvane
