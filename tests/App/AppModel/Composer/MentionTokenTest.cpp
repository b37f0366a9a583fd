/*
 * Checks mention tokens, user IDs in angle brackets within plain text: how they are found, shown
 * as names, and written by the composer. The writer puts a word joiner, U+2060, after the bracket
 * of typed text that looks like a token, so only a real chip is read back as a mention. One test
 * passes the writer's draft to the other two functions, so all three must agree on the format.
 */
#include "App/AppModel/Composer/ComposerTokenWriter.h"
#include "App/AppModel/Composer/MentionToken.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

ChatMember member(const QString &id, const QString &name) {
    ChatMember member;
    member.id = id;
    member.name = name;
    return member;
}

TEST(MentionToken, RecognisesOnlyWellFormedTokensLeftToRight) {
    // An ID ends at white space or another bracket and may not be empty, so in "<users/a<users/b>"
    // the first start is given up and only users/b is found. The prefix must be in lower case.
    const struct {
        QString text;
        QStringList userIDs;
    } cases[] = {
        {"Hi <users/all>", {"users/all"}},
        {"<users/a><users/b>", {"users/a", "users/b"}},
        {"<users/a<users/b>", {"users/b"}},
        {"<users/>", {}},
        {"<users/a b>", {}},
        {"<USERS/x> <Users/x>", {}},
        {"users/x", {}},
        // Unicode white space ends an ID too.
        {QStringLiteral("<users/a\u00A0b> <users/a\u2003b>"), {}},
        {QStringLiteral("<users/é😀>"), {QStringLiteral("users/é😀")}},
    };
    for (const auto &c : cases) {
        QStringList found;
        for (const MentionTokenMatch &match : mentionTokenMatches(c.text))
            found.append(match.userID);
        EXPECT_EQ(found, c.userIDs) << c.text.toStdString();
    }
    const QList<MentionTokenMatch> ranges = mentionTokenMatches(QStringLiteral("ab <users/7> c"));
    ASSERT_EQ(ranges.size(), 1);
    // The numbers are start and length: "ab " takes 3 characters and "<users/7>" takes 9.
    EXPECT_EQ(ranges.first(), (MentionTokenMatch{3, 9, QStringLiteral("users/7")}));
}

TEST(MentionToken, ReadableTextLabelsEveryoneMembersFirstOfAnIdAndBareIDs) {
    // For the repeated users/7 the first name, A, wins. The empty name of users/8 leaves a bare @,
    // and users/42, who is no member, is shown by the ID without its prefix.
    const QList<ChatMember> members{member("users/7", "A"), member("users/7", "B"), member("users/8", "")};
    EXPECT_EQ(readableMentionText("Hi <users/all>, <users/7> <users/8> <users/42>", members),
              QStringLiteral("Hi @all, @A @ @42"));
    // Angle brackets alone are left as they are.
    EXPECT_EQ(readableMentionText("a <b> c", members), QStringLiteral("a <b> c"));
}

TEST(ComposerTokenWriter, ChipsMakeTokensAndTokenShapedTextStaysText) {
    ComposerTokenWriter tokens(false);
    tokens.appendText(u"see <users/all> and ");
    tokens.appendMention("users/7", "Ada");
    tokens.appendText(u" <users/8>");
    const QString draft = tokens.finish();

    QStringList mentioned;
    for (const MentionTokenMatch &match : mentionTokenMatches(draft))
        mentioned.append(match.userID);
    EXPECT_EQ(mentioned, QStringList{"users/7"});
    EXPECT_EQ(draft, QStringLiteral("see <\u2060users/all> and <users/7> <\u2060users/8>"));
    // Shown outside the editor, only the chip reads as a mention.
    EXPECT_EQ(readableMentionText(draft, {member("users/7", "Ada")}),
              QStringLiteral("see <\u2060users/all> and @Ada <\u2060users/8>"));
    // Written again, joined text is not joined twice.
    const QString joined = QStringLiteral("a <\u2060users/all>");
    EXPECT_EQ(ComposerTokenWriter::plainTextInTokenForm(joined), joined);

    // With true the writer makes text for reading: the joiner is taken out and the mention becomes
    // @Ada instead of a token.
    ComposerTokenWriter readable(true);
    readable.appendText(QStringLiteral("see <\u2060users/all> and "));
    readable.appendMention("users/7", "Ada");
    EXPECT_EQ(readable.finish(), QStringLiteral("see <users/all> and @Ada"));
}

} // namespace
