/*
 * Tests the asynchronous repository over the encrypted cache: calls return tasks, the work runs on
 * a thread of the repository's own, and the results come back to the caller's event loop. The
 * tests cover the order of calls, waiting for a locked file, opening on the worker, and what
 * becomes of pending work when the repository is released. Leases and storing times follow a
 * virtual clock that the tests move themselves. Several tests look at the same file through a
 * second connection or a second repository, so the key and the account have to match between them.
 */
#include "CacheTestSupport.h"

#include "support/AsyncTestHelpers.h"
#include "Platform/VirtualClock.h"
#include "Store/EncryptedRepository.h"
#include "Store/SqliteError.h"

#include <QThread>
#include <QTimer>

#include <atomic>

using namespace orvane;
using namespace orvane::testing;

namespace {

const QString kA = QStringLiteral("spaces/A");

// Lets a test start an operation without waiting for it and look later whether it has finished.
// The task is taken by value so that the coroutine owns it after the caller has moved on. The flag
// must outlive the operation, and it stays false if the operation throws.
QCoro::Task<void> markWhenDone(QCoro::Task<void> task, bool *done)
{
    co_await std::move(task);
    *done = true;
}

class EncryptedRepositoryTest : public CacheTest {
protected:
    // Without a key the repository uses the one in the fixture's keychain, so repeated openings
    // within a test can read the same file.
    std::unique_ptr<EncryptedRepository> openRepository(const std::optional<QByteArray> &key = std::nullopt)
    {
        return std::make_unique<EncryptedRepository>(QStringLiteral("users/100"), folder.path(), key,
                                                     EncryptedRepository::Environment{keychain, &clock, limits});
    }

