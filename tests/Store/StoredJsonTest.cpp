/*
 * Checks that StoredJson reads back what canonicalJson writes, and agrees with JsonReader on the
 * same bytes. The first test covers single strings, the second covers input that must throw
 * JsonError, and the last sends whole messages through StoredMessage. The texts with slashes and
 * backslashes are shared by the first and last tests.
 */
#include "Platform/Json.h"
#include "Store/StoredJson.h"
#include "Store/StoredMessage.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Texts whose slashes sit next to other escapes: each must read back exactly as written.
const QStringList kTrickyTexts{
    QStringLiteral("spaces/A/messages/1"),
    QStringLiteral("https://example.com/a?b=c/d"),
    QStringLiteral("\\/"),
    QStringLiteral("\\\\/"),
    QStringLiteral("/\\"),
    QStringLiteral("\\"),
    QStringLiteral("say \"/\" twice//"),
    QStringLiteral("line\nbreak/\ttab"),
    QString(QChar(0x2028)) + QStringLiteral("/") + QChar(0x1) + QStringLiteral("/é/👍"),
    QString(),
};

TEST(StoredJsonTest, EveryStringReadsBackAsTheCanonicalWriterWroteIt)
{
    for (const QString &text : kTrickyTexts) {
        // Each text serves as a key, a plain value, an array element and a nested value, so an
        // escape handled in only one of these places still shows up.
        const QJsonObject object{{text, text}, {QStringLiteral("list"), QJsonArray{text, text}},
                                 {QStringLiteral("inner"), QJsonObject{{QStringLiteral("k/"), text}}}};
        const QByteArray value = canonicalJson(object);
        EXPECT_EQ(StoredJson::parse(value).object(), object) << value.toStdString();
        EXPECT_EQ(StoredJson::parse(value).object(), JsonReader::parse(value).object()) << value.toStdString();
    }
    // Slashes left plain by another writer, beside escaped backslashes.
    const QByteArray mixed = R"({"a":"\\/","b":"\\\/","c":"/\/","d\\/":"\\"})";
    EXPECT_EQ(StoredJson::parse(mixed).object(), JsonReader::parse(mixed).object());
    // The bytes of "a" are two backslashes and a slash: an escaped backslash, then a plain slash.
    // Pairing the second backslash with the slash would lose a character.
    EXPECT_EQ(StoredJson::parse(mixed).object().value(QStringLiteral("a")).toString(), QStringLiteral("\\/"));
}

TEST(StoredJsonTest, WhatIsNotOneJsonObjectIsRefused)
{
    // In order: nothing, an array, a string cut off after an escape, and two complete objects with
    // stray bytes behind them.
    for (const char *value : {"", "[1]", "{\"a\":\"\\/", "{\"a\":1}\\/", "{\"a\":\"x\"}\\"}) {
        EXPECT_THROW((void)StoredJson::parse(value), JsonError) << value;
    }
}

TEST(StoredJsonTest, AMessageReadsBackAsItWasStored)
{
    for (const QString &text : kTrickyTexts) {
        ChatMessage message;
        message.id = QStringLiteral("spaces/A/messages/") + text;
        message.spaceID = QStringLiteral("spaces/A");
        message.senderID = QStringLiteral("users/1");
        message.senderName = text;
        message.text = text;
        message.threadID = QStringLiteral("spaces/A/threads/t");
        message.senderPhotoURL = QUrl(QStringLiteral("https://lh3.example.com/a/b"));
        // A quarter second is exact in binary, so the equality below needs no tolerance.
        message.createdAt = Timestamp(800'000'000.25);
        message.attachments.append(MessageAttachment{QStringLiteral("att/1"), text, QStringLiteral("application/pdf"),
                                                     std::nullopt, std::nullopt, std::nullopt});
        EXPECT_EQ(StoredMessage::decode(StoredMessage::encode(message)), message) << text.toStdString();
    }
}

} // namespace
