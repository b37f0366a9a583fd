/*
 * Checks a bounded store of measured row heights and the guard that limits repeated height
 * corrections. A lookup first asks whether the message has any measured height, and only then
 * builds the full key of identity, render fingerprint, width and text scale. A miss at either step
 * gives the estimate of 88. When the store is full the oldest entry leaves, and the per-message
 * counts must follow it.
 */
#include "App/Timeline/NativeTimelineHeightCache.h"
#include "App/Timeline/NativeTimelineHeightCorrections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane {
namespace {

using Key = NativeTimelineHeightCache::Key;

// The value itself doesn't matter: tests only need it to differ from itself plus one.
constexpr std::size_t kMessageHash = 0x5eed;

// The identity comes from the message id alone, so keys for one message at different widths or
// contents share it and are counted together.
Key keyOf(const QString &messageID, double width = 600, double textScale = 1.0, std::size_t messageHash = kMessageHash,
          qint64 replyCount = 0, bool dayHeader = false) {
    return {NativeTimelineHeightCache::messageIdentity(messageID),
            NativeTimelineHeightCache::renderFingerprint(messageHash, replyCount, dayHeader), width, textScale};
}

// Asks the cache the way the table's height question does, counting the costly key builds.
double rowHeight(const NativeTimelineHeightCache &cache, const Key &key, int *keyBuilds = nullptr) {
    return cache.heightOrEstimate(key.messageIdentity, [&] {
        if (keyBuilds)
            ++*keyBuilds;
        return std::optional<Key>(key);
    });
}

TEST(NativeTimelineHeightCacheTest, UnmeasuredRowsGetTheEstimateWithoutBuildingAKey) {
    NativeTimelineHeightCache cache;
    int keyBuilds = 0;
    EXPECT_EQ(rowHeight(cache, keyOf(QStringLiteral("a")), &keyBuilds), 88.0);
    EXPECT_EQ(keyBuilds, 0);

    cache.store(140, keyOf(QStringLiteral("a")));
    EXPECT_EQ(rowHeight(cache, keyOf(QStringLiteral("a")), &keyBuilds), 140.0);
    EXPECT_EQ(keyBuilds, 1);
    // The message is measured, so the key is asked for, but an empty answer also ends in the
    // estimate.
    EXPECT_EQ(cache.heightOrEstimate(keyOf(QStringLiteral("a")).messageIdentity, [] { return std::optional<Key>(); }), 88.0);
}

TEST(NativeTimelineHeightCacheTest, AnyChangeOfWhatTheRowShowsFallsBackToTheEstimate) {
    NativeTimelineHeightCache cache;
    const QString id = QStringLiteral("spaces/s/messages/m");
    cache.store(140, keyOf(id));
    ASSERT_EQ(rowHeight(cache, keyOf(id)), 140.0);

    struct Case {
        const char *change;
        Key key;
    };
    // Each case differs from the stored key in one part. All but the last keep the message's
    // identity, so they pass the first check and must miss on the full key.
    const Case cases[] = {
        {"message fields", keyOf(id, 600, 1.0, kMessageHash + 1)},
        {"reply count", keyOf(id, 600, 1.0, kMessageHash, 1)},
        {"day header", keyOf(id, 600, 1.0, kMessageHash, 0, true)},
        {"width", keyOf(id, 601)},
        {"text scale", keyOf(id, 600, 1.25)},
        {"another message", keyOf(QStringLiteral("spaces/s/messages/n"))},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rowHeight(cache, c.key), 88.0) << c.change;

    // Signed zeros are equal values, so they find each other.
    cache.store(50, keyOf(id, 0.0));
    // The two zeros differ in their bits, so a hash taken over the raw bits would miss here.
    EXPECT_EQ(rowHeight(cache, keyOf(id, -0.0)), 50.0);
}

TEST(NativeTimelineHeightCacheTest, InvalidHeightsChangeNothing) {
    NativeTimelineHeightCache cache;
    const Key key = keyOf(QStringLiteral("a"));
    cache.store(140, key);
    // NaN compares false with everything, so a plain test for height <= 0 would let it through.
    for (double height : {0.0, -0.0, -12.0, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()}) {
        cache.store(height, key);
        // This message has no entry yet, so a rejected height must not raise its measured count
        // either.
        cache.store(height, keyOf(QStringLiteral("b")));
    }
    EXPECT_EQ(cache.height(key), 140.0);
    EXPECT_EQ(cache.count(), 1);
    EXPECT_EQ(cache.measuredCount(keyOf(QStringLiteral("b")).messageIdentity), 0);
}

TEST(NativeTimelineHeightCacheTest, TheOldestStoredHeightMakesRoomFirst) {
    NativeTimelineHeightCache cache;
    ASSERT_EQ(cache.capacity(), 4096);
    const auto key = [](int i) { return keyOf(QString::number(i)); };
    for (int i = 0; i < 4096; ++i)
        cache.store(10 + i, key(i));
    // Key 0 is now the newest write but still the oldest entry, so the next new key evicts it. Key
    // 1 follows, and key 2 keeps its 10 + 2 = 12.
    cache.store(99, key(0));   // replacing a height keeps its place in line
    EXPECT_EQ(cache.count(), 4096);

    cache.store(1, key(4096));
    EXPECT_FALSE(cache.height(key(0)));
    EXPECT_EQ(cache.height(key(1)), 11.0);
    cache.store(1, key(4097));
    EXPECT_FALSE(cache.height(key(1)));
    EXPECT_EQ(cache.height(key(2)), 12.0);
    EXPECT_EQ(cache.count(), 4096);

    // Emptied, it fills from the first slot again.
    cache.removeAll();
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(cache.capacity(), 4096);
    EXPECT_EQ(cache.measuredCount(key(5).messageIdentity), 0);
    // One more than the capacity, so exactly the first of the new keys is evicted.
    for (int i = 0; i < 4097; ++i)
        cache.store(20, key(10'000 + i));
    EXPECT_FALSE(cache.height(key(10'000)));
    EXPECT_TRUE(cache.height(key(10'001)));
}

TEST(NativeTimelineHeightCacheTest, AMessageMeasuredAtTwoWidthsCountsTwiceUntilOneIsEvicted) {
    NativeTimelineHeightCache cache(3);
    const QString id = QStringLiteral("m");
    cache.store(140, keyOf(id, 600));
    cache.store(180, keyOf(id, 400));
    const std::size_t identity = keyOf(id).messageIdentity;
    EXPECT_EQ(cache.measuredCount(identity), 2);
    EXPECT_EQ(rowHeight(cache, keyOf(id, 400)), 180.0);

    // The third entry fills the cache: 600, 400, x. Storing y leaves 400, x, y, and storing z
    // leaves x, y, z, so the message's count falls from 2 to 1 to 0.
    cache.store(60, keyOf(QStringLiteral("x")));
    cache.store(60, keyOf(QStringLiteral("y")));   // evicts the 600-wide height
    EXPECT_EQ(cache.measuredCount(identity), 1);
    cache.store(60, keyOf(QStringLiteral("z")));
    EXPECT_EQ(cache.measuredCount(identity), 0);
    EXPECT_EQ(rowHeight(cache, keyOf(id, 400)), 88.0);
}

TEST(NativeTimelineHeightCacheTest, FingerprintsTellApartEveryInputTheRowShows) {
    const std::size_t base = NativeTimelineHeightCache::renderFingerprint(kMessageHash, 2, false);
    // Equal inputs must give equal fingerprints, or a stored height would never be found again.
    EXPECT_EQ(NativeTimelineHeightCache::renderFingerprint(kMessageHash, 2, false), base);
    EXPECT_NE(NativeTimelineHeightCache::renderFingerprint(kMessageHash + 1, 2, false), base);
    EXPECT_NE(NativeTimelineHeightCache::renderFingerprint(kMessageHash, 3, false), base);
    EXPECT_NE(NativeTimelineHeightCache::renderFingerprint(kMessageHash, 2, true), base);
}

TEST(NativeTimelineHeightCorrectionsTest, TheSameCorrectionsApplyThreeTimesThenStop) {
    NativeTimelineHeightCorrections corrections;
    const NativeTimelineHeightCorrections::Corrections stubborn{{4, 140.0}, {5, 96.0}};
    // Without a limit, heights that never settle would be corrected again on every pass. A refusal
    // doesn't reset the count, so the fifth call is refused too.
    EXPECT_TRUE(corrections.shouldApply(stubborn));
    EXPECT_TRUE(corrections.shouldApply(stubborn));
    EXPECT_TRUE(corrections.shouldApply(stubborn));
    EXPECT_FALSE(corrections.shouldApply(stubborn));
    EXPECT_FALSE(corrections.shouldApply(stubborn));

    // Other corrections, or a settled pass in between, start the count afresh.
    EXPECT_TRUE(corrections.shouldApply({{4, 141.0}, {5, 96.0}}));
    // One height differing, 141 instead of 140, makes it another set, and this call is its first
    // attempt. Going back to the stubborn set starts at one again.
    EXPECT_EQ(corrections.attempts(), 1);
    EXPECT_TRUE(corrections.shouldApply(stubborn));
    EXPECT_TRUE(corrections.shouldApply(stubborn));
    // Nothing is left to apply, so the answer is false, but the remembered set is cleared. Two
    // attempts had been used; without the clearing only one more of the next three would pass.
    EXPECT_FALSE(corrections.shouldApply({}));
    EXPECT_TRUE(corrections.last().isEmpty());
    EXPECT_TRUE(corrections.shouldApply(stubborn));
    EXPECT_TRUE(corrections.shouldApply(stubborn));
    EXPECT_TRUE(corrections.shouldApply(stubborn));
    EXPECT_FALSE(corrections.shouldApply(stubborn));
}

} // namespace
} // namespace orvane
