/*
 * Tests how the message cache guards a space's data with an access generation, a blocked flag and
 * a lease. A caller reads the generation before a request and hands it back with the answer. A
 * revocation in between raises the generation, blocks the space and drops the lease, so the late
 * answer is refused. Confirming the lease under the current generation opens the space again. The
 * tests act through the cache and use a raw connection to the same database to plant rows and to
 * see what was stored.
 */
#include "CacheTestSupport.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

// Comparison and stream output let the test macros compare whole rows and print both numbers when
// they differ.
struct GenerationRow {
    qint64 generation;
    qint64 blocked;
    friend bool operator==(const GenerationRow &, const GenerationRow &) = default;
    friend std::ostream &operator<<(std::ostream &os, const GenerationRow &row)
    {
        return os << "(" << row.generation << ", " << row.blocked << ")";
    }
};

const QString kA = QStringLiteral("spaces/A");
const QString kB = QStringLiteral("spaces/B");
const QString kC = QStringLiteral("spaces/C");

class AccessGenerationTest : public OpenCacheTest {
protected:
    AccessGenerationTest() : OpenCacheTest('g') {}

    // Reads the table directly, because asking the cache for a generation would create the missing
    // row. An absent row comes back as no value, which is distinct from an open row at zero.
    std::optional<GenerationRow> generationRow(const QString &space)
    {
        const auto row = raw->queryOne(QStringLiteral("SELECT generation,blocked FROM access_generations WHERE space=?"),
                                       {space});
        return row ? std::optional(GenerationRow{row->integer(0), row->integer(1)}) : std::nullopt;
    }

    std::optional<double> leaseTime(const QString &space)
    {
        const auto row = raw->queryOne(QStringLiteral("SELECT validated FROM leases WHERE space=?"), {space});
        return row ? std::optional(row->real(0)) : std::nullopt;
    }

    // Replaces an existing row, so a test can change the state of a space midway without going
    // through a revocation.
    void setGeneration(const QString &space, qint64 generation, qint64 blocked)
    {
        raw->execute(QStringLiteral("INSERT OR REPLACE INTO access_generations(space,generation,blocked) VALUES(?,?,?)"),
                     {space, generation, blocked});
    }

    // The result is dereferenced unchecked, which works for count queries because they return one
    // row even on an empty table.
    qint64 count(const QString &sql) { return raw->queryOne(sql)->integer(0); }
};

TEST_F(AccessGenerationTest, FirstReadCreatesAnOpenRowAtZeroAndLaterReadsChangeNothing)
{
    EXPECT_EQ(cache->accessGeneration(kA), 0);
    EXPECT_EQ(generationRow(kA), (GenerationRow{0, 0}));
    EXPECT_EQ(cache->accessGeneration(kA), 0);
    EXPECT_EQ(generationRow(kA), (GenerationRow{0, 0}));

    // Reading reports the generation of a blocked space but does not unblock it. Otherwise asking
    // for the number would undo a revocation.
    setGeneration(kA, 3, 1);
    EXPECT_EQ(cache->accessGeneration(kA), 3);
    EXPECT_EQ(generationRow(kA), (GenerationRow{3, 1})) << "a blocked space stays blocked";
}

TEST_F(AccessGenerationTest, RevocationRaisesTheGenerationBlocksAndDropsTheLease)
{
    // A space without a row counts as generation 0, so its first revocation writes 1 and blocks
    // it.
    cache->revokeAccess(kA);
    EXPECT_EQ(generationRow(kA), (GenerationRow{1, 1}));

    setGeneration(kB, 4, 0);
    cache->validateLease(kB, 4, now);
    cache->revokeAccess(kB);
    EXPECT_EQ(generationRow(kB), (GenerationRow{5, 1}));
    EXPECT_FALSE(leaseTime(kB));

    // After the revocation from 4 to 5 the new generation can be read, but the space remains
    // blocked until a lease is confirmed under it. That confirmation clears the flag and leaves
    // the number at 5.
    EXPECT_EQ(cache->accessGeneration(kB), 5);
    EXPECT_EQ(generationRow(kB), (GenerationRow{5, 1}));
    cache->validateLease(kB, 5, now);
    EXPECT_EQ(generationRow(kB), (GenerationRow{5, 0}));
}

