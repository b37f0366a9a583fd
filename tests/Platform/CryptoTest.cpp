/*
 * Checks SHA-256 in one call and in pieces, random bytes, and both Base64 forms, by fixed values
 * and round trips. A hasher takes update() calls and then one finish(), after which both throw.
 * Decoding gives nullopt, not partial bytes, for text that breaks the alphabet, padding or
 * spare-bit rules.
 */
#include "Platform/Crypto.h"

#include <gtest/gtest.h>

namespace crypto = orvane::crypto;

TEST(Crypto, Sha256MatchesKnownVectors) {
    struct Case {
        QByteArray input;
        const char *hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {QByteArray(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(crypto::sha256Hex(c.input), QString::fromLatin1(c.hex));
        EXPECT_EQ(crypto::sha256(c.input), QByteArray::fromHex(c.hex));

        // The same digest when the data arrives in uneven pieces.
        crypto::Sha256Hasher hasher;
        // Pieces grow as 1, 4, 13, 40, 121 and so on, so they do not line up with SHA-256's
        // 64-byte blocks. mid() shortens the last one: the 56-byte input arrives as 1, 4, 13 and
        // 38 bytes.
        for (qsizetype offset = 0, piece = 1; offset < c.input.size(); offset += piece, piece = piece * 3 + 1)
            hasher.update(c.input.mid(offset, piece));
        EXPECT_EQ(hasher.finish(), QByteArray::fromHex(c.hex));
    }
}

TEST(Crypto, HasherCannotBeUsedAfterFinishing) {
    crypto::Sha256Hasher hasher;
    hasher.update("abc");
    (void)hasher.finish();
    EXPECT_THROW(hasher.update("more"), crypto::CryptoError);
    EXPECT_THROW((void)hasher.finish(), crypto::CryptoError);
}

TEST(Crypto, RandomBytesHaveTheLengthAskedAndDiffer) {
    EXPECT_TRUE(crypto::randomBytes(0).isEmpty());
    const QByteArray first = crypto::randomBytes(32);
    const QByteArray second = crypto::randomBytes(32);
    EXPECT_EQ(first.size(), 32);
    EXPECT_NE(first, second);
    EXPECT_NE(first, QByteArray(32, '\0'));
}

TEST(Crypto, Base64FormsAndStrictDecoding) {
    const QByteArray bytes = QByteArray::fromHex("fbff3e00");
    EXPECT_EQ(crypto::base64(bytes), "+/8+AA==");
    // The URL form writes - and _ for + and / and drops the padding.
    EXPECT_EQ(crypto::base64Url(bytes), "-_8-AA");
    EXPECT_EQ(crypto::base64(""), "");
    EXPECT_EQ(crypto::fromBase64("+/8+AA=="), bytes);
    EXPECT_EQ(crypto::fromBase64(""), QByteArray());
    EXPECT_EQ(crypto::fromBase64Url("-_8-AA"), bytes);
    EXPECT_EQ(crypto::fromBase64Url("-_8-AA=="), bytes);
    EXPECT_EQ(crypto::fromBase64Url("YWJj"), QByteArray("abc"));
    // The last character of a partial group may carry only the bits of its last byte.
    EXPECT_EQ(crypto::fromBase64("QQ=="), QByteArray("A"));
    EXPECT_EQ(crypto::fromBase64("QUI="), QByteArray("AB"));
    EXPECT_EQ(crypto::fromBase64Url("QUUJJA"), QByteArray::fromHex("41450924"));

    // Here padding is required. "QR==" fails on its spare bits: R is 17, or 010001, and its low
    // four bits belong to no byte, so they must be zero.
    for (const char *text : {"+/8+AA", "+/8+AA=", "+/8+AA===", "-_8-AA==", "+/8+ AA==", "+/8+AA==\n", "QQ==QQ==",
                             "+/8=+AA=", "A===", "*AAA", "QR==", "QUJ=", "+/8+AB==", "+/8+A/=="}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(crypto::fromBase64(text), std::nullopt);
    }
    // Padding may be left out but must be complete if present, so "-_8-AA=" fails. "A" and "AAAAA"
    // leave one character over, whose six bits cannot make a byte.
    for (const char *text : {"+/8-AA", "-_8-AA=", "A", "AAAAA", "QQ=", "QQ==QQ", "QUUJJD", "QR", "QUJ", "QR=="}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(crypto::fromBase64Url(text), std::nullopt);
    }
    EXPECT_EQ(crypto::fromBase64(QString::fromUtf16(u"QUJD\u00E9")), std::nullopt);

    // 97 is 3 * 32 + 1, so the encoding ends in a partial group and the round trip covers that
    // case.
    const QByteArray random = crypto::randomBytes(97);
    EXPECT_EQ(crypto::fromBase64(crypto::base64(random)), random);
    EXPECT_EQ(crypto::fromBase64Url(crypto::base64Url(random)), random);
}
