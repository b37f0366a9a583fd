/*
 * Checks that an outgoing message and the server's copies of it share one row in the open list and
 * timeline. startPosting holds the post behind a gate, and the test acts while it is outstanding:
 * it merges a fetched page, drops the content or compares lists. Opening the gate and waiting for
 * inFlightSends to empty then gives the final state. The fake service names the nth post
 * spaces/A/messages/n, which lets a test know the server's id before the answer arrives. The last
 * two tests compare the in-place updates with a full merge and build, and check that the rows stay
 * at the same address.
 */
#include "SendingTestSupport.h"

using namespace orvane;
using namespace orvane::modeltest;

namespace {

class SendPublications : public SendingTest {
protected:
    // Starts a send of `text` and waits until its post is outstanding.
    QUuid startPosting(const QString &text) {
        // Each call needs a new gate, because tests that send in a loop have opened the previous
        // one.
        chat->sendGate = Gate();
        model->setDraftText(text);
        // Posts add up over a test, so the wait is relative: after two earlier posts it ends at
        // the third.
        const qsizetype posted = chat->sentIntents.size();
        model->startSending();
        // A fatal assertion can't be used in a function that returns a value, so a timeout is
        // recorded here and the function goes on.
        EXPECT_TRUE(waitUntil([&] { return chat->sentIntents.size() == posted + 1; }));
        return chat->sentIntents.last().id();
    }

