#include "CacheTestSupport.h"

#include "Store/SharedRecordTexts.h"
#include "Store/StoredBatchConverter.h"
#include "Store/StoredMessage.h"

#include <QSet>

using namespace orvane;
using namespace orvane::testing;

namespace {

const QString kAccount = QStringLiteral("users/100");
const QString kA = QStringLiteral("spaces/A");

// Two texts equal in content whose storage is one.
bool shareStorage(const QString &a, const QString &b)
{
    return a == b && a.constData() == b.constData();
}

// A message whose texts are all made afresh, as decoding makes them.
ChatMessage freshMessage(int number, int sender)
{
    ChatMessage message;
    message.id = QStringLiteral("spaces/A/messages/%1").arg(number);
    message.spaceID = QStringLiteral("spaces/%1").arg(QLatin1Char('A'));
    message.senderID = QStringLiteral("users/%1").arg(sender);
    message.senderName = QStringLiteral("Person %1").arg(sender);
    message.senderType = QStringLiteral("%1").arg(QStringLiteral("HUMAN"));
    message.text = QStringLiteral("body %1").arg(number);
    return message;
}

} // namespace

// Repeated space and sender texts end in one storage each; what differs stays apart and every value
// is kept. Past the table's bound, new texts are left as they are, never merged wrongly.
TEST(SharedRecordTextsTest, RepeatedTextsShareOneStorageAndNothingChanges)
{
    QList<ChatMessage> messages;
    for (int i = 0; i < 20; ++i)
        messages.append(freshMessage(i, i % 3));
    const QList<ChatMessage> before = messages;
    SharedRecordTexts::shareWithin(std::span<ChatMessage>(messages.data(), std::size_t(messages.size())));

    EXPECT_EQ(messages, before);
    for (int i = 3; i < 20; ++i) {
        SCOPED_TRACE(i);
        const ChatMessage &first = messages.at(i % 3);
        EXPECT_TRUE(shareStorage(messages.at(i).spaceID, messages.at(0).spaceID));
        EXPECT_TRUE(shareStorage(messages.at(i).senderID, first.senderID));
        EXPECT_TRUE(shareStorage(messages.at(i).senderName, first.senderName));
        EXPECT_TRUE(shareStorage(*messages.at(i).senderType, *messages.at(0).senderType));
        EXPECT_FALSE(shareStorage(messages.at(i).text, first.text));
    }

    // Past the bound, a text is neither held nor merged with another.
    SharedRecordTexts texts;
    QList<ChatMessage> many;
    for (int sender = 0; sender < 400; ++sender) {
        many.append(freshMessage(sender, sender));
        texts.share(many.last());
    }
    ChatMessage early = freshMessage(1, 1);
    ChatMessage late = freshMessage(1, 399);
    const ChatMessage lateBefore = late;
    texts.share(early);
    texts.share(late);
    EXPECT_TRUE(shareStorage(early.senderID, many.at(1).senderID));
    EXPECT_FALSE(shareStorage(late.senderID, many.at(399).senderID));
    EXPECT_EQ(late, lateBefore);
}

// A chunk's finishing step sees each result exactly once, whether it was written into the expected
// list or appended past it, and on every length around the chunk size.
TEST(SharedRecordTextsTest, AConverterFinishesEveryResultOnce)
{
    static std::atomic<int> finished;
    const auto count = [](std::span<QByteArray> results) {
        for (QByteArray &result : results) {
            finished += 1;
            result.append('!');
        }
    };
    for (const int values : {0, 1, 511, 512, 513, 1500}) {
        for (const int expected : {0, values / 2, values, values + 700}) {
            SCOPED_TRACE(QStringLiteral("%1 of %2 expected").arg(values).arg(expected).toStdString());
            finished = 0;
            StoredBatchConverter<QByteArray, QByteArray> converter([](const QByteArray &value) { return value; },
                                                                   expected, count);
            for (int i = 0; i < values; ++i)
                converter.add(QByteArray::number(i));
            const QList<QByteArray> results = converter.take();
            EXPECT_EQ(finished.load(), values);
            ASSERT_EQ(results.size(), values);
            for (int i = 0; i < values; ++i)
                ASSERT_EQ(results.at(i), QByteArray::number(i) + '!');
        }
    }
}

class SharedRecordTextsReadTest : public OpenCacheTest {
protected:
    SharedRecordTextsReadTest() : OpenCacheTest('s') {}
};

// A conversation read from the file, whole or its newest screen, holds its space and senders once
// per chunk of the read, not once per message.
TEST_F(SharedRecordTextsReadTest, MessagesReadBackShareTheirSpaceAndSenders)
{
    const qint64 generation = confirm(*cache, kA);
    QList<ChatMessage> stored;
    for (int i = 0; i < 1200; ++i)
        stored.append(message(QStringLiteral("spaces/A/messages/%1").arg(i), kA, 100'000 - i));
    cache->storeMessages(stored, {{kA, generation}}, now);

    const auto expectShared = [](const QList<ChatMessage> &messages, qsizetype within) {
        ASSERT_GT(messages.size(), within);
        qsizetype distinctSpaces = 1;
        qsizetype unsharedSenders = 0;
        for (qsizetype i = 1; i < messages.size(); ++i) {
            distinctSpaces += !shareStorage(messages.at(i).spaceID, messages.at(i - 1).spaceID);
            if (i < within)
                unsharedSenders += !shareStorage(messages.at(i).senderID, messages.at(0).senderID) ||
                                   !shareStorage(messages.at(i).senderName, messages.at(0).senderName);
        }
        EXPECT_EQ(unsharedSenders, 0);
        EXPECT_LE(distinctSpaces, messages.size() / within + 1);
    };
    const QList<ChatMessage> whole = cache->messages(kA, std::nullopt, now);
    EXPECT_EQ(whole, stored);
    expectShared(whole, StoredConversionChunks::chunkValues);

    cache = open(key);
    const CachedConversationSnapshot newest = cache->snapshot({kAccount, kA, std::nullopt}, std::nullopt, now, 50);
    expectShared(newest.messages, 50);
}

// The conversation list read back holds each repeated subtitle and avatar person once per chunk,
// and every record as it was saved.
TEST_F(SharedRecordTextsReadTest, ConversationsReadBackShareSubtitlesAndAvatarPeople)
{
    QList<Conversation> saved;
    for (int i = 0; i < 1200; ++i) {
        const QList<ChatMember> avatars{{QStringLiteral("users/%1").arg(i % 2), QStringLiteral("Person %1").arg(i % 2),
                                         std::nullopt, std::nullopt, std::nullopt}};
        saved.append(Conversation(QStringLiteral("spaces/%1").arg(i), QStringLiteral("Room %1").arg(i),
                                  Conversation::Kind::space, QStringLiteral("Team rooms"),
                                  now.addingSeconds(-i), false, false, 3, std::nullopt, avatars));
    }
    cache->saveConversations(saved);
    const QList<Conversation> read = cache->conversations();
    ASSERT_EQ(read, saved);

    const qsizetype chunks = read.size() / StoredConversionChunks::chunkValues + 1;
    QSet<const QChar *> subtitles;
    QSet<const QChar *> avatarNames;
    for (const Conversation &conversation : read) {
        subtitles.insert(conversation.subtitle.constData());
        avatarNames.insert(conversation.avatarMembers->constFirst().name.constData());
    }
    EXPECT_LE(subtitles.size(), chunks);
    EXPECT_LE(avatarNames.size(), 2 * chunks);
}
