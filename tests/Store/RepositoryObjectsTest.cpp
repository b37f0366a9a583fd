/*
 * Drives an encrypted repository through its asynchronous operations and checks what each one
 * leaves for the next. Every test opens its own repository on the fixture's folder and runs one
 * task to its end before starting the next, so the order of calls is the order of effects. Time
 * comes from a virtual clock that moves only when a test advances it, which lets the expected
 * timestamps be compared exactly. The tests follow a message from draft to failed send and back,
 * cached objects up to the end of a lease, and the errors given after destruction.
 */
#include "CacheTestSupport.h"

#include "Chat/ChatError.h"
#include "Platform/VirtualClock.h"
#include "Store/EncryptedRepository.h"
#include "support/AsyncTestHelpers.h"

#include <QUuid>

using namespace orvane;
using namespace orvane::testing;

namespace {

const QString kAccount = QStringLiteral("users/100");
const QString kA = QStringLiteral("spaces/A");

// The operations on drafts, intents, objects, identities and search as the model awaits them.
class RepositoryObjectsTest : public CacheTest {
protected:
    // Folder, key and clock are the same at each call, so a second call within a test stands for a
    // restart and finds what the first repository stored.
    std::unique_ptr<EncryptedRepository> openRepository()
    {
        return std::make_unique<EncryptedRepository>(kAccount, folder.path(), testKey('o'),
                                                     EncryptedRepository::Environment{keychain, &clock, limits});
    }

