/*
 * Exercises AppModel::mergeLocalSends, which combines a loaded page with rows that exist only on
 * this device. The tests put publications straight into the model's map or hand it pending
 * intents, call the merge directly and compare the resulting IDs, oldest first.
 */
#include "../ConversationTestSupport.h"

namespace orvane::modeltest {
namespace {

const QString kA = QStringLiteral("spaces/A");

class LocalSendsTest : public ConversationTest {
protected:
    // The result refers to the model's own map entry, so later changes by the model show through
    // it.
    AppModel::SendPublication &publish(const QString &optimisticID, double createdAt, bool posting) {
        AppModel::SendPublication publication;
        publication.intentID = QUuid::createUuid();
        publication.target = target(kA);
        publication.optimisticMessage = at(message(optimisticID), createdAt);
        publication.optimisticMessage.delivery = ChatMessage::Delivery::sending;
        publication.posting = posting;
        return model->sendPublications[publication.intentID] = publication;
    }
};

TEST_F(LocalSendsTest, APageWithNothingLocalComesBackUnchanged) {
    const QList<ChatMessage> page{at(message("m2"), 200), at(message("m1"), 100)};
    EXPECT_EQ(model->mergeLocalSends(page, {}, kA, std::nullopt), page);
}

TEST_F(LocalSendsTest, UnconfirmedRowsPublicationsAndUnpublishedSendsJoinThePageInOrder) {
    ChatMessage failedLocal = at(message("local"), 150);
    failedLocal.delivery = ChatMessage::Delivery::failed;
    publish("optimistic", 250, false);
    const SendIntent pending(QUuid::createUuid(), target(kA), QStringLiteral("queued"), std::nullopt, std::nullopt,
                             Timestamp{700'000'000}, std::nullopt, SendIntent::State::failed);
    model->setPendingOperations({pending});

    // The failed row at 150 is carried over between 100 and 300. The row m0, absent from the page
    // and not marked as failed or sending, is dropped.
    const QList<ChatMessage> merged = model->mergeLocalSends(
        {at(message("m1"), 100), at(message("m3"), 300)}, {failedLocal, at(message("m0"), 50)}, kA, std::nullopt);

    // A pending send's row takes the intent's UUID as its ID, without braces and in upper case.
    const QString pendingID = pending.id().toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(ids(merged), (QStringList{"m1", "local", "optimistic", "m3", pendingID}));
    EXPECT_EQ(merged.last().delivery, ChatMessage::Delivery::failed);
    EXPECT_EQ(merged.last().senderName, "Ann");
}

TEST_F(LocalSendsTest, WhilePostingTheServersCopyOfTheOwnMessageIsHeldBack) {
    AppModel::SendPublication &publication = publish("optimistic", 250, true);
    const QUuid id = publication.intentID;
    // One second after the optimistic row at 250, so without the holding back both would show.
    ChatMessage ownCopy = at(message("server-copy"), 251);
    ownCopy.isOwn = true;
    ChatMessage deleted = at(message("gone"), 90);
    deleted.isDeleted = true;

    const QList<ChatMessage> merged =
        model->mergeLocalSends({at(message("m1"), 100), ownCopy, deleted}, {}, kA, std::nullopt);

    EXPECT_EQ(ids(merged), (QStringList{"m1", "optimistic"}));
    EXPECT_TRUE(model->sendPublications[id].held.contains("server-copy"));

    // Invalidating empties the held copies and also ends the optimistic row, leaving the page
    // alone.
    model->invalidateSendPublications(kA);
    EXPECT_TRUE(model->sendPublications[id].held.isEmpty());
    EXPECT_EQ(ids(model->mergeLocalSends({at(message("m1"), 100)}, {}, kA, std::nullopt)), QStringList{"m1"});
}

TEST_F(LocalSendsTest, ThreadLoadsTakeOnlyThatThreadsSends) {
    publish("top-level", 250, false);
    EXPECT_EQ(ids(model->mergeLocalSends({}, {}, kA, QStringLiteral("spaces/A/threads/1"))), QStringList{});
}

} // namespace
} // namespace orvane::modeltest