TEST_F(AccessGenerationTest, LeaseConfirmationChecksTheCapturedGeneration)
{
    // Here "row" is the state before the call, where no value means no row, and "captured" is the
    // generation handed to the confirmation, where no value means that it is not checked.
    struct Case {
        const char *name;
        std::optional<GenerationRow> row;
        std::optional<qint64> captured;
        bool accepted;
        std::optional<GenerationRow> rowAfter;
    };
    // A missing row is compared as generation 0, so 0 is accepted and 3 refused, and neither
    // creates a row. With a row at 3, a captured 3 unblocks it while 2 leaves it blocked.
    const std::vector<Case> cases{
        {"no row, generation 0", std::nullopt, 0, true, std::nullopt},
        {"no row, generation 3", std::nullopt, 3, false, std::nullopt},
        {"current generation unblocks", GenerationRow{3, 1}, 3, true, GenerationRow{3, 0}},
        {"generation before a revocation", GenerationRow{3, 1}, 2, false, GenerationRow{3, 1}},
        {"no generation given", GenerationRow{7, 1}, std::nullopt, true, GenerationRow{7, 0}},
        {"no generation given, no row", std::nullopt, std::nullopt, true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both tables are cleared between cases, or a lease accepted in one case would make a
        // later refusal look as if it had stored something.
        raw->execute(QStringLiteral("DELETE FROM access_generations; DELETE FROM leases"));
        if (c.row) {
            setGeneration(kA, c.row->generation, c.row->blocked);
        }
        const auto error = storageErrorOf([&] { cache->validateLease(kA, c.captured, now); });
        if (c.accepted) {
            EXPECT_FALSE(error);
            EXPECT_EQ(leaseTime(kA), now.secondsSince1970());
        } else {
            // A refusal has to be complete: no lease is written and, as checked below, the row
            // keeps its generation and its blocked flag.
            EXPECT_EQ(error, StorageError::staleAccessGeneration());
            EXPECT_FALSE(leaseTime(kA));
        }
        EXPECT_EQ(generationRow(kA), c.rowAfter);
    }
}

// The batch stands in for a loop of accessGeneration() and validateLease() under the generation
// just read: the same generations come back and the same rows stay, whatever each space held.
TEST_F(AccessGenerationTest, ConfirmingManySpacesAtOnceLeavesWhatConfirmingEachInTurnLeaves)
{
    struct Space {
        QString id;
        std::optional<GenerationRow> row;
        std::optional<double> leaseAge;
    };
    // The mix covers spaces with no state, with a row only, with a lease only and with both, open
    // and blocked, and with fresh and expired leases. The last one is left out of the request and
    // must stay as planted.
    const QList<Space> spaces{
        {QStringLiteral("spaces/new"), std::nullopt, std::nullopt},
        {QStringLiteral("spaces/open"), GenerationRow{0, 0}, 10 * kDay},
        {QStringLiteral("spaces/revoked"), GenerationRow{3, 1}, std::nullopt},
        {QStringLiteral("spaces/leased"), GenerationRow{5, 0}, 60},
        {QStringLiteral("spaces/lease only"), std::nullopt, 2 * kDay},
        // Characters the id list must escape and carry through.
        {QStringLiteral("spaces/\"quoted\" \\ \u00e9\U0001F600"), GenerationRow{1, 1}, std::nullopt},
        {QStringLiteral("spaces/untouched"), GenerationRow{2, 1}, 30},
    };
    // Takes the connection as a parameter so that both databases start from the same rows.
    const auto plant = [&](SqliteConnection &db) {
        for (const Space &space : spaces) {
            if (space.row) {
                db.execute(QStringLiteral("INSERT INTO access_generations(space,generation,blocked) VALUES(?,?,?)"),
                           {space.id, space.row->generation, space.row->blocked});
            }
            if (space.leaseAge) {
                db.execute(QStringLiteral("INSERT INTO leases(space,validated) VALUES(?,?)"),
                           {space.id, now.addingSeconds(-*space.leaseAge).secondsSince1970()});
            }
        }
    };
    // Flattens both tables into one ordered list of strings, marked g or l, so a single comparison
    // covers all rows. Leases have no blocked column and show -1 there.
    const auto rows = [](SqliteConnection &db) {
        QStringList all;
        db.forEachRow(QStringLiteral("SELECT 'g',space,generation,blocked FROM access_generations UNION ALL "
                                     "SELECT 'l',space,validated,NULL FROM leases ORDER BY 1,2"),
                      {}, [&](const SqliteRow &row) {
                          all.append(QStringLiteral("%1 %2 %3 %4")
                                         .arg(row.text(0), row.text(1), QString::number(row.real(2), 'f', 3))
                                         .arg(row.optionalInteger(3).value_or(-1)));
                      });
        return all;
    };
    // Every space but the last, one of them twice.
    QStringList asked;
    for (qsizetype i = 0; i + 1 < spaces.size(); ++i) {
        asked.append(spaces.at(i).id);
    }
    // A repeated id must do no harm. Seven ids are asked for, but the result holds six entries.
    asked.append(spaces.at(1).id);

    plant(*raw);
    QHash<QString, qint64> oneByOne;
    // This is the reference run. Reading the generation right before confirming means the
    // confirmation cannot be stale, so blocked spaces are opened as well.
    for (const QString &space : asked) {
        const qint64 generation = cache->accessGeneration(space);
        cache->validateLease(space, generation, now);
        oneByOne.insert(space, generation);
    }
    const QStringList afterOneByOne = rows(*raw);

    // A second account gets its own database, so the batch starts from the planted state and not
    // from what the loop above left behind.
    const QString otherAccount = QStringLiteral("users/200");
    const auto batchCache = open(key, otherAccount);
    const auto batchRaw = rawConnection(key, otherAccount);
    plant(*batchRaw);
    EXPECT_EQ(batchCache->captureGenerationsAndValidateLeases(asked, now), oneByOne);
    // The comparison includes the space that was not asked for, which must keep its block and its
    // older lease in both databases.
    EXPECT_EQ(rows(*batchRaw), afterOneByOne);
    // Confirming does not raise the generation: the revoked space keeps its 3 and gains a valid
    // lease.
    EXPECT_EQ(oneByOne.value(QStringLiteral("spaces/revoked")), 3);
    EXPECT_TRUE(batchCache->hasValidLease(QStringLiteral("spaces/revoked"), now));
    EXPECT_TRUE(batchCache->captureGenerationsAndValidateLeases({}, now).isEmpty());
}

TEST_F(AccessGenerationTest, LeaseTimeIsStoredAsGivenEvenWhenEarlier)
{
    cache->validateLease(kA, std::nullopt, now);
    // The second confirmation is 500 seconds older than the first and still replaces it. The cache
    // keeps the time it was given, not the latest one.
    cache->validateLease(kA, std::nullopt, now.addingSeconds(-500));
    EXPECT_EQ(leaseTime(kA), now.addingSeconds(-500).secondsSince1970());
}

TEST_F(AccessGenerationTest, LeaseIsValidForADayAfterItsConfirmationAndNotBefore)
{
    EXPECT_FALSE(cache->hasValidLease(kA, now));
    cache->validateLease(kA, std::nullopt, now);

    EXPECT_TRUE(cache->hasValidLease(kA, now));
    // The end of the day is exclusive: one second before it the lease is valid, and at exactly one
    // day it has expired.
    EXPECT_TRUE(cache->hasValidLease(kA, now.addingSeconds(kDay - 1)));
    EXPECT_FALSE(cache->hasValidLease(kA, now.addingSeconds(kDay)));
    // A time before the confirmation is refused too, so a clock that was set back does not make a
    // lease count as valid.
    EXPECT_FALSE(cache->hasValidLease(kA, now.addingSeconds(-1)));
    EXPECT_FALSE(cache->hasValidLease(kB, now));
}

// The protocol: a generation read before a request, a revocation while the request is out, and
// the late answer is refused both as a lease confirmation and as messages.
TEST_F(AccessGenerationTest, AnswerFetchedBeforeARevocationIsNeverStored)
{
    // The space is new, so the captured generation is 0. The revocation raises it to 1, and both
    // attempts below still carry the 0.
    const qint64 captured = cache->accessGeneration(kA);
    cache->revokeAccess(kA);

    EXPECT_EQ(storageErrorOf([&] { cache->validateLease(kA, captured, now); }), StorageError::staleAccessGeneration());
    EXPECT_EQ(storageErrorOf([&] { cache->storeMessages({message(QStringLiteral("m1"), kA, 60)}, {{kA, captured}}, now); }),
              StorageError::staleAccessGeneration());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM messages")), 0);
    EXPECT_FALSE(cache->hasValidLease(kA, now));

    // Without a confirmation since, even a batch without generations is refused for the blocked space.
    EXPECT_EQ(storageErrorOf([&] { cache->storeMessages({message(QStringLiteral("m1"), kA, 60)}, {}, now); }),
              StorageError::expiredLease());

    // The way back is to read the generation again, now 1, confirm the lease under it, and only
    // then store the messages. Storing before confirming would be refused as above.
    const qint64 current = cache->accessGeneration(kA);
    cache->validateLease(kA, current, now);
    cache->storeMessages({message(QStringLiteral("m1"), kA, 60)}, {{kA, current}}, now);
    EXPECT_EQ(idsOf(cache->messages(kA, std::nullopt, now)), QStringList{QStringLiteral("m1")});
}

TEST_F(AccessGenerationTest, ForgettingAConversationDropsItsMessagesLeaseAndObjectButKeepsTheRest)
{
    const qint64 generation = confirm(*cache, kA);
    confirm(*cache, kB);
    // A generation is given for the first space alone. The second needs no entry, because its
    // confirmed lease is enough for a batch that names no generation for it.
    cache->storeMessages({message(QStringLiteral("a1"), kA, 60), message(QStringLiteral("b1"), kB, 60)},
                         {{kA, generation}}, now);
    // This message was never stored, yet deleting it leaves a tombstone, which must outlive the
    // forgotten conversation.
    cache->deleteMessage(QStringLiteral("a0"));
    // The draft shares its id with the forgotten conversation, which shows that objects are
    // removed by kind and id together and not by id alone.
    raw->execute(QStringLiteral("INSERT INTO objects(kind,id,value) VALUES('conversation',?,x'7b7d'), "
                                "('conversation',?,x'7b7d'), ('draft',?,x'7b7d')"),
                 {kA, kB, kA});

    cache->forgetConversation(kA);

    EXPECT_EQ(generationRow(kA), (GenerationRow{generation + 1, 1}));
    EXPECT_FALSE(leaseTime(kA));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM messages WHERE space='spaces/A'")), 0);
    // The search index has to shrink along with the messages. The one remaining entry belongs to
    // the other space.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM message_fts")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM objects WHERE kind='conversation'")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM objects WHERE kind='draft'")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM tombstones")), 1);
    EXPECT_EQ(idsOf(cache->messages(kB, std::nullopt, now)), QStringList{QStringLiteral("b1")});
}

TEST_F(AccessGenerationTest, PurgeBlocksEverySpaceItKnowsAndDropsAllMessagesAndLeases)
{
    setGeneration(kA, 2, 0);
    cache->validateLease(kA, 2, now);
    // This space gets a lease and messages but no generation row, since confirming without a
    // generation does not create one. The purge must find it all the same.
    cache->validateLease(kB, std::nullopt, now);
    cache->storeMessages({message(QStringLiteral("a1"), kA, 60), message(QStringLiteral("b1"), kB, 60)}, {}, now);
    cache->deleteMessage(QStringLiteral("gone"));
    raw->execute(QStringLiteral("INSERT INTO objects(kind,id,value) VALUES('conversation',?,x'7b7d')"), {kA});

    cache->purgeMessages();

    // The first space goes from 2 to 3. The second had no row, so it counts from 0 and is written
    // as 1. Both end up blocked, which also shuts out answers still on their way.
    EXPECT_EQ(generationRow(kA), (GenerationRow{3, 1}));
    EXPECT_EQ(generationRow(kB), (GenerationRow{1, 1}));
    // This check has to come before the next line, because asking the cache for the generation
    // creates the row.
    EXPECT_EQ(generationRow(kC), std::nullopt);
    EXPECT_EQ(cache->accessGeneration(kC), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM messages")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM message_fts")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM leases")), 0);
    // The purge is limited to messages, their index and the leases. The stored conversation object
    // and the tombstone of the deleted message remain.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM objects")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM tombstones")), 1);
}

} // namespace