    // The server's copy of the last post, as a page fetched meanwhile carries it.
    ChatMessage serverCopy(double editedAfter) {
        // While the latest post is outstanding, the number of posts is also the number in the id
        // its answer will carry.
        ChatMessage copy = message(QStringLiteral("spaces/A/messages/%1").arg(chat->sentIntents.size()));
        copy.senderID = QStringLiteral("users/1");
        copy.isOwn = true;
        copy.text = QStringLiteral("edited elsewhere");
        copy.createdAt = chat->sentIntents.last().createdAt();
        // An offset of 5 makes this copy five seconds newer than the message's creation, which is
        // what lets it win over the post's own answer.
        copy.updatedAt = Timestamp{copy.createdAt.secondsSince2001 + editedAfter};
        return copy;
    }
};

TEST_F(SendPublications, APageFetchedDuringThePostShowsTheMessageOnceAndTheNewestCopyTakesTheRowsPlace) {
    const QUuid id = startPosting(QStringLiteral("hello"));
    const ChatMessage early = serverCopy(5);
    // The page holds the message under its server id while the list still holds it under the
    // send's id. Merging must not show both.
    model->setMessages(model->mergeLocalSends({early}, model->messages(), QStringLiteral("spaces/A"), std::nullopt));
    ASSERT_EQ(model->messages().size(), 1);
    EXPECT_EQ(model->messages().first().id, idText(id)) << "the server's copy waits for the post's own answer";

    chat->sendGate->open();
    ASSERT_TRUE(waitUntil([&] { return model->inFlightSends().isEmpty(); }));
    ASSERT_EQ(model->messages().size(), 1);
    EXPECT_EQ(model->messages().first().text, QStringLiteral("edited elsewhere")) << "the later copy wins";
    // The message now has the server's id and text, but the render id is still the send's, so the
    // view sees the same row.
    EXPECT_EQ(model->timeline().rows().first().renderID, idText(id));
}

TEST_F(SendPublications, AfterTheConversationsContentIsDroppedTheConfirmationOnlyRecordsTheRenderID) {
    const QUuid id = startPosting(QStringLiteral("hello"));
    // This has to happen while the post is outstanding. Afterwards a merge from empty lists no
    // longer brings the sending row back, and the confirmation has no row to replace.
    model->invalidateSendPublications(QStringLiteral("spaces/A"));
    model->setMessages({});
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
    model->setThread(root);
    const QUuid id = startPosting(QStringLiteral("a reply"));
    EXPECT_EQ(model->threadMessages().last().id, idText(id));
    ASSERT_EQ(model->timeline().rows().size(), 1);
    // The reply adds no row of its own to the timeline; it raises the root's count from 0 to 1.
    EXPECT_EQ(model->timeline().rows().first().replyCount, 1);
    // A merge for another thread of the same space must leave the reply out, although its send is
    // still in flight.
    const QList<ChatMessage> otherThread =
        model->mergeLocalSends({}, {}, QStringLiteral("spaces/A"), QStringLiteral("spaces/A/threads/other"));
    EXPECT_FALSE(AppModel::indexOfMessage(id, otherThread));
    chat->sendGate->open();
    ASSERT_TRUE(waitUntil([&] { return model->inFlightSends().isEmpty(); }));
}

TEST_F(SendPublications, PendingSendsStayInCreationOrderAndLeaveWhenConfirmed) {
    SendIntent first = intentFor(QStringLiteral("first"));
    SendIntent sameTime = intentFor(QStringLiteral("same time"));
    const SendIntent earlier(QUuid::createUuid(), target(), QStringLiteral("earlier"), std::nullopt, std::nullopt,
                             Timestamp{600'000'000}, std::nullopt, SendIntent::State::failed);
    model->upsertPendingOperation(first);
    model->upsertPendingOperation(sameTime);
    model->upsertPendingOperation(earlier);
    first.state = SendIntent::State::failed;
    // Updating an intent puts it behind others created at the same time, so "first" ends after
    // "same time". "earlier" was added last but moves to the front by its timestamp.
    model->upsertPendingOperation(first);
    QStringList texts;
    for (const SendIntent &intent : model->pendingOperations())
        texts.append(intent.text());
    EXPECT_EQ(texts, (QStringList{"earlier", "same time", "first"}));
    sameTime.state = SendIntent::State::confirmed;
    model->upsertPendingOperation(sameTime);
    // Confirming one of the three removes it from the list and leaves two.
    EXPECT_EQ(model->pendingOperations().size(), 2);
}

// The open list and its timeline change in place for the usual send; every start must end as
// merging the whole list and building the timeline anew would have left it.
TEST_F(SendPublications, ASendInTheOpenConversationLeavesItsListAndTimelineAsAFullMergeAndBuildWould) {
    const auto at = [](const QString &id, double createdAt) {
        ChatMessage listed = message(id);
        listed.createdAt = Timestamp{createdAt};
        return listed;
    };
    const double now = clock.wallNow().secondsSince2001;
    struct Case {
        const char *name;
        QList<ChatMessage> open;
    };
    const QList<Case> cases{
        {"nothing listed", {}},
        {"older messages", {at("spaces/A/messages/old-1", now - 20), at("spaces/A/messages/old-2", now - 10)}},
        {"a message written after the send",
         {at("spaces/A/messages/old", now - 10), at("spaces/A/messages/z", now + 60)}},
        {"a list out of order", {at("spaces/A/messages/later", now - 5), at("spaces/A/messages/earlier", now - 50)}},
        {"the server's id already listed", {at("spaces/A/messages/old", now - 10), at("spaces/A/messages/%1", now)}},
    };
    for (const Case &c : cases) {
        QList<ChatMessage> open = c.open;
        // Only the last case has a placeholder in its id. It is filled with the number the coming
        // post will get: four posts made so far give spaces/A/messages/5.
        for (ChatMessage &listed : open)
            listed.id = listed.id.arg(chat->sentIntents.size() + 1);
        model->setMessages(open);
        const QUuid id = startPosting(QStringLiteral("hello"));
        const ChatMessage optimistic = model->messages().at(*AppModel::indexOfMessage(id, model->messages()));
        // The expected list is a plain append when the send's id is not listed and the last
        // message sorts before it. For the list out of order the last message is 50 seconds old,
        // so the send is appended and the existing disorder stays. A last message 60 seconds ahead
        // needs the full merge instead.
        const bool appends = std::none_of(open.cbegin(), open.cend(),
                                          [&optimistic](const ChatMessage &m) { return m.id == optimistic.id; }) &&
                             (open.isEmpty() || AppModel::messageOrder(open.constLast(), optimistic));
        QList<ChatMessage> published = open;
        if (appends)
            published.append(optimistic);
        else
            published = AppModel::mergeMessages(open, {optimistic});
        EXPECT_EQ(model->messages(), published) << c.name;
        EXPECT_EQ(model->timeline().rows(), TimelineSnapshot(published, model->messageRenderIDs()).rows()) << c.name;

        chat->sendGate->open();
        ASSERT_TRUE(waitUntil([&] { return model->inFlightSends().isEmpty(); })) << c.name;
        const QString confirmedID = QStringLiteral("spaces/A/messages/%1").arg(chat->sentIntents.size());
        const auto confirmed = std::find_if(model->messages().cbegin(), model->messages().cend(),
                                            [&confirmedID](const ChatMessage &m) { return m.id == confirmedID; });
        // Fatal, because the iterator is dereferenced below.
        ASSERT_NE(confirmed, model->messages().cend()) << c.name;
        QList<ChatMessage> withoutOptimistic = published;
        // The reference result after confirmation is the list without the sending row, with the
        // server's message merged in.
        withoutOptimistic.removeIf([&optimistic](const ChatMessage &m) { return m.id == optimistic.id; });
        EXPECT_EQ(model->messages(), AppModel::mergeMessages(withoutOptimistic, {*confirmed})) << c.name;
        const TimelineSnapshot built(model->messages(), model->messageRenderIDs());
        EXPECT_EQ(model->timeline().rows(), built.rows()) << c.name;
        EXPECT_EQ(model->timeline().rowIndices(), built.rowIndices()) << c.name;
        EXPECT_EQ(model->timeline().rows().at(*built.index(confirmedID)).renderID, idText(id)) << c.name;
    }
}

// A long open conversation must not move its rows to new memory when a send lands in it: that
// move is the longest stretch of a drain with a conversation open.
TEST_F(SendPublications, ASendInTheOpenConversationMovesNoRowOfItsListOrTimeline) {
    const double now = clock.wallNow().secondsSince2001;
    const auto builtAtItsSize = [now] {
        QList<ChatMessage> history;
        // Reserving exactly the number of messages appended leaves no spare capacity, so a later
        // append would move the rows unless the model had made room beforehand.
        history.reserve(200);
        for (int i = 0; i < 200; ++i) {
            ChatMessage listed = message(QStringLiteral("spaces/A/messages/old-%1").arg(i));
            // Times run from 1000 to 801 seconds ago, all before the send, so its row belongs at
            // the end.
            listed.createdAt = Timestamp{now - 1000 + i};
            history.append(listed);
        }
        return history;
    };
    const QList<ChatMessage> held = builtAtItsSize();
    ASSERT_EQ(held.capacity(), held.size());
    struct Case {
        const char *name;
        std::function<void()> open;
    };
    const QList<Case> cases{
        {"a list handed over at exactly its size", [&] { model->setMessages(builtAtItsSize()); }},
        {"a page merged into the list", [&] { model->setMessages(AppModel::mergeMessages({}, held)); }},
    };
    for (const Case &c : cases) {
        c.open();
        // The addresses are taken after opening and before sending, and are only compared. The
        // const accessors matter, since a non-const one could detach a shared list and move it by
        // itself.
        const ChatMessage *listed = model->messages().constData();
        const TimelineSnapshot::Row *rows = &model->timeline().rows().constFirst();
        const QUuid id = startPosting(QStringLiteral("hello"));
        ASSERT_EQ(model->messages().size(), held.size() + 1) << c.name;
        EXPECT_EQ(model->messages().constLast().id, idText(id)) << c.name;
        EXPECT_EQ(model->timeline().rows().size(), held.size() + 1) << c.name;
        EXPECT_EQ(model->messages().constData(), listed) << c.name;
        EXPECT_EQ(&model->timeline().rows().constFirst(), rows) << c.name;

        chat->sendGate->open();
        ASSERT_TRUE(waitUntil([&] { return model->inFlightSends().isEmpty(); })) << c.name;
        EXPECT_EQ(model->messages().constLast().delivery, ChatMessage::Delivery::confirmed) << c.name;
        // Confirmation replaces the last row where it stands, so the address must hold through
        // this second change too.
        EXPECT_EQ(model->messages().constData(), listed) << c.name;
        EXPECT_EQ(&model->timeline().rows().constFirst(), rows) << c.name;
    }
}

} // namespace
