/*
 * Exercises the messages that the cache keeps only in memory because they are too old for its
 * window on disk. Tests store old messages under the access generations confirmed in reopen, then
 * read them back through the cache, which merges them with the rows on disk. Where a state cannot
 * be reached through the cache alone, the raw connection edits the tables directly, so the history
 * in memory is not told of the change.
 */
#include "CacheTestSupport.h"

#include "Platform/Json.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

const QString kA = QStringLiteral("spaces/A");
const QString kB = QStringLiteral("spaces/B");
const QString kThread = QStringLiteral("spaces/A/threads/t");
// An age in seconds that is subtracted from now, so a larger number means an older message.
constexpr double kOld = 100 * kDay;

class TransientHistoryTest : public OpenCacheTest {
protected:
    TransientHistoryTest() : OpenCacheTest('t') {}

    // Both spaces are confirmed again after every reopening, since keepOld passes both generations
    // even when a test stores messages of one space only.
    void reopen() override
    {
        OpenCacheTest::reopen();
        generationA = confirm(*cache, kA);
        generationB = confirm(*cache, kB);
    }

    // Old messages of space A, kept in memory.
    void keepOld(const QList<ChatMessage> &messages) { cache->storeMessages(messages, {{kA, generationA}, {kB, generationB}}, now); }

    QStringList shown(const QString &space = kA, const std::optional<QString> &thread = std::nullopt)
    {
        return idsOf(cache->messages(space, thread, now));
    }

    qint64 generationA = 0;
    qint64 generationB = 0;
};

TEST_F(TransientHistoryTest, EntriesAreShownForTheirSpaceAndThreadOnly)
{
    keepOld({message(QStringLiteral("plain"), kA, kOld), message(QStringLiteral("reply"), kA, kOld, QStringLiteral("x"), kThread),
             message(QStringLiteral("other thread"), kA, kOld, QStringLiteral("x"), QStringLiteral("spaces/A/threads/u")),
             message(QStringLiteral("b"), kB, kOld)});
    cache->storeMessages({message(QStringLiteral("disk"), kA, 60, QStringLiteral("x"), kThread)}, {{kA, generationA}}, now);

    // The three old messages share one creation time and so come in the order of their ids; the
    // one on disk is a minute old and comes last.
    EXPECT_EQ(shown(kA), (QStringList{QStringLiteral("other thread"), QStringLiteral("plain"), QStringLiteral("reply"),
                                      QStringLiteral("disk")}));
    EXPECT_EQ(shown(kA, kThread), (QStringList{QStringLiteral("reply"), QStringLiteral("disk")}));
    EXPECT_EQ(shown(kB), QStringList{QStringLiteral("b")});
}

TEST_F(TransientHistoryTest, RevocationDropsTheSpacesEntriesAndNewOnesShowAfterConfirmation)
{
    keepOld({message(QStringLiteral("a1"), kA, kOld), message(QStringLiteral("b1"), kB, kOld)});
    const quint64 counter = cache->transientHistory().receivedOrder();

    cache->revokeAccess(kA);
    EXPECT_EQ(cache->transientHistory().size(), 1);
    EXPECT_EQ(cache->transientHistory().receivedOrder(), counter);

    // Storing in the space again takes the generation as it stands after the revocation, with a
    // lease validated for it; generationA is from before.
    const qint64 raised = cache->accessGeneration(kA);
    cache->validateLease(kA, raised, now);
    cache->storeMessages({message(QStringLiteral("a2"), kA, kOld)}, {{kA, raised}}, now);
    // Revoking does not set the counter back: a1 and b1 took 1 and 2, so a2 takes 3 although a1 is
    // gone.
    EXPECT_EQ(cache->transientHistory().find(QStringLiteral("a2"))->receivedOrder, counter + 1);
    EXPECT_EQ(shown(kA), QStringList{QStringLiteral("a2")});

    cache->forgetConversation(kB);
    EXPECT_EQ(cache->transientHistory().find(QStringLiteral("b1")), nullptr);
}

TEST_F(TransientHistoryTest, BlockedSpaceOrAnotherGenerationShowsNoEntries)
{
    keepOld({message(QStringLiteral("a1"), kA, kOld)});
    cache->storeMessages({message(QStringLiteral("disk"), kA, 60)}, {}, now);

    // Blocking the space directly in the table leaves a1 in memory, so it has to be hidden when
    // the list is read. The row on disk stays visible.
    raw->execute(QStringLiteral("UPDATE access_generations SET blocked=1 WHERE space=?"), {kA});
    EXPECT_EQ(shown(), QStringList{QStringLiteral("disk")});

    // Unblocking in the same statement leaves the changed generation as the only reason for a1 to
    // stay hidden.
    raw->execute(QStringLiteral("UPDATE access_generations SET blocked=0, generation=generation+1 WHERE space=?"), {kA});
    EXPECT_EQ(shown(), QStringList{QStringLiteral("disk")});
}

