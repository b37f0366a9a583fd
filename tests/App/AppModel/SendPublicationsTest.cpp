/*
 * Exercises how a message that is still being posted appears beside what the server already
 * returns. startPosting holds the post behind a gate, so a test can merge a fetched page, drop the
 * conversation's content or look into a thread while the send is in flight. Opening the gate lets
 * the post answer, and the wait for inFlightSends to empty marks the point where the final state
 * may be checked. The last test drives the pending list directly and posts nothing.
 */
#include "SendingTestSupport.h"

using namespace orvane;
using namespace orvane::modeltest;

namespace {

class SendPublications : public SendingTest {
protected:
    // Starts a send of `text` and waits until its post is outstanding.
    QUuid startPosting(const QString &text) {
        // The gate has to be in place before startSending, or the post could finish before a test
        // sees the state in between.
        chat->sendGate = Gate();
        model->setDraftText(text);
        const qsizetype posted = chat->sentIntents.size();
        model->startSending();
        EXPECT_TRUE(waitUntil([&] { return chat->sentIntents.size() == posted + 1; }));
        return chat->sentIntents.last().id();
    }

    // The server's copy of the last post, as a page fetched meanwhile carries it.
    ChatMessage serverCopy(double editedAfter) {
        // The number of posts so far forms the ID, so after one post this is spaces/A/messages/1,
        // the key the confirmation test looks up.
        ChatMessage copy = message(QStringLiteral("spaces/A/messages/%1").arg(chat->sentIntents.size()));
        copy.senderID = QStringLiteral("users/1");
        copy.isOwn = true;
        copy.text = QStringLiteral("edited elsewhere");
        copy.createdAt = chat->sentIntents.last().createdAt();
        copy.updatedAt = Timestamp{copy.createdAt.secondsSince2001 + editedAfter};
        return copy;
    }
};

TEST_F(SendPublications, APageFetchedDuringThePostShowsTheMessageOnceAndTheNewestCopyTakesTheRowsPlace) {
    const QUuid id = startPosting(QStringLiteral("hello"));
    const ChatMessage early = serverCopy(5);
    model->setMessages(model->mergeLocalSends({early}, model->messages(), QStringLiteral("spaces/A"), std::nullopt));
    ASSERT_EQ(model->messages().size(), 1);
    EXPECT_EQ(model->messages().first().id, idText(id)) << "the server's copy waits for the post's own answer";

    chat->sendGate->open();
    ASSERT_TRUE(waitUntil([&] { return model->inFlightSends().isEmpty(); }));
    ASSERT_EQ(model->messages().size(), 1);
    EXPECT_EQ(model->messages().first().text, QStringLiteral("edited elsewhere")) << "the later copy wins";
    // The row keeps the render ID of the local send although its message now comes from the
    // server, so its identity survives the swap.
    EXPECT_EQ(model->timeline().rows().first().renderID, idText(id));
}

TEST_F(SendPublications, AfterTheConversationsContentIsDroppedTheConfirmationOnlyRecordsTheRenderID) {
    const QUuid id = startPosting(QStringLiteral("hello"));
    model->invalidateSendPublications(QStringLiteral("spaces/A"));
    model->setMessages({});
    // Once publications are invalidated, the merge must not bring the outstanding send back, even
    // into an empty list.
    EXPECT_TRUE(model->mergeLocalSends({}, {}, QStringLiteral("spaces/A"), std::nullopt).isEmpty());
    chat->sendGate->open();
    ASSERT_TRUE(waitUntil([&] { return model->inFlightSends().isEmpty(); }));
    EXPECT_TRUE(model->messages().isEmpty());
    EXPECT_EQ(model->messageRenderIDs().value(QStringLiteral("spaces/A/messages/1")), idText(id));
}

TEST_F(SendPublications, AThreadReplyShowsInItsThreadAndCountsInTheTimelineOnly) {
    ChatMessage root = message(QStringLiteral("spaces/A/messages/root"));
    root.threadID = QStringLiteral("spaces/A/threads/t");
    model->setMessages({root});
    // The thread is opened before the send, which is what makes the draft go out as a reply to it.
    model->setThread(root);
    const QUuid id = startPosting(QStringLiteral("a reply"));
    EXPECT_EQ(model->threadMessages().last().id, idText(id));
    ASSERT_EQ(model->timeline().rows().size(), 1);
    EXPECT_EQ(model->timeline().rows().first().replyCount, 1);
    const QList<ChatMessage> otherThread =
        model->mergeLocalSends({}, {}, QStringLiteral("spaces/A"), QStringLiteral("spaces/A/threads/other"));
    EXPECT_FALSE(AppModel::indexOfMessage(id, otherThread));
    chat->sendGate->open();
    ASSERT_TRUE(waitUntil([&] { return model->inFlightSends().isEmpty(); }));
}

TEST_F(SendPublications, PendingSendsStayInCreationOrderAndLeaveWhenConfirmed) {
    SendIntent first = intentFor(QStringLiteral("first"));
    SendIntent sameTime = intentFor(QStringLiteral("same time"));
    // Added last but given its own creation time, so its place at the front shows that the list is
    // sorted rather than appended to.
    const SendIntent earlier(QUuid::createUuid(), target(), QStringLiteral("earlier"), std::nullopt, std::nullopt,
                             Timestamp{600'000'000}, std::nullopt, SendIntent::State::failed);
    model->upsertPendingOperation(first);
    model->upsertPendingOperation(sameTime);
    model->upsertPendingOperation(earlier);
    first.state = SendIntent::State::failed;
    // Updating an entry must not duplicate it, and it ends up behind sameTime: three entries
    // remain, read as earlier, same time, first.
    model->upsertPendingOperation(first);
    QStringList texts;
    for (const SendIntent &intent : model->pendingOperations())
        texts.append(intent.text());
    EXPECT_EQ(texts, (QStringList{"earlier", "same time", "first"}));
    sameTime.state = SendIntent::State::confirmed;
    // A confirmed state removes the entry instead of updating it, so three become two.
    model->upsertPendingOperation(sameTime);
    EXPECT_EQ(model->pendingOperations().size(), 2);
}

} // namespace
