#include "Chat/FuzzyMatcher.h"

#include "Platform/BackgroundWork.h"
#include "Platform/CodeUnits.h"
#include "Platform/Text.h"

#include <QTextBoundaryFinder>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace orvane {
namespace {

constexpr qsizetype kMaximumQueryLength = 64;

// The typos a query of `length` characters may hold: none below 3 characters, 2 from 6 on.
constexpr qsizetype typoAllowance(qsizetype length) { return length < 3 ? 0 : length <= 5 ? 1 : 2; }
// Titles scored per chunk of a long list, on several threads.
constexpr qsizetype kScoreChunk = 16'384;

// Not utf16(): on a literal that makes a null-terminated copy in place, a write that races with
// readers of the same text on other threads.
icu::UnicodeString toIcu(const QString &text) {
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.constData()), int32_t(text.size()));
}

// Equal scores go by prepared title, then by id, in code-point order.
struct TieLess {
    const QList<Conversation> &conversations;
    const std::vector<FuzzyMatcher::PreparedText> &titles;

    bool operator()(qsizetype a, qsizetype b) const {
        const QString &titleA = titles[std::size_t(a)].text();
        const QString &titleB = titles[std::size_t(b)].text();
        if (titleA != titleB)
            return text::codePointLess(titleA, titleB);
        return text::codePointLess(text::nfc(conversations.at(a).id), text::nfc(conversations.at(b).id));
    }
};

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

// The characters of a text with no character beyond ASCII and no line break pair: one code unit
// each, already canonical, so most titles are scored without being split up.
struct AsciiCharacters {
    QStringView text;
    [[nodiscard]] std::size_t size() const { return std::size_t(text.size()); }
    [[nodiscard]] QChar operator[](std::size_t i) const { return text[qsizetype(i)]; }
    [[nodiscard]] auto begin() const { return text.begin(); }
    [[nodiscard]] auto end() const { return text.end(); }
};

bool isPlainAscii(const QString &text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80 || c == u'\r')
            return false;
    }
    return true;
}

template <typename Sequence>
bool startsWith(const Sequence &text, qsizetype at, const Sequence &part) {
    return qsizetype(text.size()) - at >= qsizetype(part.size()) &&
           std::equal(part.begin(), part.end(), text.begin() + at);
}