    // The repository gets a pointer to this clock, so it has to outlive each repository a test
    // opens. It starts at the same instant as the base fixture's now, but does not move with it.
    VirtualClock clock{Timestamp::fromSecondsSince1970(1'700'000'000)};
};

// The protocol as the model runs it: generation before the request, lease and messages with the
// answer, reads while the lease lasts.
TEST_F(EncryptedRepositoryTest, StoresAndReadsUnderAConfirmedLeaseOnTheClocksTime)
{
    const auto repository = openRepository();
    EXPECT_EQ(repository->accountID(), QStringLiteral("users/100"));
    EXPECT_EQ(repository->databaseURL(), databasePath());

    const qint64 generation = runTask(repository->accessGeneration(kA));
    runTask(repository->validateLease(kA, generation, clock.wallNow()));
    const ChatMessage stored = makeMessage(QStringLiteral("m1"), kA, clock.wallNow().addingSeconds(-60));
    runTask(repository->storeMessages({stored}, {{kA, generation}}));

    EXPECT_EQ(runTask(repository->messages(kA, std::nullopt)), QList<ChatMessage>{stored});
    EXPECT_TRUE(runTask(repository->hasValidLease(kA, clock.wallNow())));

    // Moving on by exactly the lease's length is enough for it to lapse.
    clock.advance(EncryptedRepository::leaseDuration);
    EXPECT_EQ(runTaskExpecting<StorageError>(repository->messages(kA, std::nullopt)), StorageError::expiredLease());

    runTask(repository->deleteMessage(QStringLiteral("m1")));
    runTask(repository->revokeAccess(kA));
    // Revoking moved the generation on, so an answer to a request begun before it can no longer
    // renew the lease.
    EXPECT_EQ(runTaskExpecting<StorageError>(repository->validateLease(kA, generation, clock.wallNow())),
              StorageError::staleAccessGeneration());
    runTask(repository->forgetConversation(kA));
    runTask(repository->purgeMessages());
    // Revoking, forgetting and purging each add one. Neither deleting a message nor the refused
    // validation counts.
    EXPECT_EQ(runTask(repository->accessGeneration(kA)), generation + 3);
}

TEST_F(EncryptedRepositoryTest, OperationsRunInCallOrder)
{
    const auto repository = openRepository();
    // The three operations are called here, and the call fixes their order. They are awaited in
    // another order on purpose: the generation is still 0 before the revocation and 1 after it,
    // whichever result is fetched first.
    auto read = repository->accessGeneration(kA);
    auto revoke = repository->revokeAccess(kA);
    auto readAgain = repository->accessGeneration(kA);

    EXPECT_EQ(runTask(std::move(readAgain)), 1);
    EXPECT_EQ(runTask(std::move(read)), 0);
    runTask(std::move(revoke));
}

// While another connection holds the file, a store waits on the repository's own thread: the
// main thread keeps running its event loop.
TEST_F(EncryptedRepositoryTest, WaitingForTheFileNeverBlocksTheMainThread)
{
    // Passed explicitly so that the second connection can open the same encrypted file.
    const QByteArray key = testKey('r');
    const auto repository = openRepository(key);
    const auto other = rawConnection(key);
    bool stored = false;
    bool timerFired = false;

    other->write([&](SqliteConnection &db) {
        // Writing a row makes sure that this connection really holds the file for writing while
        // the block runs.
        db.execute(QStringLiteral("INSERT INTO tombstones(id) VALUES('held')"));
        // Started but not awaited: the store can't finish until this block returns, so waiting for
        // it here would get nowhere.
        markWhenDone(repository->storeMessages({makeMessage(QStringLiteral("m1"), kA, clock.wallNow())}, {}), &stored);
        // The timer fires only if the main thread's event loop runs, which it could not do if the
        // store were blocking that thread.
        QTimer::singleShot(0, [&] { timerFired = true; });
        EXPECT_TRUE(waitUntil([&] { return timerFired; }));
        // Shows that the store was indeed still waiting while the timer fired.
        EXPECT_FALSE(stored);
    });

    EXPECT_TRUE(waitUntil([&] { return stored; }));
    EXPECT_EQ(other->queryOne(QStringLiteral("SELECT count(*) FROM messages"))->integer(0), 1);
}

// The keychain as the opening sees it, noting the thread that asks it for the key.
class ThreadNotingKeychain final : public KeychainBackend {
public:
    // Wraps the fixture's keychain instead of replacing it, so keys written through this one are
    // also found by repositories that use the fixture's directly.
    explicit ThreadNotingKeychain(std::shared_ptr<InMemoryKeychain> keychain) : m_keychain(std::move(keychain)) {}

    KeychainCopyResult copy(const QString &service, const QString &account, bool allowingInteraction) override
    {
        askedOn = QThread::currentThread();
        return m_keychain->copy(service, account, allowingInteraction);
    }
    std::int32_t add(const QString &service, const QString &account, const QByteArray &data) override
    {
        return m_keychain->add(service, account, data);
    }
    std::int32_t update(const QString &service, const QString &account, const QByteArray &data) override
    {
        return m_keychain->update(service, account, data);
    }
    std::int32_t remove(const QString &service, const QString &account) override
    {
        return m_keychain->remove(service, account);
    }

    // Atomic because the worker writes it and the test's thread reads it.
    std::atomic<QThread *> askedOn = nullptr;

private:
    std::shared_ptr<InMemoryKeychain> m_keychain;
};

// Opened on its worker, the repository finds the key there, works as one the constructor made,
// and fails the way the constructor does.
TEST_F(EncryptedRepositoryTest, OpeningAwayFromTheCallersThreadKeepsWhatTheConstructorDoes)
{
    const auto noting = std::make_shared<ThreadNotingKeychain>(keychain);
    const auto opened = runTask(EncryptedRepository::open(QStringLiteral("users/100"), folder.path(), std::nullopt,
                                                          EncryptedRepository::Environment{noting, &clock, limits}));
    // Checked first because a null pointer would also differ from the current thread, and the next
    // line would then pass without the keychain having been asked.
    EXPECT_NE(noting->askedOn.load(), nullptr);
    EXPECT_NE(noting->askedOn.load(), QThread::currentThread());
    EXPECT_EQ(opened->accountID(), QStringLiteral("users/100"));
    runTask(opened->validateLease(kA, runTask(opened->accessGeneration(kA)), clock.wallNow()));
    EXPECT_TRUE(runTask(opened->hasValidLease(kA, clock.wallNow())));

    // Another account, and so another file, which keeps these explicit keys apart from the one in
    // the keychain.
    const auto openWith = [&](const QByteArray &key) {
        return EncryptedRepository::open(QStringLiteral("users/200"), folder.path(), key,
                                         EncryptedRepository::Environment{keychain, &clock, limits});
    };
    // Creates the file under the first key; the returned repository is dropped at once. The next
    // opening needs this file, as a wrong key shows only against existing contents.
    runTask(openWith(testKey('a')));
    EXPECT_TRUE(runTaskExpecting<SqliteError>(openWith(testKey('b'))).isNotADatabase());
    // A key of 31 bytes is refused with a StorageError, unlike the wrong key above, whose error
    // comes from SQLite.
    EXPECT_EQ(runTaskExpecting<StorageError>(openWith(QByteArray(31, 'k'))), StorageError::invalidKey());
}

// Start-up's opening reads in the same job what start-up shows first; cancelled before those
// reads, it reads nothing and leaves the file closed for the next opening.
TEST_F(EncryptedRepositoryTest, OpeningForStartReadsTheListOrStopsBeforeItOnceCancelled)
{
    const Timestamp now = clock.wallNow();
    // Saved with the older conversation first, so the newest-first order expected below can't be
    // just the order of saving.
    const QList<Conversation> saved{
        Conversation(kA, "older", Conversation::Kind::space, QString(), now.addingSeconds(-60), false, false, 2,
                     std::nullopt, std::nullopt),
        Conversation("spaces/B", "newer", Conversation::Kind::space, QString(), now, false, false, 2, std::nullopt,
                     std::nullopt)};
    {
        // The inner scope releases this repository before the opening under test begins.
        const auto seeded = openRepository();
        runTask(seeded->saveConversations(saved));
        runTask(seeded->recordLocalRead(kA, now));
    }
    const auto openForStart = [&](CancelToken token) {
        return EncryptedRepository::openForStart(QStringLiteral("users/100"), folder.path(), std::nullopt,
                                                 EncryptedRepository::Environment{keychain, &clock, limits},
                                                 std::move(token));
    };

    const EncryptedRepositoryStartRead read = runTask(openForStart(CancelToken()));
    EXPECT_EQ(read.conversations, (QList<Conversation>{saved.at(1), saved.at(0)}));
    EXPECT_EQ(read.localReadMarkers, (QHash<QString, Timestamp>{{kA, now}}));
    EXPECT_TRUE(read.sendIntents.isEmpty());
    // The list read during opening must match what an ordinary read gives afterwards.
    EXPECT_EQ(runTask(read.repository->conversations()), read.conversations);

    // Cancelled before the call, so the stop does not depend on how fast the worker is.
    CancelToken cancelled;
    cancelled.cancel();
    runTaskExpecting<CancellationError>(openForStart(cancelled));
    // Opening again and finding both conversations shows that the cancelled attempt neither kept
    // the file nor changed it.
    EXPECT_EQ(runTask(openRepository()->conversations()).size(), 2);
}

TEST_F(EncryptedRepositoryTest, DestroyedRepositoryAnswersPurgedAClosedOneWithTheConnectionsError)
{
    const auto destroyed = openRepository();
    // Destroying removes the file and the keychain entry as well, not just the open connection.
    runTask(destroyed->destroy());
    EXPECT_EQ(runTaskExpecting<StorageError>(destroyed->accessGeneration(kA)), StorageError::purged());
    EXPECT_FALSE(QFile::exists(databasePath()));
    EXPECT_FALSE(storedKey());

    // The account starts over here with a new file and a new key. Closing, unlike destroying,
    // leaves the purged state unset, so the error is the one SQLite's connection gives.
    const auto closed = openRepository();
    closed->close();
    EXPECT_EQ(runTaskExpecting<SqliteError>(closed->accessGeneration(kA)).resultCode(), SqliteError::misuse);
}

TEST_F(EncryptedRepositoryTest, ReleasingTheRepositoryFinishesTheOperationsAlreadyCalled)
{
    auto repository = openRepository(testKey('r'));
    runTask(repository->validateLease(kA, std::nullopt, clock.wallNow()));
    bool stored = false;
    markWhenDone(repository->storeMessages({makeMessage(QStringLiteral("m1"), kA, clock.wallNow())}, {}), &stored);
    // Released while the store may still be queued or running; the operation must be carried
    // through, not dropped.
    repository.reset();

    // The result is delivered through this thread's event loop, so the loop has to run before the
    // flag can change.
    EXPECT_TRUE(waitUntil([&] { return stored; }));
    EXPECT_EQ(rawConnection(testKey('r'))->queryOne(QStringLiteral("SELECT count(*) FROM messages"))->integer(0), 1);
}

TEST_F(EncryptedRepositoryTest, StatisticsOfTheAccountsFile)
{
    // Before the account has a file there are no figures, which is answered with nullopt instead
    // of an error.
    EXPECT_EQ(EncryptedRepository::scaleStatistics(QStringLiteral("users/100"), folder.path(), testKey('r'),
                                                   clock.wallNow()),
              std::nullopt);
    const auto repository = openRepository(testKey('r'));
    runTask(repository->storeMessages({makeMessage(QStringLiteral("m1"), kA, clock.wallNow())}, {}));

    // Called without a repository object, by account, folder and key, while the repository above
    // still has the file open.
    const auto figures = EncryptedRepository::scaleStatistics(QStringLiteral("users/100"), folder.path(), testKey('r'),
                                                              clock.wallNow());
    ASSERT_TRUE(figures);
    EXPECT_EQ(figures->messageCount, 1);
}

} // namespace
