/*
 * Checks that the decoded message lists a cache keeps for reuse give the same messages as decoding
 * the file's rows anew. A fixture stores rows in two spaces and one thread, then makes each change
 * between two rounds of reads: the first lets lists be kept, the second would show one gone stale.
 * The expected lists come through a second connection to the same file, past the cache's own
 * reads. Further tests compare buffer addresses to tell a shared list from a new one, and drive
 * DecodedMessageCache directly for its versions, time bounds and byte budget.
 */
#include "CacheTestSupport.h"

#include "Store/DecodedMessageCache.h"
#include "Store/StoredMessage.h"

#include <functional>
#include <vector>

using namespace orvane;
using namespace orvane::testing;

namespace {

const QString kAccount = QStringLiteral("users/100");
const QString kA = QStringLiteral("spaces/A");
const QString kB = QStringLiteral("spaces/B");
// The thread lies in A, so its replies belong to two lists at once: the thread's own and that of
// the whole conversation.
const QString kThread = QStringLiteral("spaces/A/threads/t");

// Without a threadID the place is the whole conversation, thread replies included.
struct Place {
    QString spaceID;
    std::optional<QString> threadID;
};

class DecodedMessageReuseTest : public OpenCacheTest {
protected:
    // The limit has to be set before SetUp runs, because the base class opens the cache there and
    // hands it the limits at that moment.
    DecodedMessageReuseTest() : OpenCacheTest('r')
    {
        // Room for the rows the changes below make until a batch of three into B trims A's oldest row.
        limits.messageLimit = 10;
    }

    void SetUp() override
    {
        OpenCacheTest::SetUp();
        // Confirming needs the open cache, and the reads below need the leases.
        generations = {{kA, confirm(*cache, kA)}, {kB, confirm(*cache, kB)}};
        // Ages are seconds before now. a-oldest is 3600 seconds from leaving the window and a-old
        // just 1800, so a-old is the earliest row, whatever the ids suggest. a-2 and a-3 share a
        // time, which leaves their order to the id.
        cache->storeMessages({message("a-oldest", kA, kRetention - 3600), message("a-old", kA, kRetention - 1800),
                              message("a-1", kA, 5000),
                              message("a-2", kA, 4000), message("a-3", kA, 4000),
                              message("reply-1", kA, 3000, "in thread", kThread), message("b-1", kB, 2000),
                              message("b-2", kB, 1000)},
                             generations, now);
    }

    // The place's messages as a read of the file gives them, decoded afresh.
    QList<ChatMessage> freshlyDecoded(const Place &place) const
    {
        // The strict comparison leaves out a row created exactly 90 days before now.
        QString sql = QStringLiteral("SELECT value FROM messages WHERE space=? AND created>?");
        QList<SqliteValue> arguments{place.spaceID, now.addingSeconds(-kRetention).secondsSince1970()};
        if (place.threadID) {
            sql += QStringLiteral(" AND thread=?");
            arguments.append(*place.threadID);
        }
        QList<ChatMessage> messages;
        for (const SqliteRow &row : raw->query(sql + QStringLiteral(" ORDER BY created,id"), arguments)) {
            messages.append(StoredMessage::decode(row.blob(0)));
        }
        return messages;
    }

    // Both cached reads of every place, each after the other had been read (and so kept) first.
    void expectEveryPlaceAsFresh()
    {
        for (const Place &place : {Place{kA, std::nullopt}, Place{kA, kThread}, Place{kB, std::nullopt}}) {
            SCOPED_TRACE((place.spaceID + QLatin1Char(' ') + place.threadID.value_or(QString())).toStdString());
            const QList<ChatMessage> expected = freshlyDecoded(place);
            EXPECT_EQ(cache->messages(place.spaceID, place.threadID, now), expected);
            EXPECT_EQ(cache->snapshot({kAccount, place.spaceID, place.threadID}, std::nullopt, now).messages, expected);
        }
    }

    // Takes the row as it is stored at the moment of the call, so that one revision builds on
    // those before it. The id must belong to a row of A inside the window, since the search result
    // is dereferenced directly.
    ChatMessage revised(const QString &id, const std::function<void(ChatMessage &)> &change)
    {
        const QList<ChatMessage> stored = freshlyDecoded({kA, std::nullopt});
        ChatMessage message =
            *std::find_if(stored.cbegin(), stored.cend(), [&](const ChatMessage &m) { return m.id == id; });
        message.updatedAt = now;
        change(message);
        return message;
    }