template <typename Sequence>
std::optional<int> subsequenceScore(const Sequence &q, const Sequence &c) {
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

// How many of the query's characters from `from` on are missing from the candidate's first
// `width` characters, counted up to one past `limit`.
template <typename Sequence>
qsizetype absentCharacters(const Sequence &q, qsizetype from, const Sequence &c, qsizetype width, qsizetype limit) {
    qsizetype absent = 0;
    const auto compared = c.begin() + width;
    for (qsizetype i = from; i < qsizetype(q.size()) && absent <= limit; ++i) {
        if (std::find(c.begin(), compared, q[std::size_t(i)]) == compared)
            ++absent;
    }
    return absent;
}

// The same for ASCII texts, with one bit for each unit of the candidate's beginning.
qsizetype absentCharacters(const AsciiCharacters &q, qsizetype from, const AsciiCharacters &c, qsizetype width,
                           qsizetype limit) {
    std::array<quint64, 2> present{};
    for (qsizetype j = 0; j < width; ++j) {
        const char16_t unit = c.text[j].unicode();
        present[unit / 64] |= quint64(1) << (unit % 64);
    }
    qsizetype absent = 0;
    for (qsizetype i = from; i < qsizetype(q.size()) && absent <= limit; ++i) {
        const char16_t unit = q.text[i].unicode();
        if ((present[unit / 64] & (quint64(1) << (unit % 64))) == 0)
            ++absent;
    }
    return absent;
}

// Optimal string alignment distance between the query and the candidate's beginning (its first
// n + k characters), the smallest over the prefixes of at least n − k characters. Queries are at
// most kMaximumQueryLength characters long. Only a distance of at most k counts, and a cell never
// holds less than the gap between its row and column, so only the cells within k of the diagonal
// are worked out; the ones beside them stand in for everything farther off with k + 1, which
// leaves every distance of at most k as it is. Over the beginning the two texts share, each cell
// is that gap, so the table starts where they part.
template <typename Sequence>
std::optional<int> typoScore(const Sequence &q, const Sequence &c) {
    const qsizetype n = qsizetype(q.size());
    const qsizetype k = typoAllowance(n);
    const qsizetype width = std::min<qsizetype>(n + k, qsizetype(c.size()));
    if (n - k > width)
        return std::nullopt;
    qsizetype shared = 0;
    while (shared < n && shared < width && q[std::size_t(shared)] == c[std::size_t(shared)])
        ++shared;
    // Each query character found nowhere in the compared beginning costs an edit of its own.
    if (absentCharacters(q, shared, c, width, k) > k)
        return std::nullopt;
    const int beyond = int(k) + 1;
    // Three rows of the table are all the recurrence reads: this one and the two above.
    using Row = std::array<int, kMaximumQueryLength + 3>;
    std::array<Row, 3> rows;
    const auto row = [&rows](qsizetype i) -> Row & { return rows[std::size_t(i % 3)]; };
    // The last two rows of the shared beginning, as far as the rows below read them.
    for (qsizetype i = std::max<qsizetype>(shared - 1, 0); i <= shared; ++i) {
        for (qsizetype j = std::max<qsizetype>(i - beyond, 0); j <= std::min(i + beyond, width); ++j)
            row(i)[std::size_t(j)] = std::min(int(std::abs(i - j)), beyond);
    }
    for (qsizetype i = shared + 1; i <= n; ++i) {
        Row &current = row(i);
        const Row &above = row(i - 1);
        const qsizetype first = std::max<qsizetype>(i - k, 1);
        const qsizetype last = std::min(i + k, width);
        current[std::size_t(first - 1)] = first == 1 ? std::min(int(i), beyond) : beyond;
        if (last < width)
            current[std::size_t(last + 1)] = beyond;
        const auto &queryCharacter = q[std::size_t(i - 1)];
        int best = beyond;
        for (qsizetype j = first; j <= last; ++j) {
            const auto &candidateCharacter = c[std::size_t(j - 1)];
            int cell = std::min({above[std::size_t(j - 1)] + (queryCharacter == candidateCharacter ? 0 : 1),
                                 current[std::size_t(j - 1)] + 1, above[std::size_t(j)] + 1});
            if (i >= 2 && j >= 2 && queryCharacter == c[std::size_t(j - 2)] && q[std::size_t(i - 2)] == candidateCharacter)
                cell = std::min(cell, row(i - 2)[std::size_t(j - 2)] + 1);
            current[std::size_t(j)] = cell;
            best = std::min(best, cell);
        }
        // A cell is at most one more than the one above it, so the row above holds at least k
        // wherever this one has nothing within the allowance: no row below has anything within it
        // either, once past the first column's small values.
        if (i > k && best == beyond)
            return std::nullopt;
    }
    int distance = beyond;
    for (qsizetype j = n - k; j <= width; ++j)
        distance = std::min(distance, row(n)[std::size_t(j)]);
    if (distance > k)
        return std::nullopt;
    return int(80 + 5 * distance);
}

template <typename Sequence>
std::optional<int> scoreCharacters(const Sequence &q, const Sequence &c) {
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
    // A typo scores at most 90 and a subsequence at least 100.
    if (typoAllowance(n) > 0) {
        if (const std::optional<int> typo = typoScore(q, c))
            return typo;
    }
    return subsequenceScore(q, c);
}

} // namespace

