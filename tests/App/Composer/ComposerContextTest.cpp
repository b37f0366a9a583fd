/*
 * Checks how a draft and its caret are turned into a suggestion context: a mention after '@', a
 * command after '/', or nothing. The cases are plain strings, mostly with the caret at the end. A
 * context's range covers the trigger character and what follows up to the caret, while its query
 * leaves the trigger out.
 */
#include "App/Composer/ComposerContext.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

using Kind = ComposerContext::Kind;

// The context with the caret at the end of the text.
std::optional<ComposerContext> atEnd(const QString &text) {
    return ComposerContext::detect(text, {text.size(), 0});
}

TEST(ComposerContext, FindsMentionsThatStartAWordAndCommandsAtTheDraftsStart) {
    // Ranges are a start and a length: in the fourth line of brackets and quotes the last '@'
    // stands at 11 and "@ad" is 3 long. A mention may hold spaces but no line break, and its query
    // ends at 64 characters.
    const struct {
        QString text;
        std::optional<ComposerContext> context;
    } cases[] = {
        {"@", ComposerContext{Kind::mention, {0, 1}, ""}},
        {"mail me@ad", std::nullopt},
        {"(@ad", ComposerContext{Kind::mention, {1, 3}, "ad"}},
        {"\"@ad", ComposerContext{Kind::mention, {1, 3}, "ad"}},
        {"[@ad {@ad '@ad", ComposerContext{Kind::mention, {11, 3}, "ad"}},
        {"x @ad", ComposerContext{Kind::mention, {2, 3}, "ad"}},
        {"@ad@b", ComposerContext{Kind::mention, {0, 5}, "ad@b"}},
        {"first\n@ada lovelace", ComposerContext{Kind::mention, {6, 13}, "ada lovelace"}},
        {QStringLiteral("x\u2029@a"), ComposerContext{Kind::mention, {2, 2}, "a"}},
        {"@ada\n", std::nullopt},
        {"@a\nb", std::nullopt},
        {"", std::nullopt},
        {"/", ComposerContext{Kind::command, {0, 1}, ""}},
        {"/SE", ComposerContext{Kind::command, {0, 3}, "SE"}},
        {"/search ", std::nullopt},
        {"/a/b", std::nullopt},
        {"x /search", std::nullopt},
        // An unclosed inline code span hides suggestions, even from an earlier line.
        {"`code @ad", std::nullopt},
        {"`code\n@ad", std::nullopt},
        {"`code` @ad", ComposerContext{Kind::mention, {7, 3}, "ad"}},
        {QStringLiteral("@a\uFFFC"), std::nullopt},
        {"@a<b", std::nullopt},
        {"@a>", std::nullopt},
        {"@" + QString(64, 'a'), ComposerContext{Kind::mention, {0, 65}, QString(64, 'a')}},
        {"@" + QString(65, 'a'), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(atEnd(c.text), c.context) << c.text.toStdString();
}

TEST(ComposerContext, CountsTheQueryInCharactersAndTheRangeInCodeUnits) {
    // 64 family emoji: one character each, eleven code units each.
    const QString family = QStringLiteral("👨‍👩‍👧‍👦");
    // Each emoji is four surrogate pairs and three joiners, so the query is 64 * 11 = 704 code
    // units and the range 705, yet it is still within the limit of 64 characters.
    const QString query = family.repeated(64);
    EXPECT_EQ(atEnd("@" + query), (ComposerContext{Kind::mention, {0, query.size() + 1}, query}));
    EXPECT_EQ(atEnd("@" + query + family), std::nullopt);
}

TEST(ComposerContext, NeedsACaretWithinTheText) {
    // Text after the caret is left out of the query. A selection, or a caret beyond the text's
    // end, gives no context.
    EXPECT_EQ(ComposerContext::detect("@ad x", {3, 0}), (ComposerContext{Kind::mention, {0, 3}, "ad"}));
    EXPECT_EQ(ComposerContext::detect("@ad", {1, 2}), std::nullopt);
    EXPECT_EQ(ComposerContext::detect("@ad", {4, 0}), std::nullopt);
}

} // namespace