TEST_F(TransientHistoryTest, TombstonedEntriesAreNotShown)
{
    keepOld({message(QStringLiteral("a1"), kA, kOld), message(QStringLiteral("a2"), kA, kOld)});
    // The tombstone is written without the cache's knowledge, so reading must check for it;
    // deleteMessage below also removes the entry from memory.
    raw->execute(QStringLiteral("INSERT INTO tombstones(id) VALUES('a1')"));
    EXPECT_EQ(shown(), QStringList{QStringLiteral("a2")});

    cache->deleteMessage(QStringLiteral("a2"));
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_EQ(cache->transientHistory().find(QStringLiteral("a2")), nullptr);
}

TEST_F(TransientHistoryTest, CopyOnDiskAndInMemoryIsShownOnceTheLaterRevisionWinningTheMemoryOneOnATie)
{
    struct Case {
        const char *name;
        double diskUpdate;
        double memoryUpdate;
        const char *shownText;
    };
    const std::vector<Case> cases{
        {"disk newer", 20, 10, "disk"},
        {"memory newer", 10, 20, "memory"},
        {"tie", 10, 10, "memory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ChatMessage inMemory = makeMessage(c.name, kA, now.addingSeconds(-kOld), QStringLiteral("memory"),
                                                 std::nullopt, now.addingSeconds(-kOld + c.memoryUpdate));
        keepOld({inMemory});
        // Both copies share id and creation time, so only updatedAt can decide between them. In
        // the first case the disk copy was updated at 20 seconds and the memory copy at 10, so the
        // disk text is shown.
        ChatMessage onDisk = inMemory;
        onDisk.text = QStringLiteral("disk");
        onDisk.updatedAt = now.addingSeconds(-kOld + c.diskUpdate);
        // A row not yet pruned since it aged out of the window.
        raw->execute(QStringLiteral("INSERT INTO messages(id,space,thread,sender,created,body,attachment,link,value) "
                                    "VALUES(?,?,NULL,'u',?,'',0,0,?)"),
                     {onDisk.id, kA, now.secondsSince1970() - 60, canonicalJson(onDisk.toJson())});

        const QList<ChatMessage> merged = cache->messages(kA, std::nullopt, now);
        ASSERT_EQ(merged.size(), 1);
        EXPECT_EQ(merged.first().text, QLatin1String(c.shownText));
        // Both copies are removed before the next case, whose merged list must hold exactly one
        // message.
        raw->execute(QStringLiteral("DELETE FROM messages"));
        cache->deleteMessage(c.name);
    }
}

TEST_F(TransientHistoryTest, MergedListIsOrderedByCreationThenIDWhereverTheMessagesCameFrom)
{
    const Timestamp instant = now.addingSeconds(-kOld);
    keepOld({makeMessage(QStringLiteral("b"), kA, instant), makeMessage(QStringLiteral("d"), kA, instant),
             makeMessage(QStringLiteral("z"), kA, instant.addingSeconds(-1))});
    // The created column says a minute ago, while the encoded messages carry the old instant.
    // Ordering by the column would put a and c behind b and d.
    raw->execute(QStringLiteral("INSERT INTO messages(id,space,thread,sender,created,body,attachment,link,value) "
                                "VALUES(?,?,NULL,'u',?,'',0,0,?), (?,?,NULL,'u',?,'',0,0,?)"),
                 {QStringLiteral("a"), kA, now.secondsSince1970() - 60,
                  canonicalJson(makeMessage(QStringLiteral("a"), kA, instant).toJson()), QStringLiteral("c"), kA,
                  now.secondsSince1970() - 60, canonicalJson(makeMessage(QStringLiteral("c"), kA, instant).toJson())});

    // z is a second older and comes first. The other four tie, so their ids interleave the rows a
    // and c with the memory entries b and d.
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("z"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                    QStringLiteral("d")}));
}

TEST_F(TransientHistoryTest, LimitDropsTheEntriesMadeLongestAgo)
{
    limits.transientLimit = 3;
    reopen();
    keepOld({message(QStringLiteral("1"), kA, kOld), message(QStringLiteral("2"), kA, kOld + 10)});
    // Storing 1 again gives it number 3, leaving 2 with the lowest number. Messages 3 and 4 then
    // take 4 and 5, and the limit of three pushes out 2.
    keepOld({message(QStringLiteral("1"), kA, kOld)});
    keepOld({message(QStringLiteral("3"), kA, kOld + 20), message(QStringLiteral("4"), kA, kOld + 30)});

    EXPECT_EQ(cache->transientHistory().size(), 3);
    EXPECT_EQ(cache->transientHistory().find(QStringLiteral("2")), nullptr) << "re-storing made 1 newer than 2";
    // The counter counts every store, including the repeated one and the entry since dropped.
    EXPECT_EQ(cache->transientHistory().receivedOrder(), 5U);
}