FuzzyMatcher::PreparedText::PreparedText(QString normalized) : m_text(std::move(normalized)) {
    for (const QChar c : std::as_const(m_text)) {
        const char16_t unit = c.unicode();
        if (unit >= 0x80 || unit == u'\r') {
            m_plainAscii = false;
            return;
        }
        (unit < 64 ? m_lowUnits : m_highUnits) |= quint64(1) << (unit % 64);
    }
}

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
    if (query.isEmpty() || query == candidate)
        return 0;
    if (isPlainAscii(query) && isPlainAscii(candidate))
        return scoreCharacters(AsciiCharacters{query}, AsciiCharacters{candidate});
    if (text::canonicallyEqual(query, candidate))
        return 0;
    return scoreCharacters(characters(query), characters(candidate));
}

std::optional<int> FuzzyMatcher::scorePrepared(const PreparedText &query, const PreparedText &candidate) {
    if (!query.m_plainAscii || !candidate.m_plainAscii)
        return scoreNormalized(query.m_text, candidate.m_text);
    const AsciiCharacters q{query.m_text};
    const AsciiCharacters c{candidate.m_text};
    // Without one of the query's characters the candidate neither equals nor holds the query,
    // nor its characters in order: only a typo at its beginning can match.
    if ((query.m_lowUnits & ~candidate.m_lowUnits) != 0 || (query.m_highUnits & ~candidate.m_highUnits) != 0) {
        if (q.size() < 3 || qsizetype(q.size()) > kMaximumQueryLength)
            return std::nullopt;
        return typoScore(q, c);
    }
    if (query.m_text.isEmpty() || query.m_text == candidate.m_text)
        return 0;
    return scoreCharacters(q, c);
}

QList<Conversation> FuzzyMatcher::rank(const QList<Conversation> &conversations, const QString &query) {
    if (normalize(query).isEmpty())
        return conversations;
    std::vector<PreparedText> titles;
    titles.reserve(std::size_t(conversations.size()));
    for (const Conversation &conversation : conversations)
        titles.emplace_back(normalize(conversation.title));
    QList<Conversation> result;
    for (const qsizetype index : rankIndices(conversations, titles, query))
        result.append(conversations.at(index));
    return result;
}

std::vector<qsizetype> FuzzyMatcher::rankIndices(const QList<Conversation> &conversations,
                                                 const std::vector<PreparedText> &titles, const QString &query) {
    const PreparedText normalizedQuery(normalize(query));
    std::vector<qsizetype> positions;
    if (normalizedQuery.text().isEmpty()) {
        positions.resize(std::size_t(conversations.size()));
        for (qsizetype i = 0; i < conversations.size(); ++i)
            positions[std::size_t(i)] = i;
        return positions;
    }
    struct Ranked {
        qsizetype index;
        int score;
    };
    std::vector<Ranked> ranked;
    for (qsizetype i = 0; i < conversations.size(); ++i) {
        if (const std::optional<int> score = scorePrepared(normalizedQuery, titles[std::size_t(i)]))
            ranked.push_back({i, *score});
    }
    const TieLess tieLess{conversations, titles};
    std::stable_sort(ranked.begin(), ranked.end(), [&](const Ranked &a, const Ranked &b) {
        if (a.score != b.score)
            return a.score < b.score;
        return tieLess(a.index, b.index);
    });
    positions.reserve(ranked.size());
    for (const Ranked &entry : ranked)
        positions.push_back(entry.index);
    return positions;
}

std::vector<qsizetype> FuzzyMatcher::tieOrder(const QList<Conversation> &conversations,
                                              const std::vector<PreparedText> &titles) {
    std::vector<qsizetype> order(std::size_t(conversations.size()));
    for (qsizetype i = 0; i < conversations.size(); ++i)
        order[std::size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(), TieLess{conversations, titles});
    return order;
}

