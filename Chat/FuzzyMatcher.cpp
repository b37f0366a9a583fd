#include "Chat/FuzzyMatcher.h"

#include "Platform/Text.h"

#include <QTextBoundaryFinder>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <vector>

namespace orvane {
namespace {

constexpr qsizetype kMaximumQueryLength = 64;

icu::UnicodeString toIcu(const QString &text) {
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString &text) {
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// Full-width and half-width forms become their ordinary forms; nothing else is decomposed, so
// ligatures, superscripts and the like keep their identity.
icu::UnicodeString foldWidth(const icu::UnicodeString &text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *compatibility = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status))
        return text;
    icu::UnicodeString folded;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        const int type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
        icu::UnicodeString decomposition;
        if ((type == U_DT_WIDE || type == U_DT_NARROW) && compatibility->getRawDecomposition(c, decomposition))
            folded.append(decomposition);
        else
            folded.append(c);
    }
    return folded;
}

// Accents are the non-spacing marks left after canonical decomposition.
icu::UnicodeString removeDiacritics(const icu::UnicodeString &text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *decomposing = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status))
        return text;
    const icu::UnicodeString decomposed = decomposing->normalize(text, status);
    if (U_FAILURE(status))
        return text;
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) != U_NON_SPACING_MARK)
            stripped.append(c);
    }
    return stripped;
}

using Characters = std::vector<QString>;

// The text's user-perceived characters, in canonical (NFC) form so that equal characters
// compare equal code unit by code unit.
Characters characters(const QString &text) {
    const QString composed = text::nfc(text);
    Characters result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, composed);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        result.push_back(composed.mid(start, end - start));
        start = end;
    }
    return result;
}

bool startsWith(const Characters &text, qsizetype at, const Characters &part) {
    return qsizetype(text.size()) - at >= qsizetype(part.size()) &&
           std::equal(part.begin(), part.end(), text.begin() + at);
}

std::optional<int> subsequenceScore(const Characters &q, const Characters &c) {
    const qsizetype n = qsizetype(q.size());
    qsizetype found = 0;
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype j = 0; j < qsizetype(c.size()) && found < n; ++j) {
        if (c[std::size_t(j)] == q[std::size_t(found)]) {
            if (first < 0)
                first = j;
            last = j;
            ++found;
        }
    }
    if (found < n)
        return std::nullopt;
    const qsizetype skipped = (last - first + 1) - n;
    return int(100 + std::min<qsizetype>(first, 40) + std::min<qsizetype>(3 * skipped, 80));
}

// Optimal string alignment distance between the query and the candidate's beginning (its first
// n + k characters), the smallest over the prefixes of at least n − k characters.
std::optional<int> typoScore(const Characters &q, const Characters &c) {
    const qsizetype n = qsizetype(q.size());
    const qsizetype k = n <= 5 ? 1 : 2;
    const qsizetype width = std::min<qsizetype>(n + k, qsizetype(c.size()));
    if (n - k > width)
        return std::nullopt;
    const auto at = [&](qsizetype row, qsizetype column) { return std::size_t(row * (width + 1) + column); };
    std::vector<qsizetype> table(std::size_t((n + 1) * (width + 1)));
    for (qsizetype j = 0; j <= width; ++j)
        table[at(0, j)] = j;
    for (qsizetype i = 1; i <= n; ++i) {
        table[at(i, 0)] = i;
        for (qsizetype j = 1; j <= width; ++j) {
            const QString &queryCharacter = q[std::size_t(i - 1)];
            const QString &candidateCharacter = c[std::size_t(j - 1)];
            qsizetype cell = std::min({table[at(i - 1, j - 1)] + (queryCharacter == candidateCharacter ? 0 : 1),
                                       table[at(i, j - 1)] + 1, table[at(i - 1, j)] + 1});
            if (i >= 2 && j >= 2 && queryCharacter == c[std::size_t(j - 2)] && q[std::size_t(i - 2)] == candidateCharacter)
                cell = std::min(cell, table[at(i - 2, j - 2)] + 1);
            table[at(i, j)] = cell;
        }
    }
    qsizetype distance = n + width;
    for (qsizetype j = std::max<qsizetype>(n - k, 0); j <= width; ++j)
        distance = std::min(distance, table[at(n, j)]);
    if (distance > k)
        return std::nullopt;
    return int(80 + 5 * distance);
}

} // namespace

QString FuzzyMatcher::normalize(const QString &text) {
    icu::UnicodeString folded = foldWidth(toIcu(text));
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    folded = removeDiacritics(folded);
    folded.toLower(icu::Locale::getRoot());
    return text::trimmed(text::nfc(fromIcu(folded)));
}

std::optional<int> FuzzyMatcher::score(const QString &query, const QString &candidate) {
    return scoreNormalized(normalize(query), normalize(candidate));
}

std::optional<int> FuzzyMatcher::scoreNormalized(const QString &query, const QString &candidate) {
    if (query.isEmpty() || text::canonicallyEqual(query, candidate))
        return 0;
    const Characters q = characters(query);
    const Characters c = characters(candidate);
    const qsizetype n = qsizetype(q.size());
    const qsizetype m = qsizetype(c.size());
    if (n > kMaximumQueryLength)
        return std::nullopt;
    if (startsWith(c, 0, q))
        return int(10 + std::min<qsizetype>(m - n, 20));
    for (qsizetype p = 1; p + n <= m; ++p) {
        if (startsWith(c, p, q))
            return int(40 + std::min<qsizetype>(p, 20));
    }
    const std::optional<int> subsequence = subsequenceScore(q, c);
    if (n < 3)
        return subsequence;
    const std::optional<int> typo = typoScore(q, c);
    if (typo && subsequence)
        return std::min(*typo, *subsequence);
    return typo ? typo : subsequence;
}

QList<Conversation> FuzzyMatcher::rank(const QList<Conversation> &conversations, const QString &query) {
    const QString normalizedQuery = normalize(query);
    if (normalizedQuery.isEmpty())
        return conversations;
    struct Ranked {
        qsizetype index;
        int score;
        // Code points, so that the order is code-point order rather than UTF-16 order.
        QList<uint> title;
        QList<uint> id;
    };
    std::vector<Ranked> ranked;
    for (qsizetype i = 0; i < conversations.size(); ++i) {
        const QString title = normalize(conversations.at(i).title);
        if (const std::optional<int> score = scoreNormalized(normalizedQuery, title))
            ranked.push_back({i, *score, title.toUcs4(), text::nfc(conversations.at(i).id).toUcs4()});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
        if (a.score != b.score)
            return a.score < b.score;
        if (a.title != b.title)
            return a.title < b.title;
        return a.id < b.id;
    });
    QList<Conversation> result;
    result.reserve(qsizetype(ranked.size()));
    for (const Ranked &entry : ranked)
        result.append(conversations.at(entry.index));
    return result;
}

} // namespace orvane
