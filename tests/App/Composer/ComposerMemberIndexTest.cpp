/*
 * Checks how members are matched and ranked for a mention query, and what the second line of a
 * member's row says. Scores are tested on single pairs of strings first, then through whole
 * indexes, where the score decides before the name and the position in the index.
 */
#include "App/Composer/ComposerMemberIndex.h"
#include "App/Composer/ComposerSuggestion.h"
#include "Chat/FuzzyMatcher.h"
#include "ComposerTestMembers.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::composertest;

namespace {

// Both sides are normalised before folding, so case makes no difference to the score.
std::optional<int> score(const QString &query, const QString &candidate) {
    return ComposerMemberIndex::score(ComposerMemberIndex::Folded(FuzzyMatcher::normalize(query)),
                                      ComposerMemberIndex::Folded(FuzzyMatcher::normalize(candidate)));
}

// Lower is better: 0 for equal, 1 for a prefix, 2 for a part, 3 for characters found in order with
// others between them, as b and k in "Brooke". No value means no match.
TEST(ComposerMemberIndex, ScoresEqualPrefixPartAndCharactersInOrder) {
    const struct {
        QString query;
        QString candidate;
        std::optional<int> score;
    } cases[] = {
        {"ada", "Ada", 0},  {"ada", "Adam", 1},       {"lace", "Lovelace", 2},
        {"bk", "Brooke", 3}, {"kb", "Brooke", std::nullopt}, {"ÉVE", "eve", 0},
        // A character is never split: a woman is not the start of a woman technologist.
        {QStringLiteral("👩"), QStringLiteral("👩‍💻 dev"), std::nullopt},
        {QStringLiteral("👩‍💻"), QStringLiteral("a 👩‍💻"), 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(score(c.query, c.candidate), c.score) << c.query.toStdString() << " / " << c.candidate.toStdString();
}

TEST(ComposerMemberIndex, RanksByScoreThenNameInNaturalOrderThenIndexOrder) {
    const ComposerMemberIndex index({
        member("users/1", "Zed item"),
        member("users/2", "item 10"),
        member("users/3", "Item 2"),
        member("users/4", "ITEM 1"),
        member("users/5", "Item 2"),
        member("users/6", "Mo", QStringLiteral("itemised@example.com")),
        member("spaces/x", "Item"),
        member("apps/x", "Item"),
        member("users/3", "Item"),
    });
    // Nine members leave six entries: the IDs under spaces/ and apps/ are dropped, and so is the
    // second users/3, whose first name "Item 2" stays.
    EXPECT_EQ(index.entries().size(), 6u);
    const QList<ChatMember> ranked = index.matches(QStringLiteral("item"), 10);
    // Natural order puts 2 before 10. "Mo" is found by the start of the address, and "Zed item"
    // comes last because its name only contains the query.
    EXPECT_EQ(namesOf(ranked), (QStringList{"ITEM 1", "Item 2", "Item 2", "item 10", "Mo", "Zed item"}));
    EXPECT_EQ(ranked.at(1).id, QStringLiteral("users/3"));
    EXPECT_EQ(namesOf(index.matches(QStringLiteral("item"), 2)), (QStringList{"ITEM 1", "Item 2"}));
    // An empty query gives the members in index order, unsorted.
    EXPECT_EQ(namesOf(index.matches(QString(), 3)), (QStringList{"Zed item", "item 10", "Item 2"}));
}

TEST(ComposerMemberIndex, AnAddressPrefixBeatsANamePart) {
    const ComposerMemberIndex index({member("users/1", "Theodora"), member("users/2", "Mo Dora", "dora@x.org")});
    EXPECT_EQ(namesOf(index.matches(QStringLiteral("dora"), 8)), (QStringList{"Mo Dora", "Theodora"}));
}

TEST(ComposerSuggestion, MemberRowsSayWhoTheMemberIs) {
    // An address wins over the type, and the type is compared with its case: "BOT" is a chat app,
    // "bot" is not.
    EXPECT_EQ(ComposerSuggestion::forMember(member("users/1", "Ann", "ann@x.org", "BOT")).detail, "ann@x.org");
    EXPECT_EQ(ComposerSuggestion::forMember(member("users/1", "Bot", std::nullopt, "BOT")).detail, "Chat app");
    EXPECT_EQ(ComposerSuggestion::forMember(member("users/1", "Bot", std::nullopt, "bot")).detail,
              "Conversation member");
    EXPECT_EQ(ComposerSuggestion::forMember(member("users/1", "Ann")).detail, "Conversation member");
}

} // namespace