TEST_F(TransientHistoryTest, DefaultLimitIsTwoThousandEntries)
{
    QList<ChatMessage> batch;
    // The bound is inclusive, giving 2001 messages, one over the limit. Later ones are created
    // earlier, so dropping m0, the youngest, shows that the order of storing decides and not the
    // message's age.
    for (int index = 0; index <= 2000; ++index) {
        batch.append(message(QStringLiteral("m%1").arg(index), kA, kOld + index));
    }
    keepOld(batch);

    EXPECT_EQ(cache->transientHistory().size(), 2000);
    EXPECT_EQ(cache->transientHistory().find(QStringLiteral("m0")), nullptr);
    EXPECT_NE(cache->transientHistory().find(QStringLiteral("m1")), nullptr);
}

TEST_F(TransientHistoryTest, PurgeEmptiesTheHistoryAndRestartsTheCounter)
{
    keepOld({message(QStringLiteral("a1"), kA, kOld), message(QStringLiteral("a2"), kA, kOld)});
    cache->purgeMessages();
    EXPECT_TRUE(cache->transientHistory().isEmpty());
    EXPECT_EQ(cache->transientHistory().receivedOrder(), 0U);

    // After the purge the space needs its generation read and its lease validated before the next
    // store.
    const qint64 generation = cache->accessGeneration(kA);
    cache->validateLease(kA, generation, now);
    cache->storeMessages({message(QStringLiteral("a3"), kA, kOld)}, {{kA, generation}}, now);
    EXPECT_EQ(cache->transientHistory().find(QStringLiteral("a3"))->receivedOrder, 1U);
}

TEST_F(TransientHistoryTest, StoringAMessageWithinTheWindowMovesItToDisk)
{
    ChatMessage aging = message(QStringLiteral("m"), kA, kOld);
    keepOld({aging});
    // The same id comes in again with a recent creation time. The entry in memory must go when the
    // row is written, or two copies would remain.
    aging.createdAt = now.addingSeconds(-60);
    cache->storeMessages({aging}, {{kA, generationA}}, now);

    EXPECT_EQ(cache->transientHistory().find(QStringLiteral("m")), nullptr);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("m")});
}

TEST_F(TransientHistoryTest, NewerCopyInMemoryWinsOverAnOlderIncomingCopy)
{
    const Timestamp created = now.addingSeconds(-kOld);
    keepOld({makeMessage(QStringLiteral("m"), kA, created, QStringLiteral("edited"), std::nullopt, created.addingSeconds(50))});
    // This copy arrives later but is the older revision, so arrival order must not decide which
    // text is kept.
    keepOld({makeMessage(QStringLiteral("m"), kA, created, QStringLiteral("original"))});

    EXPECT_EQ(cache->messages(kA, std::nullopt, now).first().text, QStringLiteral("edited"));
}

// A row that aged out of the window since it was stored, and is newer than the copy coming in:
// the stored copy is what memory keeps, and the row goes with the trim.
TEST_F(TransientHistoryTest, NewerStoredRowThatAgedOutMovesToMemory)
{
    const Timestamp created = now.addingSeconds(-kOld);
    const ChatMessage stored =
        makeMessage(QStringLiteral("m"), kA, created, QStringLiteral("stored edit"), std::nullopt, created.addingSeconds(50));
    // Here the created column holds the true old time, unlike the rows in the merge tests, so the
    // row itself lies outside the window.
    raw->execute(QStringLiteral("INSERT INTO messages(id,space,thread,sender,created,body,attachment,link,value) "
                                "VALUES('m',?,NULL,'u',?,'',0,0,?)"),
                 {kA, created.secondsSince1970(), canonicalJson(stored.toJson())});

    keepOld({makeMessage(QStringLiteral("m"), kA, created, QStringLiteral("older copy"))});

    EXPECT_EQ(cache->transientHistory().find(QStringLiteral("m"))->message, stored);
    EXPECT_EQ(raw->queryOne(QStringLiteral("SELECT count(*) FROM messages"))->integer(0), 0);
}

TEST_F(TransientHistoryTest, FailedStoreLeavesTheHistoryAsItWas)
{
    keepOld({message(QStringLiteral("a1"), kA, kOld)});
    const TransientHistory before = cache->transientHistory();
    // Only the lease of space B is missing. The batch below also holds a2 for space A, whose lease
    // still stands, and a2 must not be kept when b1 makes the store fail.
    raw->execute(QStringLiteral("DELETE FROM leases WHERE space=?"), {kB});

    EXPECT_EQ(storageErrorOf([&] { keepOld({message(QStringLiteral("a2"), kA, kOld), message(QStringLiteral("b1"), kB, kOld)}); }),
              StorageError::expiredLease());
    EXPECT_EQ(cache->transientHistory().entries(), before.entries());
    // The counter must be unchanged too, so a failed store uses up no numbers.
    EXPECT_EQ(cache->transientHistory().receivedOrder(), before.receivedOrder());
}

TEST_F(TransientHistoryTest, DestroyForgetsTheHistory)
{
    keepOld({message(QStringLiteral("a1"), kA, kOld)});
    cache->destroy();
    // The history can still be asked after destroy, and it answers as an empty one with its
    // counter at zero.
    EXPECT_TRUE(cache->transientHistory().isEmpty());
    EXPECT_EQ(cache->transientHistory().receivedOrder(), 0U);
}

} // namespace
