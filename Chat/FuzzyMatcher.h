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

    // Folds case, accents and character width (locale-independently), lower-cases and trims
    // white space and line breaks.
    [[nodiscard]] static QString normalize(const QString &text);

    [[nodiscard]] static std::optional<int> score(const QString &query, const QString &candidate);
    // Scores texts that are already normalized.
    [[nodiscard]] static std::optional<int> scoreNormalized(const QString &query, const QString &candidate);

    // The conversations whose titles match `query`, best first; all of them, in their order,
    // when the query is empty.
    [[nodiscard]] static QList<Conversation> rank(const QList<Conversation> &conversations, const QString &query);
    // rank() as positions into `conversations`, for callers that keep the titles normalized
    // (`normalizedTitles[i]` is normalize() of conversation i's title) across many queries.
    [[nodiscard]] static std::vector<qsizetype> rankIndices(const QList<Conversation> &conversations,
                                                            const QStringList &normalizedTitles,
                                                            const QString &query);
};

} // namespace orvane