    // Repositories hold a pointer to this clock. They are locals of the test bodies, so they are
    // gone before the fixture destroys it.
    VirtualClock clock{Timestamp::fromSecondsSince1970(1'700'000'000)};
};

TEST_F(RepositoryObjectsTest, ASendClearsTheDraftSurvivesARestartAndAFailedOneReturnsToTheComposer)
{
    const ComposeTarget place{kAccount, kA, std::nullopt};
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/home/ann/plan.pdf"));
    auto repository = openRepository();
    ChatDraft typed{place, QStringLiteral("see attached"), file, clock.wallNow()};
    runTask(repository->saveDraft(typed));

    // Separates the send from the typing: the draft was saved at 1'700'000'000 and the intent is
    // made at 1'700'000'001, so the timestamp check below can tell the two apart.
    clock.advance(1);
    SendIntent intent(QUuid::createUuid(), place, typed.text, file, std::nullopt, clock.wallNow(), std::nullopt,
                      SendIntent::State::prepared);
    runTask(repository->recordSendIntent(intent));
    const CachedConversationSnapshot afterSend = runTask(repository->snapshot(place));
    // A send leaves an empty draft stamped with the time of the send, not a missing one.
    ASSERT_TRUE(afterSend.draft);
    EXPECT_TRUE(afterSend.draft->text.isEmpty());
    EXPECT_EQ(afterSend.draft->updatedAt, clock.wallNow());
    // No lease was validated for this space, yet the snapshot still carries its draft.
    EXPECT_FALSE(afterSend.hasValidLease);

    intent.state = SendIntent::State::failed;
    intent.failure = QStringLiteral("The network connection was lost.");
    runTask(repository->updateSendIntent(intent));
    // The new repository is opened before the assignment releases the old one, so both briefly
    // exist on the same folder.
    repository = openRepository();
    const QList<SendIntent> unsent = runTask(repository->sendIntents());
    ASSERT_EQ(unsent.size(), 1);
    EXPECT_EQ(unsent.first().toJson(), intent.toJson());

    clock.advance(5);
    // Recovery moves the intent back into the draft, text and file together, and removes it from
    // the unsent list. The draft gets the time of the recovery, 1'700'000'006, not that of the
    // send.
    const ChatDraft recovered = runTask(repository->recoverSendIntent(intent));
    EXPECT_EQ(recovered.text, typed.text);
    EXPECT_EQ(recovered.updatedAt, clock.wallNow());
    EXPECT_EQ(runTask(repository->draft(place))->fileURL, file);
    EXPECT_TRUE(runTask(repository->sendIntents()).isEmpty());

    // The recovery above has already removed this intent, so deleting it is refused.
    EXPECT_EQ(runTaskExpecting<StorageError>(repository->deleteSendIntent(intent)), StorageError::immutableIntent());
    runTask(repository->saveDraft(ChatDraft{place, QStringLiteral("newer"), std::nullopt, clock.wallNow()}));
    // Updating the removed intent is accepted, so the refusal that follows comes from the recovery
    // itself: the place now has a newer draft, which the failed text must not replace.
    runTask(repository->updateSendIntent(intent));
    EXPECT_EQ(runTaskExpecting<ChatError>(repository->recoverSendIntent(intent)).errorCase(),
              ChatError::Case::invalidInput);
}

TEST_F(RepositoryObjectsTest, ObjectsIdentitiesAndSearchThroughTheRepository)
{
    const auto repository = openRepository();
    const Conversation conversation(kA, QStringLiteral("Design"), Conversation::Kind::group, QString(),
                                    clock.wallNow(), false, false, 2, std::nullopt, std::nullopt);
    runTask(repository->saveConversations({conversation}));
    runTask(repository->recordLocalRead(kA, clock.wallNow()));
    runTask(repository->saveRelayCursor(42, QStringLiteral("device")));
    runTask(repository->saveMeetingLink({QStringLiteral("m"), QUrl("https://meet.example.com/x")},
                                        ComposeTarget{kAccount, kA, std::nullopt}));
    // Compared before any identities are applied, because those fill in the conversation's avatar
    // members and the two would no longer be equal.
    EXPECT_EQ(runTask(repository->conversations()), QList<Conversation>{conversation});
    EXPECT_EQ(runTask(repository->localReadMarkers()), (QHash<QString, Timestamp>{{kA, clock.wallNow()}}));
    EXPECT_EQ(runTask(repository->relayCursor(QStringLiteral("device"))), 42);
    EXPECT_TRUE(runTask(repository->meetingLink(ComposeTarget{kAccount, kA, std::nullopt})));

    // The lease, the stored message and the identities all pass this one generation, read before
    // any of them.
    const qint64 generation = runTask(repository->accessGeneration(kA));
    runTask(repository->validateLease(kA, generation, clock.wallNow()));
    runTask(repository->storeMessages({makeMessage(QStringLiteral("m1"), kA, clock.wallNow(), QStringLiteral("plans"))},
                                      {{kA, generation}}));
    const ChatMember ann{QStringLiteral("users/7"), QStringLiteral("Ann Lee"), std::nullopt, std::nullopt, std::nullopt};
    runTask(repository->applyMemberIdentities({ann}, kA, generation, std::nullopt, QList<ChatMember>{ann}));

    SearchFilter filter;
    filter.text = QStringLiteral("plans");
    const QList<ChatMessage> found = runTask(repository->search(filter));
    ASSERT_EQ(found.size(), 1);
    // The name was applied after the message was stored, so the search must show identities that
    // arrive later.
    EXPECT_EQ(found.first().senderName, QStringLiteral("Ann Lee"));
    EXPECT_EQ(runTask(repository->conversations()).first().avatarMembers, QList<ChatMember>{ann});

    // Advances by exactly the lease's length, which pins the boundary: at that instant the lease
    // no longer counts and the message is not found.
    clock.advance(EncryptedRepository::leaseDuration);
    EXPECT_TRUE(runTask(repository->search(filter)).isEmpty());
}

TEST_F(RepositoryObjectsTest, ADestroyedRepositoryStillRefusesAnotherAccountFirst)
{
    const auto repository = openRepository();
    runTask(repository->destroy());
    const ComposeTarget foreign{QStringLiteral("users/999"), kA, std::nullopt};
    const ComposeTarget own{kAccount, kA, std::nullopt};
    const SendIntent foreignIntent(QUuid::createUuid(), foreign, QStringLiteral("x"), std::nullopt, std::nullopt,
                                   clock.wallNow(), std::nullopt, SendIntent::State::prepared);

    // The repository is already purged here, so getting the mismatch shows that the account is
    // checked first.
    EXPECT_EQ(runTaskExpecting<StorageError>(repository->draft(foreign)), StorageError::accountMismatch());
    // The snapshot's own target is valid; the foreign account is only in the draft being left,
    // which is checked as well.
    EXPECT_EQ(runTaskExpecting<StorageError>(repository->snapshot(own, ChatDraft{foreign, "x", std::nullopt, {}})),
              StorageError::accountMismatch());
    EXPECT_EQ(runTaskExpecting<StorageError>(repository->recordSendIntent(foreignIntent)),
              StorageError::accountMismatch());
    EXPECT_EQ(runTaskExpecting<StorageError>(repository->updateSendIntent(foreignIntent)),
              StorageError::accountMismatch());
    // With the right account, or no account in the call at all, the purged state is what gets
    // reported.
    EXPECT_EQ(runTaskExpecting<StorageError>(repository->draft(own)), StorageError::purged());
    EXPECT_EQ(runTaskExpecting<StorageError>(repository->sendIntents()), StorageError::purged());
    EXPECT_EQ(runTaskExpecting<StorageError>(repository->search(SearchFilter())), StorageError::purged());
}

} // namespace