std::vector<qsizetype> FuzzyMatcher::tieOrder(const QList<Conversation> &conversations,
                                              const std::vector<PreparedText> &titles,
                                              const std::vector<qsizetype> &earlierOrder,
                                              const std::vector<qsizetype> &nowAt) {
    const TieLess less{conversations, titles};
    // Equal titles and ids keep the list's order: the stable sort's order of positions.
    const auto before = [&](qsizetype a, qsizetype b) { return less(a, b) || (!less(b, a) && a < b); };
    const std::size_t count = std::size_t(conversations.size());
    std::vector<qsizetype> kept;
    kept.reserve(count);
    std::vector<bool> placed(count);
    for (const qsizetype earlier : earlierOrder) {
        if (const qsizetype now = nowAt[std::size_t(earlier)]; now >= 0) {
            kept.push_back(now);
            placed[std::size_t(now)] = true;
        }
    }
    // Kept conversations that tie may stand in another order now: each run of them is put in the
    // list's order again. Differing titles settle most neighbours without comparing code points.
    for (std::size_t first = 0; first < kept.size();) {
        std::size_t end = first + 1;
        while (end < kept.size()
               && titles[std::size_t(kept[end - 1])].text() == titles[std::size_t(kept[end])].text()
               && !less(kept[end - 1], kept[end]))
            ++end;
        if (end - first > 1)
            std::sort(kept.begin() + std::ptrdiff_t(first), kept.begin() + std::ptrdiff_t(end));
        first = end;
    }
    std::vector<qsizetype> added;
    for (std::size_t position = 0; position < count; ++position) {
        if (!placed[position])
            added.push_back(qsizetype(position));
    }
    std::stable_sort(added.begin(), added.end(), less);
    if (added.empty())
        return kept;
    std::vector<qsizetype> order;
    order.reserve(count);
    auto from = kept.cbegin();
    for (const qsizetype position : added) {
        const auto place = std::upper_bound(from, kept.cend(), position, before);
        order.insert(order.end(), from, place);
        order.push_back(position);
        from = place;
    }
    order.insert(order.end(), from, kept.cend());
    return order;
}

std::vector<qsizetype> FuzzyMatcher::rankInTieOrder(const std::vector<PreparedText> &titles,
                                                    const std::vector<qsizetype> &tieOrder, const QString &query,
                                                    const std::vector<bool> *among) {
    const PreparedText normalizedQuery(normalize(query));
    if (normalizedQuery.text().isEmpty()) {
        std::vector<qsizetype> positions(titles.size());
        for (std::size_t i = 0; i < positions.size(); ++i)
            positions[i] = qsizetype(i);
        return positions;
    }
    // Scored in tie order, so that a stable sort by score gives rank()'s order; -1 is no match.
    std::vector<int> scores(tieOrder.size(), -1);
    inParallelChunks(qsizetype(tieOrder.size()), kScoreChunk, [&](qsizetype begin, qsizetype end) {
        for (qsizetype k = begin; k < end; ++k) {
            const std::size_t title = std::size_t(tieOrder[std::size_t(k)]);
            if (among && !(*among)[title])
                continue;
            if (const std::optional<int> score = scorePrepared(normalizedQuery, titles[title]))
                scores[std::size_t(k)] = *score;
        }
    });
    // Scores are small numbers: counted into place, no comparisons.
    const int highest = scores.empty() ? -1 : *std::max_element(scores.cbegin(), scores.cend());
    std::vector<qsizetype> next(std::size_t(highest + 2), 0);
    for (const int score : scores) {
        if (score >= 0)
            ++next[std::size_t(score) + 1];
    }
    for (std::size_t score = 1; score < next.size(); ++score)
        next[score] += next[score - 1];
    std::vector<qsizetype> positions(std::size_t(next.back()));
    for (std::size_t k = 0; k < scores.size(); ++k) {
        if (scores[k] >= 0)
            positions[std::size_t(next[std::size_t(scores[k])]++)] = tieOrder[k];
    }
    return positions;
}

bool FuzzyMatcher::narrows(const QString &earlier, const QString &query) {
    // A query that extends a match, a substring, a subsequence or a typo of a text within the same
    // allowance leaves its beginning one too; a longer earlier query matches nothing but its equal.
    return earlier.size() <= kMaximumQueryLength && query.startsWith(earlier) && isPlainAscii(query) &&
           typoAllowance(earlier.size()) == typoAllowance(query.size());
}

} // namespace orvane
