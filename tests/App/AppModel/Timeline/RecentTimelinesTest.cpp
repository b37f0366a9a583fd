/*
 * Exercises a store that sets timelines aside under the message list and render ids they were
 * built from. A snapshot goes in through keep and comes out through take, which answers only for
 * the same list and equal ids and then forgets the entry. The second test fills the store past its
 * capacity to see which entry is lost, then empties it with clear.
 */
#include "App/AppModel/Timeline/RecentTimelines.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

QList<ChatMessage> messagesOf(const QString &spaceID, int count) {
    QList<ChatMessage> messages;
    for (int i = 0; i < count; ++i) {
        ChatMessage message;
        message.id = spaceID + QStringLiteral("/messages/") + QString::number(i);
        message.spaceID = spaceID;
        messages.append(message);
    }
    return messages;
}

const QHash<QString, QString> kRenderIDs{{QStringLiteral("spaces/A/messages/1"), QStringLiteral("local-1")}};

TEST(RecentTimelinesTest, OnlyTheVeryListLeftUnderEqualRenderIDsGetsItsTimelineBack) {
    const QList<ChatMessage> a = messagesOf(QStringLiteral("spaces/A"), 3);
    const TimelineSnapshot built(a, kRenderIDs);
    RecentTimelines recent;

    recent.keep(a, kRenderIDs, built);
    // Equal messages in other storage, or other render ids, may not be what the timeline shows.
    EXPECT_FALSE(recent.take(messagesOf(QStringLiteral("spaces/A"), 3), kRenderIDs));
    EXPECT_FALSE(recent.take(a, {}));
    const std::optional<TimelineSnapshot> taken = recent.take(a, kRenderIDs);
    ASSERT_TRUE(taken);
    // The rows are the kept ones, but the timeline comes back under a new revision, so a holder of
    // the old revision can't mistake one for the other.
    EXPECT_NE(taken->revision(), built.revision());
    EXPECT_EQ(taken->rows(), built.rows());
    EXPECT_EQ(taken->rowIndices(), built.rowIndices());
    EXPECT_EQ(taken->rows().at(1).renderID, QStringLiteral("local-1"));
    // Taken once: the list is the open one now, and its edits must not copy it for a kept twin.
    EXPECT_FALSE(recent.take(a, kRenderIDs));
}

TEST(RecentTimelinesTest, TheTimelineKeptLongestGoesBeyondTheCapacity) {
    // Holds on to each list, since a rebuilt equal list would not be recognised by take.
    QList<QList<ChatMessage>> lists;
    RecentTimelines recent;
    // Runs kCapacity + 1 times, one entry more than fits, so list 0 is pushed out and lists 1 to
    // kCapacity remain.
    for (int i = 0; i <= RecentTimelines::kCapacity; ++i) {
        lists.append(messagesOf(QStringLiteral("spaces/") + QString::number(i), 2));
        recent.keep(lists.last(), {}, TimelineSnapshot(lists.last(), {}));
    }
    EXPECT_FALSE(recent.take(lists.first(), {}));
    for (int i = 1; i <= RecentTimelines::kCapacity; ++i)
        EXPECT_TRUE(recent.take(lists.at(i), {})) << i;

    // The takes above removed the other entries, so this one is put in to give clear something to
    // drop.
    recent.keep(lists.first(), {}, TimelineSnapshot(lists.first(), {}));
    recent.clear();
    EXPECT_FALSE(recent.take(lists.first(), {}));
}

} // namespace
