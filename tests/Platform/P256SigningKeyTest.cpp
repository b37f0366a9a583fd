/*
 * Checks P-256 signing keys from three sides: rebuilding from a raw scalar, random generation, and
 * signing. A published key pair fixes the scalar-to-point calculation. Generated keys and
 * signatures are then cross-checked by helper functions that work from the exported bytes alone,
 * so the key class is not merely compared with itself.
 */
#include "Platform/Crypto.h"
#include "Platform/P256SigningKey.h"

#include "support/P256Verifier.h"

#include <gtest/gtest.h>

namespace crypto = orvane::crypto;
using crypto::P256SigningKey;

namespace {

// The last byte is 0x51; the range test swaps it for 0x50 or 0x52 to get the direct neighbours
// below and above.
const QByteArray kOrder = QByteArray::fromHex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");

} // namespace

TEST(P256SigningKey, RebuildsTheKnownPublicKeyOfAScalar) {
    // The P-256 key pair of RFC 6979, appendix A.2.5.
    const auto key = P256SigningKey::fromRawRepresentation(
        QByteArray::fromHex("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721"));
    // An uncompressed point: the byte 04, then 32 bytes of X and 32 of Y, 65 in all.
    EXPECT_EQ(key.x963PublicKey(),
              QByteArray::fromHex("04"
                                  "60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"
                                  "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299"));
    EXPECT_EQ(key.rawRepresentation().toHex().toUpper(),
              QByteArray("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721"));
}

TEST(P256SigningKey, RefusesScalarsOutsideOneToTheOrder) {
    QByteArray belowOrder = kOrder;
    belowOrder[31] = char(0x50);
    // One below the order is the largest valid scalar, which shows that the refusals below do not
    // start too early.
    EXPECT_NO_THROW((void)P256SigningKey::fromRawRepresentation(belowOrder));

    QByteArray aboveOrder = kOrder;
    aboveOrder[31] = char(0x52);
    // Covers wrong lengths (31, 33 and 0 bytes) as well as wrong values at the right length: zero,
    // the order itself, one above it and the largest 32-byte number.
    for (const QByteArray &scalar : {QByteArray(31, '\x01'), QByteArray(33, '\x01'), QByteArray(32, '\0'), kOrder,
                                     aboveOrder, QByteArray(32, '\xFF'), QByteArray()})
        EXPECT_THROW((void)P256SigningKey::fromRawRepresentation(scalar), crypto::CryptoError) << scalar.toHex().constData();
}

TEST(P256SigningKey, NewKeysAreRandomAndTakeTheSmallerY) {
    QSet<QByteArray> scalars;
    // A random key has the smaller Y about half the time, so 64 in a row would hardly pass by
    // chance if generate() did not see to it.
    for (int i = 0; i < 64; ++i) {
        const P256SigningKey key = P256SigningKey::generate();
        scalars.insert(key.rawRepresentation());
        EXPECT_EQ(key.rawRepresentation().size(), 32);
        EXPECT_TRUE(orvane::hasSmallerY(key.x963PublicKey()));
        EXPECT_EQ(orvane::p256PublicKeyOf(key.rawRepresentation()), key.x963PublicKey());
    }
    // A set drops duplicates, so 64 entries mean that no scalar came up twice.
    EXPECT_EQ(scalars.size(), 64);
}

TEST(P256SigningKey, SignaturesAreRawRandomisedAndVerifyWithOpenSsl) {
    const P256SigningKey key = P256SigningKey::generate();
    const QByteArray message = "orvane-events-v1\nabc";
    const QByteArray first = key.signature(message);
    const QByteArray second = key.signature(message);
    // Raw form is two 32-byte numbers side by side; a DER signature would carry extra framing
    // bytes.
    EXPECT_EQ(first.size(), 64);
    EXPECT_NE(first, second);
    EXPECT_TRUE(orvane::verifyP256Signature(key.x963PublicKey(), message, first));
    EXPECT_TRUE(orvane::verifyP256Signature(key.x963PublicKey(), message, second));
    // A changed message and a foreign key must both fail, or the two successes above would prove
    // nothing about the verifier.
    EXPECT_FALSE(orvane::verifyP256Signature(key.x963PublicKey(), message + "!", first));
    EXPECT_FALSE(orvane::verifyP256Signature(P256SigningKey::generate().x963PublicKey(), message, first));
}