    // The access generation of each space, as storeMessages takes them. Forgetting or purging
    // moves a generation on, so the changes that do so must refresh this map.
    QHash<QString, qint64> generations;
};

TEST_F(DecodedMessageReuseTest, EveryKindOfChangeReadsAsAFreshDecode)
{
    // The lambdas capture by reference and run in this order, each on the rows, the time and the
    // generations the ones before it left behind. Moving an entry can change what a later one
    // tests.
    const std::vector<std::pair<const char *, std::function<void()>>> changes{
        {"nothing", [] {}},
        {"a new message", [&] { cache->storeMessages({message("a-4", kA, 100)}, generations, now); }},
        {"an edit",
         [&] {
             cache->storeMessages({revised("a-1", [](ChatMessage &m) { m.text = QStringLiteral("edited"); })},
                                  generations, now);
         }},
        {"a reaction",
         [&] {
             cache->storeMessages(
                 {revised("a-2", [](ChatMessage &m) { m.reactions.append({QStringLiteral("👍"), 1, std::nullopt}); })},
                 generations, now);
         }},
        {"a thread reply",
         [&] { cache->storeMessages({message("reply-2", kA, 50, "again", kThread)}, generations, now); }},
        {"a deletion by id", [&] { cache->deleteMessage(QStringLiteral("a-3")); }},
        {"a deletion in a batch",
         [&] { cache->storeMessages({revised("a-2", [](ChatMessage &m) { m.isDeleted = true; })}, generations, now); }},
        {"new sender names",
         [&] {
             // Each row here was sent by users/7, so the rename concerns the whole list rather
             // than a single id.
             cache->applyMemberIdentities({ChatMember{QStringLiteral("users/7"), QStringLiteral("Ada Lovelace"),
                                                      std::nullopt, std::nullopt, std::nullopt}},
                                          kA, generations.value(kA), std::nullopt, std::nullopt, now);
         }},
        {"another space's batch trimming the oldest rows",
         [&] {
             // Eight rows at first, plus a-4 and reply-2, less a-3 and a-2, make eight; these
             // three bring them to eleven, one over the limit, and a-old goes. A's list thus
             // changes through a batch that names B alone. The next change moves now on by 7200
             // seconds, which puts a-oldest 3600 seconds outside the window.
             cache->storeMessages({message("b-3", kB, 30), message("b-4", kB, 20), message("b-5", kB, 10)},
                                  generations, now);
         }},
        {"a message ageing out of the window", [&] { now = now.addingSeconds(7200); }},
        {"a store pruning the aged rows", [&] { cache->storeMessages({}, generations, now); }},
        {"a write by another connection",
         [&] {
             // The cache does not carry out this write itself, so it has to notice a commit made
             // through another connection.
             const ChatMessage planted = message("a-planted", kA, 5);
             raw->execute(QStringLiteral("INSERT INTO messages(id,space,thread,sender,created,body,attachment,link,"
                                         "value) VALUES(?,?,NULL,?,?,?,0,0,?)"),
                          {planted.id, planted.spaceID, planted.senderID, planted.createdAt.secondsSince1970(),
                           planted.text, StoredMessage::encode(planted)});
         }},
        {"a conversation forgotten and confirmed again",
         [&] {
             // The generation taken before the forgetting is out of date, so B is confirmed under
             // a new one before it is read again.
             cache->forgetConversation(kB);
             generations.insert(kB, confirm(*cache, kB));
         }},
        {"messages purged and confirmed again",
         [&] {
             // Purging reaches both spaces, so both need a new generation and lease.
             cache->purgeMessages();
             generations = {{kA, confirm(*cache, kA)}, {kB, confirm(*cache, kB)}};
         }},
    };
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        // Reading before the change gives the cache a list to reuse; without it the second round
        // could pass by decoding from scratch.
        expectEveryPlaceAsFresh();
        change();
        expectEveryPlaceAsFresh();
    }
}

TEST_F(DecodedMessageReuseTest, ReadingAPlaceAgainSharesWhatWasDecodedUntilItsRowsChange)
{
    // QList shares its buffer between copies, so equal constData() addresses mean the same decoded
    // list. Holding this copy also keeps the buffer alive, so a new list cannot turn up at the
    // same address.
    const QList<ChatMessage> first = cache->snapshot({kAccount, kA, std::nullopt}, std::nullopt, now).messages;
    EXPECT_EQ(cache->messages(kA, std::nullopt, now).constData(), first.constData());

    // A write to another space, and a draft saved in the same call, leave A's list as it was.
    cache->storeMessages({message("b-3", kB, 30)}, generations, now);
    const ChatDraft leaving{{kAccount, kB, std::nullopt}, QStringLiteral("typed in B"), std::nullopt, now};
    EXPECT_EQ(cache->snapshot({kAccount, kA, std::nullopt}, leaving, now).messages.constData(), first.constData());
    // So does A's history fetched again, equal to what is stored: the shown list stays the one read.
    cache->storeMessages(first, generations, now);
    EXPECT_EQ(cache->messages(kA, std::nullopt, now).constData(), first.constData());

    cache->storeMessages({message("a-4", kA, 100)}, generations, now);
    const QList<ChatMessage> changed = cache->messages(kA, std::nullopt, now);
    EXPECT_NE(changed.constData(), first.constData());
    EXPECT_EQ(idsOf(changed).last(), QStringLiteral("a-4"));
}

