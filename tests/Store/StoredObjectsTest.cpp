#include "CacheTestSupport.h"

#include "Platform/Json.h"

#include <limits>

using namespace orvane;
using namespace orvane::testing;

namespace {

Conversation conversation(const QString &id, const QString &title, Timestamp lastActivity)
{
    return Conversation(id, title, Conversation::Kind::space, QString(), lastActivity, false, false, 2, std::nullopt,
                        std::nullopt);
}

QStringList titlesOf(const QList<Conversation> &conversations)
{
    QStringList titles;
    for (const Conversation &conversation : conversations) {
        titles.append(conversation.title);
    }
    return titles;
}

class StoredObjectsTest : public CacheTest {
protected:
    void SetUp() override
    {
        CacheTest::SetUp();
        cache = open(testKey('s'));
    }

    // The raw value of one objects row, as a later version reading the file would see it.
    std::optional<QByteArray> rawValue(const QString &kind, const QString &id)
    {
        return cache->read([&](SqliteConnection &db) -> std::optional<QByteArray> {
            const auto row = db.queryOne(QStringLiteral("SELECT value FROM objects WHERE kind=? AND id=?"), {kind, id});
            return row ? std::optional(row->blob(0)) : std::nullopt;
        });
    }

    void writeRaw(const QString &kind, const QString &id, const QByteArray &value)
    {
        cache->write([&](SqliteConnection &db) {
            db.execute(QStringLiteral("INSERT OR REPLACE INTO objects(kind,id,value) VALUES(?,?,?)"), {kind, id, value});
        });
    }

    std::unique_ptr<CacheDatabase> cache;
};

TEST_F(StoredObjectsTest, AnEmptyCacheHasNoConversationsMarkersOrCursor)
{
    EXPECT_TRUE(cache->conversations().isEmpty());
    EXPECT_TRUE(cache->localReadMarkers().isEmpty());
    EXPECT_EQ(cache->relayCursor(QStringLiteral("device-1")), 0);
}

TEST_F(StoredObjectsTest, ConversationsComeBackNewestActivityFirstAndReplaceByID)
{
    const Timestamp ten{700'000'000};
    cache->saveConversations({conversation("spaces/A", "ten", ten), conversation("spaces/B", "twelve", ten.addingSeconds(7200)),
                              conversation("spaces/C", "eleven", ten.addingSeconds(3600))});
    EXPECT_EQ(titlesOf(cache->conversations()), (QStringList{"twelve", "eleven", "ten"}));

    // A list without a stored conversation leaves it; a list naming one twice stores the later entry.
    cache->saveConversations({conversation("spaces/A", "renamed", ten), conversation("spaces/A", "renamed again", ten)});
    EXPECT_EQ(titlesOf(cache->conversations()), (QStringList{"twelve", "eleven", "renamed again"}));

    const Conversation full = conversation("spaces/D", "full", ten.addingSeconds(-1));
    Conversation withEverything = full;
    withEverything.avatarMembers = QList<ChatMember>{{"users/1", "Ann", "ann@example.com", QUrl("https://p/1"), "HUMAN"}};
    withEverything.newestRootAt = ten;
    withEverything.isAppConversation = false;
    cache->saveConversations({withEverything});
    EXPECT_EQ(cache->conversations().last(), withEverything);
}

TEST_F(StoredObjectsTest, AListSavedAgainUnchangedLeavesTheFileAsItWas)
{
    const Timestamp ten{700'000'000};
    const QList<Conversation> list{conversation("spaces/A", "a", ten), conversation("spaces/B", "b", ten)};
    cache->saveConversations(list);
    const QByteArray before = fileBytes(databasePath());
    cache->saveConversations(list);
    EXPECT_EQ(fileBytes(databasePath()), before);

    cache->saveConversations({list.first(), conversation("spaces/B", "renamed", ten)});
    EXPECT_NE(fileBytes(databasePath()), before);
    EXPECT_EQ(titlesOf(cache->conversations()), (QStringList{"a", "renamed"}));
}

TEST_F(StoredObjectsTest, ConversationsWithEqualActivityComeInTheOrderOfTheirIDs)
{
    const Timestamp same{700'000'000};
    // Saved against their ids' order; U+FF21 comes before U+1F600 in the key, though its UTF-16
    // code unit is the greater.
    cache->saveConversations({conversation(QStringLiteral("spaces/\U0001F600"), "emoji", same),
                              conversation(QStringLiteral("spaces/\uFF21"), "fullwidth", same),
                              conversation("spaces/B", "b", same), conversation("spaces/A", "a", same),
                              conversation("spaces/C", "c", same.addingSeconds(1))});
    EXPECT_EQ(titlesOf(cache->conversations()), (QStringList{"c", "a", "b", "fullwidth", "emoji"}));
}

// A list long enough to be decoded in several chunks side by side, with many equal times spread
// over them, comes back as one stable sort of the rows in key order would give it.
TEST_F(StoredObjectsTest, ALongListIsSortedStablyAcrossItsChunks)
{
    QList<Conversation> saved;
    for (int i = 0; i < 2'000; ++i) {
        // Saved out of key order, with seven distinct times.
        const int key = (i * 7'919) % 2'000;
        saved.append(conversation(QStringLiteral("spaces/%1").arg(key, 4, 10, QLatin1Char('0')),
                                  QStringLiteral("c%1").arg(key), Timestamp{double(700'000'000 + (key * 31) % 7)}));
    }
    cache->saveConversations(saved);
    QList<Conversation> expected = saved;
    std::sort(expected.begin(), expected.end(), [](const Conversation &a, const Conversation &b) { return a.id < b.id; });
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Conversation &a, const Conversation &b) { return a.lastActivity > b.lastActivity; });
    EXPECT_EQ(cache->conversations(), expected);
}

