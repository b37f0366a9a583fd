#include "CacheTestSupport.h"

#include "Chat/KeychainItem.h"
#include "Platform/Crypto.h"
#include "Platform/Json.h"
#include "Store/CacheSchema.h"
#include "Store/SqliteError.h"
#include "Store/SqliteMigrator.h"

#include <QDir>
#include <QUuid>

#include <csignal>
#include <sys/stat.h>

#include <functional>
#include <thread>

using namespace orvane;
using namespace orvane::testing;
using Operation = InMemoryKeychain::Operation;

namespace {

const QStringList kAllMigrations{QStringLiteral("v1"), QStringLiteral("v2-access-generation"),
                                 QStringLiteral("v3-search-metadata"), QStringLiteral("v4-identity-metadata"),
                                 QStringLiteral("v5-search-filters")};

QSet<QString> appliedMigrations(SqliteConnection &db)
{
    return SqliteMigrator().appliedIdentifiers(db);
}

QString schemaSql(SqliteConnection &db, const QString &name)
{
    const auto row = db.queryOne(QStringLiteral("SELECT sql FROM sqlite_master WHERE name=?"), {name});
    return row ? row->text(0) : QString();
}

qint64 messageRows(SqliteConnection &db)
{
    return db.queryOne(QStringLiteral("SELECT count(*) FROM messages"))->integer(0);
}

// Builds a cache file by hand, migrated with the first `migrationCount` migrations only.
void buildFile(const QString &path, const QByteArray &key, qsizetype migrationCount)
{
    SqliteConnection db(path, keyedOptions(key));
    SqliteMigrator migrator;
    CacheSchema::registerMigrations(migrator, 0, migrationCount);
    migrator.migrate(db);
}

class CacheDatabaseTest : public CacheTest {
protected:
    // Stores one message of "spaces/A" and confirms the space, so that a reopened cache can read it.
    void storeOneMessage(CacheDatabase &cache)
    {
        const qint64 generation = confirm(cache, QStringLiteral("spaces/A"));
        cache.storeMessages({message(QStringLiteral("m1"), QStringLiteral("spaces/A"), 60)},
                            {{QStringLiteral("spaces/A"), generation}}, now);
    }

    QStringList storedIDs(CacheDatabase &cache) { return idsOf(cache.messages(QStringLiteral("spaces/A"), std::nullopt, now)); }
};

TEST_F(CacheDatabaseTest, FirstUseMakesPrivateFoldersAStoredKeyAndAFullyMigratedPrivateFile)
{
    const QString directory = folder.filePath(QStringLiteral("data/Orvane"));
    const auto cache = std::make_unique<CacheDatabase>(QStringLiteral("users/100"), directory, std::nullopt, environment());

    EXPECT_EQ(permissions(folder.filePath(QStringLiteral("data"))), 0700);
    EXPECT_EQ(permissions(directory), 0700);
    const QString hash = CacheDatabase::hashAccount(QStringLiteral("users/100"));
    EXPECT_EQ(hash, crypto::sha256Hex("users/100"));
    EXPECT_EQ(cache->databaseURL, directory + QLatin1Char('/') + hash + QStringLiteral(".sqlite"));
    EXPECT_EQ(permissions(cache->databaseURL), 0600);
    EXPECT_FALSE(cache->injectedKey);

    const std::optional<QByteArray> key = keychain->stored(QStringLiteral("Orvane.database"), hash);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 32);

    SqliteConnection raw(cache->databaseURL, keyedOptions(*key));
    EXPECT_EQ(appliedMigrations(raw), QSet<QString>(kAllMigrations.cbegin(), kAllMigrations.cend()));
    for (const char *name : {"objects", "messages", "message_fts", "leases", "tombstones", "access_generations",
                             "messages_space", "messages_search_metadata", "messages_space_cover",
                             "messages_sender_cover", "messages_link_cover", "messages_attachment_cover",
                             "message_insert", "message_delete"}) {
        EXPECT_FALSE(schemaSql(raw, QLatin1String(name)).isEmpty()) << name;
    }
    EXPECT_TRUE(schemaSql(raw, QStringLiteral("message_update")).contains(QLatin1String("AFTER UPDATE OF body")));