TEST_F(DecodedMessageReuseTest, EachAccountsCacheReadsItsOwnRows)
{
    // Same folder and same space id, but another account and so another file. Reading the two
    // caches in turn would show a list handed across.
    auto other = open(testKey('o'), QStringLiteral("users/200"));
    const qint64 generation = confirm(*other, kA);
    other->storeMessages({message("other-account", kA, 10)}, {{kA, generation}}, now);

    EXPECT_EQ(idsOf(other->messages(kA, std::nullopt, now)), QStringList{"other-account"});
    expectEveryPlaceAsFresh();
    EXPECT_EQ(idsOf(other->snapshot({QStringLiteral("users/200"), kA, std::nullopt}, std::nullopt, now).messages),
              QStringList{"other-account"});
}

// Builds a list of version {1, 1}, read with bound 0, holding one message per creation time. The
// ids join space and time, as in spaces/A3 for time 3.
DecodedMessageCache::List decodedList(const QString &spaceID, qint64 encodedBytes, QList<double> created = {1, 2, 3})
{
    DecodedMessageCache::List list{spaceID, std::nullopt, {1, 1}, 0, {}, created, encodedBytes};
    for (const double time : created) {
        list.messages.append(makeMessage(spaceID + QString::number(time), spaceID,
                                         Timestamp::fromSecondsSince1970(time)));
    }
    return list;
}

TEST(DecodedMessageCacheTest, AListIsFoundOnlyUnderItsVersionAndForLaterBounds)
{
    DecodedMessageCache cache(1'000'000);
    cache.insert(decodedList(kA, 100));

    EXPECT_FALSE(cache.find(kA, kThread, {1, 1}, 0));
    EXPECT_FALSE(cache.find(kB, std::nullopt, {1, 1}, 0));
    ASSERT_TRUE(cache.find(kA, std::nullopt, {1, 1}, 0));
    // With times 1, 2 and 3, bound 0 takes in all three, while bound 2 leaves the last alone.
    EXPECT_EQ(cache.find(kA, std::nullopt, {1, 1}, 0)->size(), 3);
    // A later bound leaves out the rows at or before it.
    EXPECT_EQ(idsOf(*cache.find(kA, std::nullopt, {1, 1}, 2)), QStringList{"spaces/A3"});
    // An earlier bound than the one last read with could take in rows the list never held.
    EXPECT_FALSE(cache.find(kA, std::nullopt, {1, 1}, 1));

    // Inserted anew before each lookup, as a lookup under another version may drop the list. A
    // difference in either half of the version is enough for a miss.
    cache.insert(decodedList(kA, 100));
    EXPECT_FALSE(cache.find(kA, std::nullopt, {2, 1}, 0));
    cache.insert(decodedList(kA, 100));
    EXPECT_FALSE(cache.find(kA, std::nullopt, {1, 2}, 0));
    // The miss released the outdated list instead of just passing it over.
    EXPECT_EQ(cache.bytes(), 0);
}

TEST(DecodedMessageCacheTest, TheLeastRecentlyUsedListsGoFirstAndAnOversizedOneIsNotKept)
{
    // What a list counts for: its encoded bytes twice, plus a ChatMessage and a creation time for
    // each of the three rows. The budget holds exactly two such lists.
    const qint64 one = 2 * 1000 + 3 * qint64(sizeof(ChatMessage) + sizeof(double));
    DecodedMessageCache cache(2 * one);
    cache.insert(decodedList(kA, 1000));
    cache.insert(decodedList(kB, 1000));
    // This lookup makes A the more recently used, so B is the one to go when C comes in.
    EXPECT_TRUE(cache.find(kA, std::nullopt, {1, 1}, 0));

    cache.insert(decodedList(QStringLiteral("spaces/C"), 1000));
    EXPECT_TRUE(cache.find(kA, std::nullopt, {1, 1}, 0));
    EXPECT_FALSE(cache.find(kB, std::nullopt, {1, 1}, 0));
    EXPECT_TRUE(cache.find(QStringLiteral("spaces/C"), std::nullopt, {1, 1}, 0));

    // D's encoded bytes alone count 6000. It is turned away without pushing out A or C, which the
    // unchanged total below confirms.
    cache.insert(decodedList(QStringLiteral("spaces/D"), 3000));
    EXPECT_FALSE(cache.find(QStringLiteral("spaces/D"), std::nullopt, {1, 1}, 0));
    EXPECT_TRUE(cache.find(kA, std::nullopt, {1, 1}, 0));
    EXPECT_EQ(cache.bytes(), 2 * one);

    cache.clear();
    EXPECT_FALSE(cache.find(kA, std::nullopt, {1, 1}, 0));
    EXPECT_EQ(cache.bytes(), 0);
}

} // namespace
