#include "App/Palette/PaletteTitleIndex.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

QStringList idsAt(const QList<Conversation> &list, const std::vector<qsizetype> &positions) {
    QStringList ids;
    for (const qsizetype position : positions)
        ids.append(list.at(position).id);
    return ids;
}

QStringList ids(const QList<Conversation> &list) {
    QStringList result;
    for (const Conversation &conversation : list)
        result.append(conversation.id);
    return result;
}

// Long enough to be scored on several threads, with many equal scores, titles equal before and
// after folding, repeated ids and titles that order differently by code unit and by code point.
QList<Conversation> workspace() {
    const QStringList titles{"General", "g\u00E9n\u00E9ral", "Gen Z", "Engineering", "Regenerate", "Random",
                             "gen\U0001F600", "gen\uE000", "Design review", "Product"};
    QList<Conversation> list;
    for (int i = 0; i < 40'000; ++i) {
        Conversation conversation;
        conversation.id = QStringLiteral("spaces/%1").arg(i % 7 == 0 ? 7 : i);
        conversation.title = i % 3 == 0 ? titles.at(i % titles.size())
                                        : QStringLiteral("Synthetic conversation %1").arg(i % 500);
        list.append(conversation);
    }
    return list;
}

const QStringList kQueries{"", " \n", "gen", " GEN ", "g", "genreal", "synthetic 12", "conversation 4",
                           "\U0001F600", "qqq"};

TEST(PaletteTitleIndex, RanksAsTheMatcherDoes) {
    const QList<Conversation> list = workspace();
    const PaletteTitleIndex index(list);
    for (const QString &query : kQueries)
        EXPECT_EQ(idsAt(list, index.rank(query)), ids(FuzzyMatcher::rank(list, query))) << query.toStdString();
}

// An index made from the last one reuses its titles only where they still hold.
TEST(PaletteTitleIndex, AnIndexMadeFromThePreviousRanksTheNewList) {
    const QList<Conversation> first = workspace();
    const PaletteTitleIndex previous(first);

    QList<Conversation> sameplaces = first;
    for (qsizetype i = 0; i < sameplaces.size(); i += 5)
        sameplaces[i].unread = true;
    QList<Conversation> moved = first;
    moved.move(moved.size() - 1, 0);
    moved[10].title = QStringLiteral("Gen renamed");
    moved[11].id = QStringLiteral("spaces/other");
    QList<Conversation> shorter = first.mid(0, 100);
    shorter[3].title = QStringLiteral("General assembly");
    // New messages take conversations from far down to the top, one of them under a new title, and
    // one that they pushed down a place is renamed.
    QList<Conversation> toTheTop = first;
    toTheTop.move(30'001, 0);
    toTheTop.move(20'002, 0);
    toTheTop.move(17'500, 0);
    toTheTop[1].title = QStringLiteral("Gen moved");
    toTheTop[5'000].title = QStringLiteral("Gen shifted");
    QList<Conversation> longer = first;
    longer.remove(500, 20);
    longer.insert(3, Conversation{});
    longer[3].id = QStringLiteral("spaces/new");
    longer[3].title = QStringLiteral("General news");
    longer.append(first.mid(100, 50));
    // A repeated id and title trades places past a copy of itself that stays: the two tie in
    // another order now.
    QList<Conversation> swapped = first;
    swapped.swapItemsAt(0, 302);

    for (const QList<Conversation> &next : {sameplaces, moved, shorter, toTheTop, longer, swapped}) {
        const PaletteTitleIndex index(next, &previous);
        const PaletteTitleIndex fresh(next);
        for (const QString &query : kQueries) {
            EXPECT_EQ(idsAt(next, index.rank(query)), ids(FuzzyMatcher::rank(next, query))) << query.toStdString();
            EXPECT_EQ(index.rank(query), fresh.rank(query)) << query.toStdString();
        }
    }
}

// Typed key by key, each query ranked among the last one's matches where it narrows them ranks as
// the matcher does over the whole list, across the lengths where the typo allowance grows: "bac"
// is a typo of "abc" but no match of "ab", "xycdef" one of "abcdef" but no match of "abcde".
TEST(PaletteTitleIndex, ATypedQueryRanksAmongTheLastMatchesAsOverTheWholeList) {
    QList<Conversation> list = workspace();
    for (const char *title : {"bac", "xycdef", "Abcde", "ab", "Synthetic conversation 12"}) {
        Conversation conversation;
        conversation.id = QStringLiteral("spaces/%1").arg(list.size());
        conversation.title = QString::fromUtf8(title);
        list.append(conversation);
    }
    const PaletteTitleIndex index(list);
    for (const QString &typed : {QStringLiteral("abcdefg"), QStringLiteral("Synthetic conversation 125"),
                                 QStringLiteral(" GEN  z"), QStringLiteral("café d")}) {
        QString earlier;
        std::vector<qsizetype> earlierMatches = index.rank(earlier);
        for (qsizetype length = 1; length <= typed.size(); ++length) {
            const QString query = typed.left(length);
            std::vector<qsizetype> matches = index.rank(query, earlier, earlierMatches);
            EXPECT_EQ(idsAt(list, matches), ids(FuzzyMatcher::rank(list, query))) << query.toStdString();
            earlier = query;
            earlierMatches = std::move(matches);
        }
    }
}

} // namespace
} // namespace orvane
