/*
 * Checks that a digest can be made from exactly 32 bytes and that it spells them as two lower-case
 * hex digits each, first byte first.
 */
#include "Chat/SHA256Digest.h"

#include "Platform/Crypto.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(SHA256Digest, HexPairsAreLowerCaseZeroPaddedInByteOrder) {
    QByteArray bytes;
    for (int i = 0; i < 32; ++i)
        bytes.append(char(i * 8 + (i % 2 ? 0x0f : 0)));
    // Index 31 would give 248 + 15 = 263, which wraps to 0x07 in one byte; this puts the highest
    // value last instead.
    bytes[31] = char(0xff);
    const std::optional<SHA256Digest> digest = SHA256Digest::fromBytes(bytes);
    ASSERT_TRUE(digest.has_value());
    const QStringList pairs = digest->hexPairs();
    ASSERT_EQ(pairs.size(), 32);
    EXPECT_EQ(pairs.first(), QStringLiteral("00"));
    EXPECT_EQ(pairs.at(1), QStringLiteral("17"));
    EXPECT_EQ(pairs.at(20), QStringLiteral("a0"));
    EXPECT_EQ(pairs.last(), QStringLiteral("ff"));
    EXPECT_EQ(pairs.join(QString()), QString::fromLatin1(bytes.toHex()));
}

TEST(SHA256Digest, JoinedPairsGiveTheKnownDigestOfAbc) {
    const std::optional<SHA256Digest> digest = SHA256Digest::fromBytes(crypto::sha256("abc"));
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(digest->hexPairs().join(QString()),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

// The lengths next to 32 and the empty array give an empty optional, so callers must test it
// before use.
TEST(SHA256Digest, OnlyThirtyTwoBytesMakeADigest) {
    EXPECT_FALSE(SHA256Digest::fromBytes(QByteArray(31, 'a')).has_value());
    EXPECT_FALSE(SHA256Digest::fromBytes(QByteArray(33, 'a')).has_value());
    EXPECT_FALSE(SHA256Digest::fromBytes({}).has_value());
}

} // namespace
} // namespace orvane
