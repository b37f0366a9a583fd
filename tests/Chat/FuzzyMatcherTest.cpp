/*
 * Pins the scores by which conversations are matched to a typed query, where lower is better and
 * nullopt means no match. Equal texts score 0, a prefix 10 to 30, a match inside the text 40 to
 * 60, a typo 85 or 90, and scattered characters 100 to 220. Fixed examples cover each band first.
 * After that the optimized matcher is compared with plainScore(), a direct version of the same
 * rules, over chosen and random texts. The last tests check how rank() turns scores into an order.
 */
#include "Chat/FuzzyMatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace orvane {
namespace {

// Compatibility forms are unified before marks are removed: half-width KA and its voicing mark end
// as plain full-width KA. Sharp s becomes "ss", so the length can change. Hangul syllables come
// out whole, not split into their letters. Trimming covers Unicode spaces and line separators too.
TEST(FuzzyMatcher, NormalizeFoldsCaseAccentsAndWidthAndTrims) {
    const std::pair<const char *, const char *> cases[] = {
        {"Caf\u00E9", "cafe"},
        {"Cafe\u0301", "cafe"},
        {"\u00C9COLE", "ecole"},
        {"\uFF21\uFF22\uFF23\uFF11", "abc1"},
        {"\uFF76\uFF9E", "\u30AB"},
        {"  Stra\u00DFe \n\t", "strasse"},
        {"\u3000General\u2028", "general"},
        {"\u0130stanbul", "istanbul"},
        {"\uD55C\uAD6D\uC5B4", "\uD55C\uAD6D\uC5B4"},
        {"", ""},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(FuzzyMatcher::normalize(QString::fromUtf8(input)), QString::fromUtf8(expected)) << input;
}

struct ScoreCase {
    const char *query;
    const char *candidate;
    std::optional<int> expected;
};

void expectScores(std::initializer_list<ScoreCase> cases) {
    for (const ScoreCase &c : cases) {
        EXPECT_EQ(FuzzyMatcher::score(QString::fromUtf8(c.query), QString::fromUtf8(c.candidate)), c.expected)
            << c.query << " against " << c.candidate;
    }
}

// "gen" begins "general", which has 4 more characters: 10 + 4. "ral" starts at offset 4: 40 + 4.
// "genreal" has one swap: 80 + 5. "gnrl" is found in order from the start with 3 characters
// skipped: 100 + 3 * 3. "tm" skips 2: 100 + 3 * 2.
TEST(FuzzyMatcher, WorkedScores) {
    expectScores({
        {"gen", "general", 14},
        {"ral", "general", 44},
        {"genreal", "general", 85},
        {"gnrl", "general", 109},
        {"tm", "team", 106},
        {"xyz", "general", std::nullopt},
    });
}

// score() normalizes both texts first, so a query of blanks alone is an empty query, and that
// matches anything with 0.
TEST(FuzzyMatcher, EqualTextsScoreZero) {
    expectScores({
        {"", "anything", 0},
        {" \n ", "anything", 0},
        {"Caf\u00E9", "cafe", 0},
        {"GENERAL", "general", 0},
        {"\uFF27eneral", " general ", 0},
    });
}

TEST(FuzzyMatcher, BandsStayWithinTheirRanges) {
    const QString longTail(100, u'z');
    EXPECT_EQ(FuzzyMatcher::score(QStringLiteral("a"), u'a' + longTail), 30);
    // The smallest prefix score: one extra character gives 10 + 1. The case above has 100 extra
    // characters, which count as 20.
    EXPECT_EQ(FuzzyMatcher::score(QStringLiteral("ab"), QStringLiteral("abc")), 11);
    EXPECT_EQ(FuzzyMatcher::score(QStringLiteral("bc"), QStringLiteral("abc")), 41);
    EXPECT_EQ(FuzzyMatcher::score(QStringLiteral("a"), longTail + u'a'), 60);
    // Offset capped at 40, skipped characters at 80: the worst subsequence score is 220.
    EXPECT_EQ(FuzzyMatcher::score(QStringLiteral("xyz"), QString(50, u'q') + QStringLiteral("x-y-z")), 146);
    // The x is at offset 50, counted as 40; the 50 skipped characters would cost 150, counted as
    // 80. So 100 + 40 + 80.
    EXPECT_EQ(FuzzyMatcher::score(QStringLiteral("xyz"), QString(50, u'q') + u'x' + QString(50, u'q') + QStringLiteral("yz")), 220);
}

// The length limit is tested after equality and before the prefix rule: 65 letters match
// themselves but not the same text with one more letter. 64 letters are still within it and score
// 10 + 1.
TEST(FuzzyMatcher, QueriesLongerThan64CharactersOnlyMatchWhenEqual) {
    const QString query(65, u'a');
    EXPECT_EQ(FuzzyMatcher::score(query, query + u'b'), std::nullopt);
    EXPECT_EQ(FuzzyMatcher::score(query, query), 0);
    EXPECT_EQ(FuzzyMatcher::score(QString(64, u'a'), query), 11);
}

// Below three characters one typo would match far too much, so "ba" does not match "ab" by a swap.
// Characters found in order still count.
TEST(FuzzyMatcher, ShortQueriesNeverMatchAsTypos) {
    expectScores({
        {"ab", "axxb", 106},
        {"ab", "ba", std::nullopt},
        {"x", "general", std::nullopt},
        {"ge", "xeneral", std::nullopt},
    });
}

// Three to five characters allow one typo, six or more allow two, each adding 5 to 80. "gxnxr"
// needs two changes at length 5 and fails; "gxnxra" needs two at length 6 and scores 90. "gen" in
// "engineering" is also found as scattered characters, for 117, but dropping the g gives "en", the
// start of the title, and the lower 85 wins.
TEST(FuzzyMatcher, TypoAllowanceGrowsWithTheQuery) {
    expectScores({
        {"genxr", "general", 85},
        {"gxnxr", "general", std::nullopt},
        {"gxnxra", "general", 90},
        {"gxnxxa", "general", std::nullopt},
        {"gneeral", "general", 85},
        {"gen", "engineering", 85},
        // One missing character per allowed typo still matches.
        {"xgen", "general", 85},
        {"gxnxral", "general", 90},
        // Only the candidate's beginning is compared for typos.
        {"abcx", "zzzzzzzzabcd", std::nullopt},
    });
}

TEST(FuzzyMatcher, ComparesWholeCharacters) {
    // A thumbs-up with a skin tone is one character, not a thumbs-up followed by something.
    expectScores({
        {"\U0001F44D", "\U0001F44D\U0001F3FD team", std::nullopt},
        {"\U0001F44D\U0001F3FD", "\U0001F44D\U0001F3FD team", 15},
    });
}

// Preparing texts skips work but never changes a score: queries and candidates reach every
// shortcut (a character the candidate lacks, typos at its start, queries past the length limit,
// texts beyond ASCII or with a carriage return), and random texts over a small alphabet the rest.
TEST(FuzzyMatcher, PreparedTextsScoreAsTheirTexts) {
    QStringList texts{"", "general", "gen", "genreal", "gxnxra", "xgen", "engineering", "synthetic conversation 000123",
                      "pro", "prx", "xro", "des", "ab", "ba", "x", "zzzzzzzzabcd", "abcx", "a\r\nb", "caf\u00e9 team",
                      "\U0001F44D team", "team lunch", "project review", "prod notes", QString(64, u'a'),
                      QString(65, u'a'), QString(64, u'a') + u'b'};
    // The generator's output is fixed by the C++ standard, so the seed gives the same texts in
    // every run and a failure can be repeated.
    std::mt19937 random(19);
    const QString alphabet = QStringLiteral("abcde \u00e9\r~");
    for (int i = 0; i < 100; ++i) {
        QString text;
        const int length = int(random() % 9);
        for (int j = 0; j < length; ++j)
            text.append(alphabet.at(qsizetype(random() % std::uint32_t(alphabet.size()))));
        texts.append(text);
    }
    // Each text serves as query and as candidate, so pairs of equal and of empty texts are covered
    // too.
    for (const QString &query : std::as_const(texts)) {
        const FuzzyMatcher::PreparedText preparedQuery(query);
        for (const QString &candidate : std::as_const(texts)) {
            ASSERT_EQ(FuzzyMatcher::scorePrepared(preparedQuery, FuzzyMatcher::PreparedText(candidate)),
                      FuzzyMatcher::scoreNormalized(query, candidate))
                << query.toStdString() << " against " << candidate.toStdString();
        }
    }
}

// The scoring rules worked out the plain way, with the whole distance table, for texts of one
// code unit per character: what the matcher's shortcuts must agree with.
std::optional<int> plainScore(const QString &q, const QString &c) {
    const qsizetype n = q.size();
    const qsizetype m = c.size();
    // The order of these tests sets the result: the first that applies wins, and the limit of 64
    // comes after equality, so a long query can still match itself.
    if (q.isEmpty() || q == c)
        return 0;
    if (n > 64)
        return std::nullopt;
    if (c.startsWith(q))
        return int(10 + std::min<qsizetype>(m - n, 20));
    if (const qsizetype p = c.indexOf(q); p >= 0)
        return int(40 + std::min<qsizetype>(p, 20));
    std::optional<int> subsequence;
    // Takes the earliest place for each query character in turn; found is also the index of the
    // next one to look for.
    qsizetype found = 0;
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype j = 0; j < m && found < n; ++j) {
        if (c.at(j) == q.at(found)) {
            first = first < 0 ? j : first;
            last = j;
            ++found;
        }
    }
    if (found == n) {
        // Characters inside the matched span that are not in the query. For "gnrl" in "general"
        // the span runs from 0 to 6, so 7 - 4 = 3 are skipped and the score is 109.
        const qsizetype skipped = (last - first + 1) - n;
        subsequence = int(100 + std::min<qsizetype>(first, 40) + std::min<qsizetype>(3 * skipped, 80));
    }
    if (n < 3)
        return subsequence;
    const qsizetype k = n <= 5 ? 1 : 2;
    // Only beginnings of the title up to k characters longer than the query matter: a longer one
    // needs more than k insertions.
    const qsizetype width = std::min(n + k, m);
    std::optional<int> typo;
    // A title more than k characters shorter than the query cannot be within the allowance. With 6
    // query characters and a title of 3, k is 2 and 4 <= 3 fails.
    if (n - k <= width) {
        std::vector<std::vector<qsizetype>> table(std::size_t(n + 1), std::vector<qsizetype>(std::size_t(width + 1)));
        const auto cell = [&table](qsizetype i, qsizetype j) -> qsizetype & {
            return table[std::size_t(i)][std::size_t(j)];
        };
        for (qsizetype j = 0; j <= width; ++j)
            cell(0, j) = j;
        for (qsizetype i = 1; i <= n; ++i) {
            cell(i, 0) = i;
            for (qsizetype j = 1; j <= width; ++j) {
                cell(i, j) = std::min({cell(i - 1, j - 1) + (q.at(i - 1) == c.at(j - 1) ? 0 : 1), cell(i, j - 1) + 1,
                                       cell(i - 1, j) + 1});
                // Two neighbouring characters that changed places cost one edit, not two. This is
                // why "gneeral" against "general" scores 85.
                if (i >= 2 && j >= 2 && q.at(i - 1) == c.at(j - 2) && q.at(i - 2) == c.at(j - 1))
                    cell(i, j) = std::min(cell(i, j), cell(i - 2, j - 2) + 1);
            }
        }
        qsizetype distance = n + width;
        // The query must be used up, but the title may go on, so the best value in the last row
        // counts. Beginnings shorter than n - k are left out, as they need more than k edits.
        for (qsizetype j = n - k; j <= width; ++j)
            distance = std::min(distance, cell(n, j));
        if (distance <= k)
            typo = int(80 + 5 * distance);
    }
    // A typo scores at most 90 and a subsequence at least 100, so the typo wins whenever both
    // exist.
    if (typo && subsequence)
        return std::min(*typo, *subsequence);
    return typo ? typo : subsequence;
}

// Typos are found with only part of the distance table: cases where the query and the title share
// a beginning of every length, differ by edits at its end, in its middle and at the very start,
// swap characters across where they part, fall short of the allowance by one, or are cut short
// by the title's end; then random pairs that share a random beginning.
TEST(FuzzyMatcher, ScoresAsTheWholeDistanceTableDoes) {
    const QStringList queries{"synthetic conversation 0", "synthetic conversation 00", "synthetic conversation 00009",
                              "synthetic conversation 1234", "synthetic cnoversation", "synhtetic", "design",
                              "design s", "design st", "desing", "dezign", "esign", "xdesign", "abc", "acb", "bac",
                              "abcde", "abxde", "abcdef", "abxdxf", "axcdxf", QString(64, u'a'),
                              QString(63, u'a') + u'b'};
    const QStringList titles{"synthetic conversation 00009", "synthetic conversation 12345",
                             "synthetic conversation 10", "synthetic conversation", "synthetic", "design studio", "design", "desgin", "dsign",
                             "abc", "ab", "abcdef", "abdcef", "bacdef", "xbcdef", "abcd", QString(64, u'a'),
                             QString(66, u'a')};
    for (const QString &query : queries) {
        for (const QString &title : titles) {
            EXPECT_EQ(FuzzyMatcher::scoreNormalized(query, title), plainScore(query, title))
                << query.toStdString() << " against " << title.toStdString();
        }
    }
    std::mt19937 random(7);
    // Plain letters and a space keep to one code unit per character, which plainScore() requires.
    // So few letters make near matches frequent.
    const QString alphabet = QStringLiteral("abc ");
    const auto randomText = [&](int longest) {
        QString text;
        const int length = int(random() % std::uint32_t(longest + 1));
        for (int j = 0; j < length; ++j)
            text.append(alphabet.at(qsizetype(random() % std::uint32_t(alphabet.size()))));
        return text;
    };
    // The shared beginning puts the first difference at varying depths, where the matcher's
    // partial table has to agree with the whole one.
    for (int pair = 0; pair < 20'000; ++pair) {
        const QString beginning = randomText(12);
        const QString query = beginning + randomText(8);
        const QString title = beginning + randomText(10);
        // ASSERT stops at the first mismatch, so one mistake does not print thousands of failures.
        ASSERT_EQ(FuzzyMatcher::scorePrepared(FuzzyMatcher::PreparedText(query), FuzzyMatcher::PreparedText(title)),
                  plainScore(query, title))
            << query.toStdString() << " against " << title.toStdString();
    }
}

Conversation conversation(const char *id, const char *title) {
    Conversation result;
    result.id = QString::fromUtf8(id);
    result.title = QString::fromUtf8(title);
    return result;
}

QStringList ids(const QList<Conversation> &conversations) {
    QStringList result;
    for (const Conversation &c : conversations)
        result.append(c.id);
    return result;
}

// The query becomes "gen". "Gen Z" scores 12, "Regenerate" 42 and "Engineering" 85, while "Random"
// has no match and is left out. Both spellings of "general" score 14 and are the same once
// normalized, so the id decides and spaces/a comes first, although its title is written in lower
// case.
TEST(FuzzyMatcher, RankOrdersByScoreThenTitleThenId) {
    const QList<Conversation> list = {
        conversation("spaces/b", "General"),
        conversation("spaces/random", "Random"),
        conversation("spaces/eng", "Engineering"),
        conversation("spaces/regen", "Regenerate"),
        conversation("spaces/a", "g\u00E9n\u00E9ral"),
        conversation("spaces/z", "Gen Z"),
    };
    EXPECT_EQ(ids(FuzzyMatcher::rank(list, QStringLiteral(" GEN "))),
              (QStringList{"spaces/z", "spaces/a", "spaces/b", "spaces/regen", "spaces/eng"}));
}

TEST(FuzzyMatcher, RankComparesTitlesByCodePoint) {
    // In UTF-16 the emoji's surrogates sort before U+E000; by code point it comes after.
    const QList<Conversation> list = {
        conversation("spaces/1", "gen\U0001F600"),
        conversation("spaces/2", "gen\uE000"),
    };
    // Both titles have one character after "gen" and score 11, which leaves the order to the
    // title. The ids run the other way, so they cannot produce this result.
    EXPECT_EQ(ids(FuzzyMatcher::rank(list, QStringLiteral("gen"))), (QStringList{"spaces/2", "spaces/1"}));
}

// A blank query returns the list in its given order, not sorted by title; otherwise "Alpha" would
// come first. A query that matches nothing gives an empty list.
TEST(FuzzyMatcher, RankWithEmptyQueryKeepsTheList) {
    const QList<Conversation> list = {conversation("spaces/b", "Zeta"), conversation("spaces/a", "Alpha")};
    EXPECT_EQ(FuzzyMatcher::rank(list, QStringLiteral(" \n")), list);
    EXPECT_EQ(FuzzyMatcher::rank(list, QStringLiteral("qqq")), QList<Conversation>());
}

} // namespace
} // namespace orvane