    cache->read([](SqliteConnection &db) {
        EXPECT_EQ(db.queryOne(QStringLiteral("PRAGMA temp_store"))->integer(0), 2) << "MEMORY";
        EXPECT_EQ(db.queryOne(QStringLiteral("PRAGMA secure_delete"))->integer(0), 1);
        EXPECT_EQ(db.queryOne(QStringLiteral("PRAGMA cache_size"))->integer(0), -8000);
    });
}

TEST_F(CacheDatabaseTest, SecondUseReadsTheStoredKeyKeepsTheContentAndMakesTheFilePrivateAgain)
{
    storeOneMessage(*open());
    const QByteArray key = *storedKey();
    ASSERT_EQ(::chmod(QFile::encodeName(databasePath()).constData(), 0644), 0);
    const qsizetype callsBefore = keychain->calls().size();

    const auto cache = open();

    EXPECT_EQ(storedIDs(*cache), QStringList{QStringLiteral("m1")});
    EXPECT_EQ(permissions(databasePath()), 0600);
    EXPECT_EQ(*storedKey(), key);
    for (const auto &call : keychain->calls().mid(callsBefore)) {
        EXPECT_EQ(call.operation, Operation::copy) << "the second use only reads the key";
    }
}

TEST_F(CacheDatabaseTest, StoredKeyWithoutAFileMakesANewDatabaseWithThatKey)
{
    const QByteArray key = testKey('s');
    keychain->store(CacheDatabase::keychainService(), CacheDatabase::hashAccount(QStringLiteral("users/100")), key);

    open();

    EXPECT_EQ(*storedKey(), key);
    EXPECT_EQ(appliedMigrations(*rawConnection(key)).size(), kAllMigrations.size());
}

TEST_F(CacheDatabaseTest, FileWithoutAStoredKeyIsReplacedWithItsCompanionsUnderANewKey)
{
    storeOneMessage(*open());
    const QByteArray oldKey = *storedKey();
    keychain = std::make_shared<InMemoryKeychain>();
    for (const char *suffix : {"-wal", "-shm", "-journal"}) {
        QFile companion(databasePath() + QLatin1String(suffix));
        ASSERT_TRUE(companion.open(QIODevice::WriteOnly));
        companion.write("left over");
    }

    const auto cache = open();

    ASSERT_TRUE(storedKey());
    EXPECT_NE(*storedKey(), oldKey);
    for (const char *suffix : {"-wal", "-shm", "-journal"}) {
        EXPECT_FALSE(QFile::exists(databasePath() + QLatin1String(suffix))) << suffix;
    }
    EXPECT_EQ(messageRows(*rawConnection(*storedKey())), 0);
}

TEST_F(CacheDatabaseTest, KeychainKeyThatDoesNotFitTheFileStartsAnEmptyDatabaseAndKeepsTheKey)
{
    storeOneMessage(*open(testKey('a')));
    const QByteArray keychainKey = testKey('b');
    keychain->store(CacheDatabase::keychainService(), CacheDatabase::hashAccount(QStringLiteral("users/100")),
                    keychainKey);

    open();

    EXPECT_EQ(*storedKey(), keychainKey);
    EXPECT_EQ(messageRows(*rawConnection(keychainKey)), 0);
    for (const auto &call : keychain->calls()) {
        EXPECT_EQ(call.operation, Operation::copy) << "the key in force is never replaced";
    }
}

TEST_F(CacheDatabaseTest, GivenKeyThatDoesNotFitTheFileFailsAndLeavesTheFile)
{
    storeOneMessage(*open(testKey('a')));
    const QByteArray before = fileBytes(databasePath());

    try {
        open(testKey('b'));
        FAIL() << "a wrong given key opened the file";
    } catch (const SqliteError &error) {
        EXPECT_TRUE(error.isNotADatabase()) << error.what();
    }
    EXPECT_EQ(fileBytes(databasePath()), before);
    EXPECT_EQ(storedIDs(*open(testKey('a'))), QStringList{QStringLiteral("m1")});
}

