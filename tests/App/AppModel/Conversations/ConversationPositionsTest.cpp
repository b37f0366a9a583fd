/*
 * Checks that ConversationPositions finds the first position of an id in a conversation list,
 * whichever way it gets there. A long list is read directly until an index built in the background
 * is ready, while a short one is indexed by the first question. The object follows the caller's
 * list rather than a copy, so each change of the list has to be followed by invalidate().
 */
#include "App/AppModel/Conversations/ConversationPositions.h"

#include "tests/App/AppModel/Conversations/ConversationsWithIDs.h"
#include "tests/support/AsyncTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvane;

namespace {

// A list long enough to be indexed in the background, whose first and last ids repeat.
QStringList longListIDs() {
    QStringList ids;
    for (qsizetype i = 0; i < ConversationPositions::kIndexedInBackgroundFrom + 10; ++i)
        ids.append(QStringLiteral("spaces/%1").arg(i));
    ids.append(ids.constFirst());
    // With the first id already appended, size() - 2 is the last distinct id, not the copy at the
    // end.
    ids.append(ids.at(ids.size() - 2));
    return ids;
}

void expectFirstPositions(ConversationPositions &positions, const QStringList &ids, const char *when) {
    // The last entry is a repeat, so its expected position lies earlier; an index that kept the
    // latest position would fail here.
    for (const QString &id : {ids.constFirst(), ids.at(1), ids.at(ids.size() / 2), ids.constLast()}) {
        const auto expected = ids.indexOf(id);
        EXPECT_EQ(positions.firstPosition(id), std::optional<qsizetype>(expected)) << when << ": " << qPrintable(id);
    }
    EXPECT_EQ(positions.firstPosition(QStringLiteral("spaces/absent")), std::nullopt) << when;
}

} // namespace

TEST(ConversationPositions, ALongListAnswersTheSameBeforeAndAfterItsIndexIsBuilt) {
    const QStringList ids = longListIDs();
    QList<Conversation> list = conversationsWithIDs(ids);
    ConversationPositions positions(list);
    positions.invalidate();
    EXPECT_FALSE(positions.indexed()) << "the list is read until the pool's index is in";
    expectFirstPositions(positions, ids, "while building");
    ASSERT_TRUE(waitUntil([&] { return positions.indexed(); }));
    expectFirstPositions(positions, ids, "indexed");

    // Inside keepAcross() an invalidate() does not cost the index, as the ids still stand where
    // they were.
    positions.keepAcross([&] { positions.invalidate(); });
    EXPECT_TRUE(positions.indexed()) << "an edit that moves nothing keeps the index";
}

TEST(ConversationPositions, AnIndexBuiltFromAListThatChangedMeanwhileIsNeverTaken) {
    QStringList ids = longListIDs();
    QList<Conversation> list = conversationsWithIDs(ids);
    ConversationPositions positions(list);
    positions.invalidate();
    // Changed before the first build can land: every id now stands elsewhere.
    std::reverse(ids.begin(), ids.end());
    list = conversationsWithIDs(ids);
    // Makes the build begun from the old order stale; its result would give wrong positions.
    positions.invalidate();
    ASSERT_TRUE(waitUntil([&] { return positions.indexed(); }));
    expectFirstPositions(positions, ids, "after the change");
}

TEST(ConversationPositions, AShortListIsIndexedWhenFirstAsked) {
    const QStringList ids{"spaces/a", "spaces/b", "spaces/a"};
    QList<Conversation> list = conversationsWithIDs(ids);
    ConversationPositions positions(list);
    positions.invalidate();
    // For a short list invalidate() builds nothing; the question on the next line does, before it
    // returns.
    EXPECT_FALSE(positions.indexed());
    EXPECT_EQ(positions.firstPosition(QStringLiteral("spaces/a")), 0);
    EXPECT_TRUE(positions.indexed());
    EXPECT_EQ(positions.firstPosition(QStringLiteral("spaces/b")), 1);
}
