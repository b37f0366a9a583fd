/*
 * Checks that decoding a list of stored messages in one call gives the same messages in the same
 * order, and that one bad value makes the whole call throw. Both tests build numbered messages,
 * encode them one by one and hand the bytes to the batch decoder.
 */
#include "CacheTestSupport.h"

#include "Store/StoredMessage.h"
#include "Store/StoredMessageBatchDecoder.h"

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

// Lists of every length around the chunk size decode as one value at a time would, in order.
TEST(StoredMessageBatchDecoderTest, DecodesInTheOrderGivenWhateverTheLength)
{
    // 511, 512 and 513 lie just below, on and just above 512, while 1500 is 512 + 512 + 476,
    // ending in a short remainder.
    for (const int count : {0, 1, 511, 512, 513, 1500}) {
        SCOPED_TRACE(count);
        const QList<ChatMessage> messages = numberedMessages(count);
        EXPECT_EQ(StoredMessageBatchDecoder::decode(encoded(messages)), messages);
    }
}

TEST(StoredMessageBatchDecoderTest, AValueThatDoesNotDecodeFailsTheWholeList)
{
    // Counted in runs of 512, these positions fall in the first, second and third run, the last
    // being the final element.
    for (const int broken : {3, 700, 1499}) {
        SCOPED_TRACE(broken);
        QList<QByteArray> values = encoded(numberedMessages(1500));
        values[broken] = QByteArrayLiteral("{\"id\":");
        EXPECT_THROW((void)StoredMessageBatchDecoder::decode(values), JsonError);
    }
}

} // namespace