TEST_F(CacheDatabaseTest, KeysShorterThan32BytesAreRefusedLongerOnesAccepted)
{
    EXPECT_EQ(storageErrorOf([&] { open(QByteArray(31, 'k')); }), StorageError::invalidKey());
    keychain->store(CacheDatabase::keychainService(), CacheDatabase::hashAccount(QStringLiteral("users/100")),
                    QByteArray(31, 'k'));
    EXPECT_EQ(storageErrorOf([&] { open(); }), StorageError::invalidKey());
    EXPECT_FALSE(QFile::exists(databasePath()));

    const auto cache = open(QByteArray(33, 'k'));
    EXPECT_TRUE(cache->injectedKey);
    EXPECT_EQ(permissions(databasePath()), 0600);
}

TEST_F(CacheDatabaseTest, FileAtVersionThreeGetsOnlyTheMigrationsAfterIt)
{
    const QByteArray key = testKey('k');
    buildFile(databasePath(), key, 3);
    {
        const auto raw = rawConnection(key);
        EXPECT_EQ(appliedMigrations(*raw).size(), 3);
        EXPECT_FALSE(schemaSql(*raw, QStringLiteral("message_update")).contains(QLatin1String("UPDATE OF body")));
        raw->execute(QStringLiteral("INSERT INTO tombstones(id) VALUES('kept')"));
    }

    open(key);

    const auto raw = rawConnection(key);
    EXPECT_EQ(appliedMigrations(*raw), QSet<QString>(kAllMigrations.cbegin(), kAllMigrations.cend()));
    EXPECT_TRUE(schemaSql(*raw, QStringLiteral("message_update")).contains(QLatin1String("AFTER UPDATE OF body")));
    EXPECT_EQ(raw->queryOne(QStringLiteral("SELECT count(*) FROM tombstones"))->integer(0), 1);
}

// The process dies inside the newest migration's transaction, after some of its statements, with
// their changes partly written to the file (a page cache of a few pages spills them). The next open
// rolls them back, migrates again, and every message is still there and found.
TEST_F(CacheDatabaseTest, ProcessKilledDuringTheNewestMigrationLeavesAWholeFile)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    const QByteArray key = testKey('k');
    const qsizetype newest = CacheSchema::migrations().size() - 1;
    const QStringList statements =
        CacheSchema::migrations().at(newest).script.split(QStringLiteral(";\n"), Qt::SkipEmptyParts);
    ASSERT_GE(statements.size(), 2);

    QList<ChatMessage> messages;
    QStringList budgetNewestFirst;
    for (int i = 0; i < 800; ++i) {
        const QString id = QStringLiteral("m%1").arg(i, 4, 10, QLatin1Char('0'));
        messages.append(message(id, QStringLiteral("spaces/A"), 60.0 * (800 - i),
                                i % 3 == 0 ? QStringLiteral("budget line %1").arg(i) : QStringLiteral("lunch %1").arg(i)));
        if (i % 3 == 0) {
            budgetNewestFirst.prepend(id);
        }
    }
    SearchFilter budget;
    budget.text = QStringLiteral("budget");

    const QString previousVersion = databasePath(QStringLiteral("users/previous-version"));
    buildPreviousVersionFile(previousVersion, key, messages, now);
    const QByteArray before = fileBytes(previousVersion);
    for (const qsizetype killedAfter : {qsizetype(1), statements.size()}) {
        const QString account = QStringLiteral("users/killed-after-%1").arg(killedAfter);
        const QString path = databasePath(account);
        ASSERT_TRUE(QFile::copy(previousVersion, path));

        EXPECT_EXIT(
            {
                SqliteConnection::Options options = keyedOptions(key);
                options.onOpen = [configure = options.onOpen](SqliteConnection &connection) {
                    configure(connection);
                    // A killed process loses nothing the file system was given, so syncing
                    // would only slow the test down.
                    connection.execute(QStringLiteral("PRAGMA cache_size=10; PRAGMA synchronous=OFF"));
                };
                SqliteConnection db(path, options);
                SqliteMigrator migrator;
                CacheSchema::registerMigrations(migrator, 0, newest);
                migrator.registerMigration(CacheSchema::migrations().at(newest).identifier, [&](SqliteConnection &block) {
                    for (qsizetype i = 0; i < killedAfter; ++i) {
                        block.execute(statements.at(i));
                    }
                    ::raise(SIGKILL);
                });
                migrator.migrate(db);
            },
            ::testing::KilledBySignal(SIGKILL), "")
            << killedAfter;
        ASSERT_TRUE(QFile::exists(path + QStringLiteral("-journal"))) << killedAfter;
        ASSERT_NE(fileBytes(path), before) << "the migration wrote nothing to the file before it died";

        const auto cache = open(key, account);

        cache->write([&](SqliteConnection &db) {
            EXPECT_EQ(db.queryOne(QStringLiteral("PRAGMA integrity_check"))->text(0), QStringLiteral("ok")) << killedAfter;
            EXPECT_NO_THROW(db.execute(QStringLiteral("INSERT INTO message_fts(message_fts) VALUES('integrity-check')")));
            EXPECT_EQ(appliedMigrations(db), QSet<QString>(kAllMigrations.cbegin(), kAllMigrations.cend()));
            EXPECT_EQ(messageRows(db), messages.size());
        });
        EXPECT_EQ(idsOf(cache->search(budget, now)), budgetNewestFirst) << killedAfter;
    }
}

