/*
 * Checks the bookkeeping of ReactionDetailsStore without loading a page: the store-wide epoch and
 * revision, and the version counted for each message.
 */
#include "App/AppModel/Reactions/ReactionDetailsStore.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvane;

TEST(ReactionDetailsStore, AResetTakesANewEpochAndTellsTheViews) {
    ReactionDetailsStore store;
    EXPECT_EQ(store.revision(), 0);
    const QUuid epoch = store.epoch();
    QSignalSpy revisionChanged(&store, &ReactionDetailsStore::revisionChanged);

    store.reset();

    EXPECT_EQ(store.revision(), 1);
    EXPECT_EQ(revisionChanged.count(), 1);
    EXPECT_NE(store.epoch(), epoch);
}

TEST(ReactionDetailsStore, InvalidatingCountsPerMessageAndNeverMatchesALookAlikeConversation) {
    ReactionDetailsStore store;
    QSignalSpy versionsChanged(&store, &ReactionDetailsStore::messageVersionsChanged);
    store.invalidate(QStringLiteral("spaces/A/messages/1"), std::nullopt);
    store.invalidate(QStringLiteral("spaces/AB/messages/2"), std::nullopt);
    // Naming a conversation raises its known messages: spaces/A/messages/1 goes from 1 to 2. The
    // message in spaces/AB stays at 1, so a bare prefix match on "spaces/A" would be wrong. The
    // whole call emits one signal, the third.
    store.invalidate(std::nullopt, QStringLiteral("spaces/A"));

    EXPECT_EQ(store.messageVersions().value("spaces/A/messages/1"), 2);
    EXPECT_EQ(store.messageVersions().value("spaces/AB/messages/2"), 1);
    EXPECT_EQ(versionsChanged.count(), 3);

    const QUuid epoch = store.epoch();
    // With neither a message nor a conversation given, the call acts as a full reset.
    store.invalidate(std::nullopt, std::nullopt);
    EXPECT_TRUE(store.messageVersions().isEmpty());
    EXPECT_NE(store.epoch(), epoch);
    EXPECT_EQ(store.revision(), 1);
}

TEST(ReactionDetailsStore, ATooLargeVersionTableIsEmptiedWithANewRevision) {
    ReactionDetailsStore store;
    // The <= leaves one entry more than the limit, which is still tolerated; the next invalidation
    // finds the table too large and empties it before counting its own message.
    for (qsizetype i = 0; i <= ReactionDetailsStore::kMostMessageVersions; ++i)
        store.invalidate(QStringLiteral("spaces/A/messages/%1").arg(i), std::nullopt);
    EXPECT_EQ(store.revision(), 0);
    store.invalidate(QStringLiteral("spaces/B/messages/1"), std::nullopt);
    EXPECT_EQ(store.revision(), 1);
    EXPECT_EQ(store.messageVersions().size(), 1);
}
