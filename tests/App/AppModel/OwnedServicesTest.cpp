#include "App/AppModel/Attachments/AttachmentPreviewController.h"
#include "App/AppModel/Reactions/ReactionDetailsStore.h"
#include "Demo/DemoChatService.h"
#include "Platform/VirtualClock.h"
#include "support/TemporaryFolder.h"

#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvane;

TEST(AttachmentPreviewController, RebindsOnlyForAnotherAccountOrBackEnd) {
    TemporaryFolder folder;
    VirtualClock clock(Timestamp::systemNow());
    AttachmentPreviewController previews(clock, folder.filePath("previews"), 1);
    EXPECT_EQ(previews.thumbnailConcurrency(), 1);
    const auto demo = std::make_shared<DemoChatService>();

    previews.bind("users/1", demo);
    const qint64 generation = previews.cacheGeneration();
    const QString sessionFolder = previews.sessionDirectory();
    previews.bind("users/1", demo);
    EXPECT_EQ(previews.cacheGeneration(), generation);
    EXPECT_EQ(previews.sessionDirectory(), sessionFolder);

    previews.bind("users/1", std::make_shared<DemoChatService>());
    EXPECT_EQ(previews.cacheGeneration(), generation + 1);
    EXPECT_FALSE(QFileInfo::exists(sessionFolder));
    previews.bind("users/2", demo);
    EXPECT_EQ(previews.cacheGeneration(), generation + 2);
    EXPECT_EQ(previews.accountID(), "users/2");
    EXPECT_TRUE(QFileInfo(previews.sessionDirectory()).isDir());
}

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
    store.invalidate(std::nullopt, QStringLiteral("spaces/A"));

    EXPECT_EQ(store.messageVersions().value("spaces/A/messages/1"), 2);
    EXPECT_EQ(store.messageVersions().value("spaces/AB/messages/2"), 1);
    EXPECT_EQ(versionsChanged.count(), 3);

    const QUuid epoch = store.epoch();
    store.invalidate(std::nullopt, std::nullopt);
    EXPECT_TRUE(store.messageVersions().isEmpty());
    EXPECT_NE(store.epoch(), epoch);
    EXPECT_EQ(store.revision(), 1);
}

TEST(ReactionDetailsStore, ATooLargeVersionTableIsEmptiedWithANewRevision) {
    ReactionDetailsStore store;
    for (qsizetype i = 0; i <= ReactionDetailsStore::kMostMessageVersions; ++i)
        store.invalidate(QStringLiteral("spaces/A/messages/%1").arg(i), std::nullopt);
    EXPECT_EQ(store.revision(), 0);
    store.invalidate(QStringLiteral("spaces/B/messages/1"), std::nullopt);
    EXPECT_EQ(store.revision(), 1);
    EXPECT_EQ(store.messageVersions().size(), 1);
}