TEST_F(CacheDatabaseTest, FileWithAnUnknownMigrationIsRefusedUntouched)
{
    const QByteArray key = testKey('k');
    buildFile(databasePath(), key, CacheSchema::migrations().size());
    rawConnection(key)->execute(QStringLiteral("INSERT INTO orvane_migrations(identifier) VALUES('v6-future')"));
    const QByteArray before = fileBytes(databasePath());

    EXPECT_EQ(storageErrorOf([&] { open(key); }), StorageError::unsupportedSchema());
    EXPECT_EQ(fileBytes(databasePath()), before);

    // The same refusal for a keychain key: a newer file is never reset.
    keychain->store(CacheDatabase::keychainService(), CacheDatabase::hashAccount(QStringLiteral("users/100")), key);
    EXPECT_EQ(storageErrorOf([&] { open(); }), StorageError::unsupportedSchema());
    EXPECT_EQ(fileBytes(databasePath()), before);
}

TEST_F(CacheDatabaseTest, EachAccountHasItsOwnFileNamedOnlyByTheHash)
{
    open(std::nullopt, QStringLiteral("users/alice@example.com"));
    open(std::nullopt, QStringLiteral("users/bob@example.com"));

    QStringList expected{CacheDatabase::hashAccount(QStringLiteral("users/alice@example.com")) + ".sqlite",
                         CacheDatabase::hashAccount(QStringLiteral("users/bob@example.com")) + ".sqlite"};
    expected.sort();
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files, QDir::Name), expected);
    EXPECT_EQ(expected.first().size(), 64 + 7);
    EXPECT_NE(storedKey(QStringLiteral("users/alice@example.com")), storedKey(QStringLiteral("users/bob@example.com")));
}

