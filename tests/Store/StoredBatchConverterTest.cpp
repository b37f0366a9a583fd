#include "CacheTestSupport.h"

#include "Store/StoredBatchConverter.h"
#include "Store/StoredMessage.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

QList<ChatMessage> numberedMessages(int count)
{
    QList<ChatMessage> messages;
    for (int i = 0; i < count; ++i) {
        messages.append(makeMessage(QStringLiteral("spaces/A/messages/%1").arg(i), QStringLiteral("spaces/A"),
                                    Timestamp::fromSecondsSince1970(1'700'000'000 + i),
                                    QStringLiteral("text %1 with a / and \\\"quotes\\\"").arg(i)));
    }
    return messages;
}

QList<QByteArray> encoded(const QList<ChatMessage> &messages)
{
    QList<QByteArray> values;
    for (const ChatMessage &message : messages) {
        values.append(StoredMessage::encode(message));
    }
    return values;
}

QString failureOf(const QList<QByteArray> &values)
{
    try {
        (void)StoredBatchConverter<QByteArray, ChatMessage>::convert(values, &StoredMessage::decode);
    } catch (const JsonError &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// Lists of every length around the chunk size convert, both ways, as one value at a time would,
// in order.
TEST(StoredBatchConverterTest, ConvertsInTheOrderGivenWhateverTheLength)
{
    for (const int count : {0, 1, 511, 512, 513, 1024, 1500}) {
        SCOPED_TRACE(count);
        const QList<ChatMessage> messages = numberedMessages(count);
        const QList<QByteArray> values = encoded(messages);
        EXPECT_EQ((StoredBatchConverter<ChatMessage, QByteArray>::convert(messages, &StoredMessage::encode)), values);
        EXPECT_EQ((StoredBatchConverter<QByteArray, ChatMessage>::convert(values, &StoredMessage::decode)), messages);
    }
}

// However far the expected count is from the values that come, the results are all of them, in
// order.
TEST(StoredBatchConverterTest, AnExpectedCountNeverChangesTheResults)
{
    for (const int count : {0, 1, 600, 1500}) {
        const QList<ChatMessage> messages = numberedMessages(count);
        const QList<QByteArray> values = encoded(messages);
        for (const int expected : {0, count / 2, count, count + 700}) {
            SCOPED_TRACE(QStringLiteral("%1 of %2 expected").arg(count).arg(expected).toStdString());
            StoredBatchConverter<QByteArray, ChatMessage> decoder(&StoredMessage::decode, expected);
            for (const QByteArray &value : values) {
                decoder.add(value);
            }
            EXPECT_EQ(decoder.take(), messages);
        }
    }
}

// Values handed over as bytes read in place, packed a chunk at a time into one buffer, give what
// the same values handed over whole give: every length around the chunk size, empty and long
// values, expected count or not, and the earliest failure.
TEST(StoredBatchConverterTest, BytesReadInPlaceConvertAsWholeValuesDo)
{
    const auto decodedInPlace = [](QList<QByteArray> values, qsizetype expected) {
        StoredBatchConverter<QByteArray, ChatMessage> decoder(&StoredMessage::decode, expected);
        for (QByteArray &value : values) {
            decoder.add(QByteArrayView(value));
            // The reader's bytes are gone once handed over.
            value.fill('#');
        }
        return decoder.take();
    };
    for (const int count : {0, 1, 511, 512, 513, 1500}) {
        QList<ChatMessage> messages = numberedMessages(count);
        for (qsizetype i = 0; i < messages.size(); i += 97) {
            messages[i].text = i % 2 ? QString() : QStringLiteral("long, ünïcödé 👋 ").repeated(400);
        }
        const QList<QByteArray> values = encoded(messages);
        for (const qsizetype expected : {qsizetype(0), qsizetype(count)}) {
            SCOPED_TRACE(QStringLiteral("%1 values, %2 expected").arg(count).arg(expected).toStdString());
            EXPECT_EQ(decodedInPlace(values, expected), messages);
        }
    }

    QList<QByteArray> broken = encoded(numberedMessages(1500));
    broken[700] = QByteArrayLiteral("{\"id\":");
    broken.last() = QByteArrayLiteral("[]");
    const QString earliest = failureOf({broken.at(700)});
    try {
        (void)decodedInPlace(broken, 0);
        ADD_FAILURE() << "a broken value decoded";
    } catch (const JsonError &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), earliest);
    }
}

// Whether the broken value's chunk was decoded on the pool or last on the reading thread, the
// whole list fails, with the error of the earliest broken value.
TEST(StoredBatchConverterTest, AValueThatDoesNotDecodeFailsTheWholeListWithTheEarliestError)
{
    const QByteArray truncated = QByteArrayLiteral("{\"id\":");
    const QByteArray notAnObject = QByteArrayLiteral("[]");
    const QString truncatedError = failureOf({truncated});
    const QString notAnObjectError = failureOf({notAnObject});
    ASSERT_FALSE(truncatedError.isEmpty());
    ASSERT_FALSE(notAnObjectError.isEmpty());
    ASSERT_NE(truncatedError, notAnObjectError);
    for (const int broken : {3, 700, 1499}) {
        SCOPED_TRACE(broken);
        QList<QByteArray> values = encoded(numberedMessages(1500));
        values[broken] = truncated;
        if (broken + 1 < values.size()) {
            values.last() = notAnObject;
        }
        EXPECT_EQ(failureOf(values), truncatedError);
    }
}

} // namespace
