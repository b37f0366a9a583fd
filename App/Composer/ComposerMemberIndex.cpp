/*
 * Ranks chat members against a typed query. The constructor prepares a folded name, a folded email
 * and a collation key for each member, so a search only has to fold the query and compare. matches
 * scores name and email separately, keeps the better score and sorts the best rows to the front.
 * Comparisons go by whole characters as a reader sees them, using the boundaries stored in Folded.
 */
#include "App/Composer/ComposerMemberIndex.h"

#include "Chat/FuzzyMatcher.h"

#include <QCollator>
#include <QSet>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace orvane {

namespace {

QCollator nameCollator() {
    // Under the C locale Qt compares code units and ignores both settings below; English rules
    // keep names case-insensitive and numbers in order there.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    return collator;
}

// The index counts characters, not code units, and must be below boundaries.size() - 1, since the
// end of the character is read from the next entry.
QStringView characterAt(const ComposerMemberIndex::Folded &folded, std::size_t index) {
    const qsizetype start = folded.boundaries[index];
    return QStringView(folded.text).mid(start, folded.boundaries[index + 1] - start);
}

bool containsAsCharacters(const ComposerMemberIndex::Folded &query, const ComposerMemberIndex::Folded &candidate) {
    // indexOf compares code units, so a hit may cut a character apart, such as a plain "e" found
    // in an "e" followed by a combining accent. Such a hit is passed over and the search goes on
    // one unit later. The query must not be empty, which matches ensures.
    for (qsizetype at = candidate.text.indexOf(query.text); at >= 0; at = candidate.text.indexOf(query.text, at + 1)) {
        if (candidate.isBoundary(at) && candidate.isBoundary(at + query.text.size()))
            return true;
    }
    return false;
}

bool isSubsequence(const ComposerMemberIndex::Folded &query, const ComposerMemberIndex::Folded &candidate) {
    const std::size_t queryCount = query.boundaries.size() - 1;
    const std::size_t candidateCount = candidate.boundaries.size() - 1;
    std::size_t found = 0;
    // Taking the earliest match for each query character is enough to decide this. "jd" is found
    // in "jane doe" at characters 0 and 5.
    for (std::size_t c = 0; c < candidateCount && found < queryCount; ++c) {
        if (characterAt(candidate, c) == characterAt(query, found))
            ++found;
    }
    return found == queryCount;
}

} // namespace

// Collects the offsets in ascending order, from 0 to the text's length: "abc" gives 0, 1, 2, 3, so
// there is one more boundary than characters. Empty text gives the single boundary 0 and thus no
// characters. isBoundary depends on this order for its binary search.
ComposerMemberIndex::Folded::Folded(const QString &normalized) : text(normalized) {
    boundaries.push_back(0);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        boundaries.push_back(finder.position());
    if (boundaries.back() != text.size())
        boundaries.push_back(text.size());
}

bool ComposerMemberIndex::Folded::isBoundary(qsizetype offset) const {
    return std::binary_search(boundaries.begin(), boundaries.end(), offset);
}

ComposerMemberIndex::ComposerMemberIndex(const QList<ChatMember> &members) {
    const QCollator collator = nameCollator();
    QSet<QString> seen;
    m_entries.reserve(std::size_t(members.size()));
    for (const ChatMember &member : members) {
        // Skips ids without the "users/" prefix and keeps the first member of those sharing an id.
        if (!member.id.startsWith(QStringLiteral("users/")) || seen.contains(member.id))
            continue;
        seen.insert(member.id);
        m_entries.push_back({member, Folded(FuzzyMatcher::normalize(member.name)),
                             Folded(FuzzyMatcher::normalize(member.email.value_or(QString()))),
                             collator.sortKey(member.name)});
    }
}

// Lower is better. For "ann": "ann" scores 0, "anna lee" 1, "joanna" 2 and "alan noon" 3, while
// "bob" gives no score. The tests run from strictest to loosest, because a text passing one would
// often pass the later ones too.
std::optional<int> ComposerMemberIndex::score(const Folded &query, const Folded &candidate) {
    if (candidate.text == query.text)
        return 0;
    if (candidate.text.startsWith(query.text) && candidate.isBoundary(query.text.size()))
        return 1;
    if (containsAsCharacters(query, candidate))
        return 2;
    if (isSubsequence(query, candidate))
        return 3;
    return std::nullopt;
}

QList<ChatMember> ComposerMemberIndex::matches(const QString &query, qsizetype limit) const {
    QList<ChatMember> result;
    // A negative limit counts as 0; cast directly, it would become a huge unsigned number.
    const std::size_t wanted = std::size_t(std::max<qsizetype>(limit, 0));
    const Folded folded(FuzzyMatcher::normalize(query));
    // Nothing typed yet: the first members are listed in the order they were given, without
    // sorting.
    if (folded.text.isEmpty()) {
        for (std::size_t i = 0; i < std::min(wanted, m_entries.size()); ++i)
            result.append(m_entries[i].member);
        return result;
    }
    struct Scored {
        int score;
        std::size_t index;
    };
    std::vector<Scored> scored;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const std::optional<int> byName = score(folded, m_entries[i].name);
        const std::optional<int> byEmail = score(folded, m_entries[i].email);
        // INT_MAX stands in for a field that did not match, so the other one wins. It cannot end
        // up as a score, as at least one of the two is present here.
        if (byName || byEmail)
            scored.push_back({std::min(byName.value_or(INT_MAX), byEmail.value_or(INT_MAX)), i});
    }
    // Ties on score and name keep index order, as a stable sort would; only the first rows are
    // put in order.
    const auto before = [this](const Scored &a, const Scored &b) {
        if (a.score != b.score)
            return a.score < b.score;
        // The keys come from one numeric collator, so "Ann 2" comes before "Ann 10".
        const int order = m_entries[a.index].nameOrder.compare(m_entries[b.index].nameOrder);
        if (order != 0)
            return order < 0;
        return a.index < b.index;
    };
    // Capped by the number of hits, so that the middle iterator of the partial sort stays within
    // the vector.
    const std::size_t shown = std::min(wanted, scored.size());
    std::partial_sort(scored.begin(), scored.begin() + std::ptrdiff_t(shown), scored.end(), before);
    for (std::size_t i = 0; i < shown; ++i)
        result.append(m_entries[scored[i].index].member);
    return result;
}

} // namespace orvane