// Records of every shape come back as saved over many chunks: texts in other scripts and with
// emoji, empty fields, escapes, long and short values side by side.
TEST_F(StoredObjectsTest, EveryKindOfRecordComesBackAsSavedOverManyChunks)
{
    const QStringList titles{QStringLiteral("Équipe 日本語 👩‍👩‍👧"), QString(), QStringLiteral("quote \" back\\slash / tab\t"),
                             QStringLiteral("עברית مرحبا"), QStringLiteral("long ").repeated(300)};
    QList<Conversation> saved;
    for (int i = 0; i < 1'300; ++i) {
        Conversation record = conversation(QStringLiteral("spaces/%1").arg(i, 4, 10, QLatin1Char('0')),
                                           titles.at(i % titles.size()), Timestamp{double(700'000'000 - i)});
        record.subtitle = titles.at((i + 2) % titles.size());
        if (i % 7 == 0) {
            record.avatarMembers = QList<ChatMember>{{"users/1", "Zoë", "", std::nullopt, "HUMAN"}};
        }
        saved.append(record);
    }
    cache->saveConversations(saved);
    EXPECT_EQ(cache->conversations(), saved);
}

TEST_F(StoredObjectsTest, AConversationThatDoesNotDecodeFailsTheWholeList)
{
    for (const int count : {1, 1'500}) {
        SCOPED_TRACE(count);
        cache = open(testKey('s'));
        QList<Conversation> list;
        for (int i = 0; i < count; ++i) {
            list.append(conversation(QStringLiteral("spaces/A%1").arg(i), QStringLiteral("a"), Timestamp{double(i)}));
        }
        cache->saveConversations(list);
        writeRaw(QStringLiteral("conversation"), QStringLiteral("spaces/B"), R"({"id":"spaces/B","kind":"space"})");
        EXPECT_THROW((void)cache->conversations(), JsonError);
    }
}

// The list is encoded in chunks side by side, a window of them at a time: one that cannot be
// written fails the whole save, in the first window before anything is written, in a later one
// after the first window's records were, and nothing of either save is stored.
TEST_F(StoredObjectsTest, AConversationThatCannotBeEncodedFailsTheWholeSave)
{
    for (const qsizetype broken : {qsizetype(1'200), qsizetype(4'500)}) {
        SCOPED_TRACE(broken);
        QList<Conversation> list;
        for (int i = 0; i < 5'000; ++i) {
            list.append(conversation(QStringLiteral("spaces/A%1").arg(i), QStringLiteral("a"), Timestamp{double(i)}));
        }
        list[broken].lastActivity = Timestamp{std::numeric_limits<double>::infinity()};
        EXPECT_THROW(cache->saveConversations(list), JsonError);
        EXPECT_TRUE(cache->conversations().isEmpty());
    }
}

TEST_F(StoredObjectsTest, SavingConversationsIsOneTransactionEndingWithTheCapacityCheck)
{
    // A cache whose other contents alone exceed the size limit refuses every write, even an empty list.
    limits.sizeLimit = 1;
    cache = open(testKey('s'));
    EXPECT_EQ(storageErrorOf([&] { cache->saveConversations({}); }), StorageError::capacityExceeded());
    EXPECT_EQ(storageErrorOf([&] { cache->saveConversations({conversation("spaces/A", "a", Timestamp{1})}); }),
              StorageError::capacityExceeded());
    EXPECT_EQ(storageErrorOf([&] { cache->saveRelayCursor(4, "device"); }), StorageError::capacityExceeded());
    EXPECT_EQ(storageErrorOf([&] { cache->recordLocalRead("spaces/A", Timestamp{1}); }), StorageError::capacityExceeded());
    EXPECT_FALSE(rawValue("conversation", "spaces/A"));
    EXPECT_FALSE(rawValue("relayCursor", "device"));
    EXPECT_FALSE(rawValue("localRead", "spaces/A"));
}

TEST_F(StoredObjectsTest, LocalReadMarkersOnlyMoveForwardAndAreBareNumbers)
{
    const Timestamp ten{700'000'000.25};
    cache->recordLocalRead(QStringLiteral("spaces/A"), ten);
    cache->recordLocalRead(QStringLiteral("spaces/A"), ten.addingSeconds(-3600));
    cache->recordLocalRead(QStringLiteral("spaces/B"), ten.addingSeconds(5));
    EXPECT_EQ(cache->localReadMarkers(), (QHash<QString, Timestamp>{{"spaces/A", ten}, {"spaces/B", ten.addingSeconds(5)}}));
    EXPECT_EQ(rawValue("localRead", "spaces/A"), QByteArray("700000000.25"));

    // An equal time writes nothing, so even a full cache accepts it.
    limits.sizeLimit = 1;
    cache = open(testKey('s'));
    EXPECT_NO_THROW(cache->recordLocalRead(QStringLiteral("spaces/A"), ten));
}

TEST_F(StoredObjectsTest, AMarkerThatDoesNotDecodeFailsReadingAndRecording)
{
    writeRaw(QStringLiteral("localRead"), QStringLiteral("spaces/A"), R"({"at":1})");
    EXPECT_THROW((void)cache->localReadMarkers(), JsonError);
    EXPECT_THROW(cache->recordLocalRead(QStringLiteral("spaces/A"), Timestamp{1}), JsonError);
    EXPECT_EQ(rawValue("localRead", "spaces/A"), QByteArray(R"({"at":1})"));
}

TEST_F(StoredObjectsTest, RelayCursorsArePerKeyAndAlwaysReplaced)
{
    cache->saveRelayCursor(5, QStringLiteral("device-1"));
    cache->saveRelayCursor(3, QStringLiteral("device-1"));
    cache->saveRelayCursor(std::numeric_limits<qint64>::max(), QStringLiteral("device-2"));
    EXPECT_EQ(cache->relayCursor(QStringLiteral("device-1")), 3);
    EXPECT_EQ(cache->relayCursor(QStringLiteral("device-2")), std::numeric_limits<qint64>::max());
    EXPECT_EQ(rawValue("relayCursor", "device-1"), QByteArray("3"));

    writeRaw(QStringLiteral("relayCursor"), QStringLiteral("device-3"), "2.5");
    EXPECT_THROW((void)cache->relayCursor(QStringLiteral("device-3")), JsonError);
}

TEST_F(StoredObjectsTest, EveryOperationAfterDestroyIsPurged)
{
    cache->destroy();
    EXPECT_EQ(storageErrorOf([&] { (void)cache->conversations(); }), StorageError::purged());
    EXPECT_EQ(storageErrorOf([&] { cache->saveConversations({}); }), StorageError::purged());
    EXPECT_EQ(storageErrorOf([&] { cache->recordLocalRead("spaces/A", Timestamp{1}); }), StorageError::purged());
    EXPECT_EQ(storageErrorOf([&] { (void)cache->localReadMarkers(); }), StorageError::purged());
    EXPECT_EQ(storageErrorOf([&] { (void)cache->relayCursor("d"); }), StorageError::purged());
    EXPECT_EQ(storageErrorOf([&] { cache->saveRelayCursor(1, "d"); }), StorageError::purged());
}

} // namespace