TEST_F(CacheDatabaseTest, DestroyRemovesFilesAndKeyAndEveryLaterOperationIsPurged)
{
    auto cache = open();
    storeOneMessage(*cache);
    QFile leftover(databasePath() + QStringLiteral("-journal"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();

    cache->destroy();

    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        EXPECT_FALSE(QFile::exists(databasePath() + QLatin1String(suffix))) << suffix;
    }
    EXPECT_FALSE(storedKey());
    EXPECT_TRUE(cache->transientHistory().isEmpty());
    const QString space = QStringLiteral("spaces/A");
    const std::vector<std::function<void()>> operations{
        [&] { (void)cache->accessGeneration(space); },
        [&] { cache->revokeAccess(space); },
        [&] { cache->validateLease(space, 0, now); },
        [&] { (void)cache->hasValidLease(space, now); },
        [&] { cache->forgetConversation(space); },
        [&] { cache->purgeMessages(); },
        [&] { (void)cache->messages(space, std::nullopt, now); },
        [&] { cache->storeMessages({}, {}, now); },
        [&] { cache->deleteMessage(QStringLiteral("m1")); },
        [&] { cache->read([](SqliteConnection &) {}); },
    };
    for (std::size_t index = 0; index < operations.size(); ++index) {
        EXPECT_EQ(storageErrorOf(operations[index]), StorageError::purged()) << "operation " << index;
    }
    EXPECT_NO_THROW(cache->destroy());

    const auto next = open();
    EXPECT_TRUE(storedKey());
    EXPECT_EQ(messageRows(*rawConnection(*storedKey())), 0);
}

TEST_F(CacheDatabaseTest, DestroyWithAnInjectedKeyLeavesTheKeychainAlone)
{
    const auto cache = open(testKey('k'));
    cache->destroy();

    EXPECT_FALSE(QFile::exists(databasePath()));
    EXPECT_TRUE(keychain->calls().isEmpty());
}

TEST_F(CacheDatabaseTest, DestroyThatCannotDeleteTheKeyReportsTheKeychainStatusAfterRemovingTheFiles)
{
    const auto cache = open();
    keychain->failNext(Operation::remove, KeychainStatus::notAvailable, {}, 2);
    keychain->failNext(Operation::update, KeychainStatus::notAvailable, {}, 2);
    keychain->failNext(Operation::add, KeychainStatus::notAvailable, {}, 2);

    EXPECT_EQ(storageErrorOf([&] { cache->destroy(); }), StorageError::keychain(KeychainStatus::notAvailable));
    EXPECT_FALSE(QFile::exists(databasePath()));
}

TEST_F(CacheDatabaseTest, AfterCloseOperationsFailWithTheConnectionsErrorNotAsPurged)
{
    const auto cache = open();
    cache->close();
    cache->close();

    try {
        (void)cache->accessGeneration(QStringLiteral("spaces/A"));
        FAIL() << "a closed cache answered";
    } catch (const SqliteError &error) {
        EXPECT_EQ(error.resultCode(), SqliteError::misuse);
    }
}

TEST_F(CacheDatabaseTest, FullTextEntryChangesOnlyWithTheBody)
{
    const QByteArray key = testKey('k');
    const auto cache = open(key);
    const qint64 generation = confirm(*cache, QStringLiteral("spaces/A"));
    cache->storeMessages({message(QStringLiteral("m1"), QStringLiteral("spaces/A"), 60, QStringLiteral("first words"))},
                         {{QStringLiteral("spaces/A"), generation}}, now);
    const auto raw = rawConnection(key);
    const auto indexed = [&] {
        return raw->queryOne(QStringLiteral("SELECT f.body FROM message_fts f JOIN messages m ON m.rowid=f.rowid "
                                            "WHERE m.id='m1'"))
            ->text(0);
    };
    // Marks the index entry, so that a rebuild of it would show.
    raw->execute(QStringLiteral("UPDATE message_fts SET body='marked' WHERE rowid=(SELECT rowid FROM messages WHERE id='m1')"));

    raw->execute(QStringLiteral("UPDATE messages SET value=value WHERE id='m1'"));
    raw->execute(QStringLiteral("UPDATE messages SET body='first words', sender='users/8' WHERE id='m1'"));
    EXPECT_EQ(indexed(), QStringLiteral("marked"));

    raw->execute(QStringLiteral("UPDATE messages SET body='second words' WHERE id='m1'"));
    EXPECT_EQ(indexed(), QStringLiteral("second words"));
}

// A keychain read that fails must not cost the user the cache: offered a new key, the keychain
// answers with the stored one, or refuses, but never replaces it.
TEST_F(CacheDatabaseTest, FailedKeyReadNeverReplacesTheStoredKeyOrDeletesTheCache)
{
    struct Case {
        const char *name;
        QString failingService;
        int failures;
        bool opens;
    };
    const QString base = CacheDatabase::keychainService();
    const std::vector<Case> cases{
        {"second-generation entry fails once", {}, 1, true},
        {"base entry fails once", base, 1, true},
        {"keychain keeps failing", {}, 10, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        keychain = std::make_shared<InMemoryKeychain>();
        QFile::remove(databasePath());
        storeOneMessage(*open());
        const QByteArray key = *storedKey();
        const QByteArray before = fileBytes(databasePath());
        keychain->failNext(Operation::copy, KeychainStatus::interactionNotAllowed, c.failingService, c.failures);

        if (c.opens) {
            EXPECT_EQ(storedIDs(*open()), QStringList{QStringLiteral("m1")});
        } else {
            EXPECT_EQ(storageErrorOf([&] { open(); }),
                      StorageError::keychain(KeychainStatus::interactionNotAllowed));
            EXPECT_EQ(fileBytes(databasePath()), before);
        }
        EXPECT_EQ(*storedKey(), key);
        EXPECT_EQ(keychain->entryCount(), 1);
    }
}

TEST_F(CacheDatabaseTest, KeychainThatCannotStoreANewKeyFailsWithItsStatus)
{
    keychain->failNext(Operation::add, KeychainStatus::notAvailable);

    EXPECT_EQ(storageErrorOf([&] { open(); }), StorageError::keychain(KeychainStatus::notAvailable));
    EXPECT_FALSE(QFile::exists(databasePath()));
}

TEST_F(CacheDatabaseTest, FileAndCompanionsStayPrivateUnderAPermissiveUmask)
{
    const mode_t previous = ::umask(0);
    const QByteArray key = testKey('k');
    {
        const auto cache = open(key);
        storeOneMessage(*cache);
        EXPECT_EQ(permissions(databasePath()), 0600);

        const auto raw = rawConnection(key);
        raw->write([&](SqliteConnection &db) {
            db.execute(QStringLiteral("INSERT INTO objects(kind,id,value) VALUES('probe','1',x'00')"));
            EXPECT_EQ(permissions(databasePath() + QStringLiteral("-journal")), 0600);
        });
        raw->execute(QStringLiteral("PRAGMA journal_mode=WAL"));
        raw->execute(QStringLiteral("INSERT INTO objects(kind,id,value) VALUES('probe','2',x'00')"));
        EXPECT_EQ(permissions(databasePath() + QStringLiteral("-wal")), 0600);
        EXPECT_EQ(permissions(databasePath() + QStringLiteral("-shm")), 0600);

        EXPECT_EQ(storedIDs(*cache), QStringList{QStringLiteral("m1")});
    }
    ::umask(previous);
}

// Two caches of one account (the bootstrap opens a new one while the old one may still write):
// a connection waits for the other's transaction instead of failing as busy.
TEST_F(CacheDatabaseTest, TwoCachesOfOneAccountWriteAtTheSameTime)
{
    const QByteArray key = testKey('k');
    const auto first = open(key);
    const auto second = open(key);
    const auto writeBatches = [&](CacheDatabase &cache, const QString &space) {
        const qint64 generation = confirm(cache, space);
        for (int batch = 0; batch < 40; ++batch) {
            QList<ChatMessage> messages;
            for (int index = 0; index < 25; ++index) {
                messages.append(message(QStringLiteral("%1/%2/%3").arg(space).arg(batch).arg(index), space, 60));
            }
            cache.storeMessages(messages, {{space, generation}}, now);
            (void)cache.messages(space, std::nullopt, now);
        }
    };

    std::exception_ptr failure;
    std::thread other([&] {
        try {
            writeBatches(*second, QStringLiteral("spaces/B"));
        } catch (...) {
            failure = std::current_exception();
        }
    });
    EXPECT_NO_THROW(writeBatches(*first, QStringLiteral("spaces/A")));
    other.join();
    EXPECT_FALSE(failure) << "the second cache failed while the first one wrote";

    EXPECT_EQ(first->messages(QStringLiteral("spaces/B"), std::nullopt, now).size(), 1000);
    EXPECT_EQ(second->messages(QStringLiteral("spaces/A"), std::nullopt, now).size(), 1000);
}

// The key in the real Secret Service: stored on first use, found again, removed by destroy.
TEST_F(CacheDatabaseTest, KeyLivesInTheSecretService)
{
    const QString account = QStringLiteral("users/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    CacheDatabase::Environment secretService{nullptr, limits};
    const KeychainItem item(CacheDatabase::keychainService(), CacheDatabase::hashAccount(account));

    auto cache = std::make_unique<CacheDatabase>(account, folder.path(), std::nullopt, secretService);
    const std::optional<QByteArray> key = item.read(false);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 32);
    EXPECT_EQ(appliedMigrations(*rawConnection(*key, account)).size(), kAllMigrations.size());

    cache = std::make_unique<CacheDatabase>(account, folder.path(), std::nullopt, secretService);
    EXPECT_EQ(item.read(false), key);

    cache->destroy();
    EXPECT_FALSE(item.read(false));
    EXPECT_FALSE(QFile::exists(databasePath(account)));
}

} // namespace
