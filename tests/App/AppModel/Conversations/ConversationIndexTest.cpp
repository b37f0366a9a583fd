/*
 * Checks the lookup from a conversation's id to the last position that holds it. An index is built
 * over a whole list and then asked by id, with or without a hint of where the conversation
 * probably is. The hint must never change the answer, even when it is wrong, outside the list, or
 * points at an earlier copy of a repeated id. Longer lists check that no id is lost, also when the
 * hashing is split into chunks.
 */
#include "App/AppModel/Conversations/ConversationIndex.h"

#include "tests/App/AppModel/Conversations/ConversationsWithIDs.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(ConversationIndex, FindsTheLastConversationOfAnIdWhateverItIsToldToLookAtFirst) {
    struct Case {
        const char *name;
        QStringList ids;
        QString asked;
        // Passed as given in every case, so negative hints and hints past the end must be accepted
        // too.
        qsizetype likely;
        // The expected answer, with -1 for an id that is not in the list.
        qsizetype position;
        bool repeated;
    };
    const QList<Case> cases{
        {"empty list", {}, "spaces/a", 0, -1, false},
        {"listed", {"spaces/a", "spaces/b", "spaces/c"}, "spaces/b", -1, 1, false},
        {"the likely place", {"spaces/a", "spaces/b", "spaces/c"}, "spaces/b", 1, 1, false},
        {"a wrong likely place", {"spaces/a", "spaces/b", "spaces/c"}, "spaces/c", 0, 2, false},
        {"a likely place past the end", {"spaces/a", "spaces/b"}, "spaces/a", 2, 0, false},
        {"not listed", {"spaces/a", "spaces/b"}, "spaces/x", 1, -1, false},
        {"an empty id", {"spaces/a", ""}, "", 0, 1, false},
        {"repeated: the last one", {"spaces/a", "spaces/b", "spaces/a"}, "spaces/a", -1, 2, true},
        {"repeated: the likely place is not enough", {"spaces/a", "spaces/b", "spaces/a"}, "spaces/a", 0, 2, true},
        {"ids differing in case", {"spaces/A", "spaces/a"}, "spaces/A", -1, 0, false},
    };
    for (const Case &c : cases) {
        const QList<Conversation> conversations = conversationsWithIDs(c.ids);
        const ConversationIndex index(conversations);
        EXPECT_EQ(index.lastPosition(c.asked), c.position) << c.name;
        // Must agree with the call without a hint. For the ids a, b, a and the hint 0, the hinted
        // place does hold a, yet the answer is 2 because a later copy exists.
        EXPECT_EQ(index.lastPosition(c.asked, c.likely), c.position) << c.name;
        EXPECT_EQ(index.hasRepeatedIDs(), c.repeated) << c.name;
    }
}

TEST(ConversationIndex, ALongListKeepsEveryId) {
    QStringList ids;
    for (int i = 0; i < 5000; ++i)
        ids.append(QStringLiteral("spaces/%1").arg(i));
    const QList<Conversation> conversations = conversationsWithIDs(ids);
    const ConversationIndex index(conversations);
    // An assertion, so that the first lost id ends the test instead of reporting thousands of
    // failures.
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(index.lastPosition(ids.at(i)), i);
    // The ids run from 0 to 4999, so this is the first one that is missing.
    EXPECT_EQ(index.lastPosition(QStringLiteral("spaces/5000")), -1);
    EXPECT_FALSE(index.hasRepeatedIDs());
}

TEST(ConversationIndex, AListHashedOnSeveralThreadsFindsTheLastOfEachId) {
    // Long enough for three full chunks before the repeats are added, which brings the list to
    // count + 2 entries.
    const qsizetype count = 3 * ConversationIndex::kHashChunk;
    QStringList ids;
    for (qsizetype i = 0; i < count; ++i)
        ids.append(QStringLiteral("spaces/%1").arg(i));
    // Repeats that the first and the last chunk hold.
    ids.append(ids.at(count - 1));
    // This copy lands at count + 1 while the first stands at 1. They lie three chunks apart, so
    // the results of different chunks have to be combined in list order.
    ids.append(ids.at(1));
    const QList<Conversation> conversations = conversationsWithIDs(ids);
    const ConversationIndex index(conversations);
    // Leaves out 0, 1 and count - 1, which are checked on their own below: the last two are
    // repeated, so their own position is not the answer.
    for (qsizetype i = 2; i < count - 1; ++i)
        ASSERT_EQ(index.lastPosition(ids.at(i), i), i);
    EXPECT_EQ(index.lastPosition(ids.at(0)), 0);
    // The hint does hold this id, but the copy at the end must win.
    EXPECT_EQ(index.lastPosition(ids.at(1), 1), count + 1);
    EXPECT_EQ(index.lastPosition(ids.at(count - 1)), count);
    EXPECT_EQ(index.lastPosition(QStringLiteral("spaces/x")), -1);
    EXPECT_TRUE(index.hasRepeatedIDs());
}
