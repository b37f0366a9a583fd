#pragma once

#include "Chat/ChatMessage.h"
#include "Platform/InMemoryKeychain.h"
#include "Platform/Json.h"
#include "Platform/Timestamp.h"
#include "Store/CacheDatabase.h"
#include "Store/CacheSchema.h"
#include "Store/SqliteConnection.h"
#include "Store/SqliteMigrator.h"
#include "Store/StorageError.h"
#include "SqliteTestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

namespace orvane {

inline void PrintTo(const StorageError &error, std::ostream *os)
{
    *os << error.what();
}

namespace testing {

inline constexpr double kDay = 86'400;
// How long the cache keeps a message: 90 days.
inline constexpr double kRetention = 90 * kDay;

// A plain message; the tests vary only what they look at.
inline ChatMessage makeMessage(const QString &id, const QString &spaceID, Timestamp createdAt,
                               const QString &text = QStringLiteral("hello"),
                               const std::optional<QString> &threadID = std::nullopt,
                               const std::optional<Timestamp> &updatedAt = std::nullopt)
{
    ChatMessage message;
    message.id = id;
    message.spaceID = spaceID;
    message.threadID = threadID;
    message.senderID = QStringLiteral("users/7");
    message.senderName = QStringLiteral("Ada");
    message.text = text;
    message.createdAt = createdAt;
    message.updatedAt = updatedAt;
    return message;
}

// A cache file as the version before the newest migration wrote it, holding `messages` under a
// lease confirmed at `now`.
inline void buildPreviousVersionFile(const QString &path, const QByteArray &key, const QList<ChatMessage> &messages,
                                     Timestamp now)
{
    SqliteConnection db(path, keyedOptions(key));
    SqliteMigrator migrator;
    CacheSchema::registerMigrations(migrator, 0, CacheSchema::migrations().size() - 1);
    migrator.migrate(db);
    db.write([&](SqliteConnection &block) {
        for (const ChatMessage &m : messages) {
            block.execute(QStringLiteral("INSERT INTO messages(id,space,thread,sender,created,body,attachment,link,value) "
                                         "VALUES(?,?,NULL,?,?,?,0,0,?)"),
                          {m.id, m.spaceID, m.senderID, m.createdAt.secondsSince1970(), m.text, canonicalJson(m.toJson())});
            block.execute(QStringLiteral("INSERT OR IGNORE INTO leases(space,validated) VALUES(?,?)"),
                          {m.spaceID, now.secondsSince1970()});
        }
    });
}

inline QStringList idsOf(const QList<ChatMessage> &messages)
{
    QStringList ids;
    for (const ChatMessage &message : messages) {
        ids.append(message.id);
    }
    return ids;
}

// The StorageError that `fn` throws, or nullopt when it throws none.
template <typename F>
std::optional<StorageError> storageErrorOf(F &&fn)
{
    try {
        fn();
    } catch (const StorageError &error) {
        return error;
    }
    return std::nullopt;
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A cache in a temporary folder, with an in-memory keychain and a current time the test sets.
class CacheTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    CacheDatabase::Environment environment()
    {
        return {keychain, limits};
    }

    std::unique_ptr<CacheDatabase> open(const std::optional<QByteArray> &key = std::nullopt,
                                        const QString &account = QStringLiteral("users/100"))
    {
        return std::make_unique<CacheDatabase>(account, folder.path(), key, environment());
    }

    [[nodiscard]] QString databasePath(const QString &account = QStringLiteral("users/100")) const
    {
        return folder.filePath(CacheDatabase::hashAccount(account) + QStringLiteral(".sqlite"));
    }

    [[nodiscard]] std::optional<QByteArray> storedKey(const QString &account = QStringLiteral("users/100")) const
    {
        return keychain->stored(CacheDatabase::keychainService(), CacheDatabase::hashAccount(account));
    }

    // A second, independent connection to the cache file, as another process would have.
    std::unique_ptr<SqliteConnection> rawConnection(const QByteArray &key,
                                                    const QString &account = QStringLiteral("users/100"))
    {
        return std::make_unique<SqliteConnection>(databasePath(account), keyedOptions(key));
    }

    // A message created `age` seconds before now.
    [[nodiscard]] ChatMessage message(const QString &id, const QString &spaceID, double age,
                                      const QString &text = QStringLiteral("hello"),
                                      const std::optional<QString> &threadID = std::nullopt) const
    {
        return makeMessage(id, spaceID, now.addingSeconds(-age), text, threadID);
    }

    // Opens the space for storing: a current generation and a lease confirmed now.
    qint64 confirm(CacheDatabase &cache, const QString &spaceID)
    {
        const qint64 generation = cache.accessGeneration(spaceID);
        cache.validateLease(spaceID, generation, now);
        return generation;
    }

    QTemporaryDir folder;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    Timestamp now = Timestamp::fromSecondsSince1970(1'700'000'000);
    CacheLimits limits;
};

// A cache opened with a key before each test, beside a second connection to its file for
// looking at and planting rows.
class OpenCacheTest : public CacheTest {
protected:
    explicit OpenCacheTest(char keySeed) : key(testKey(keySeed)) {}

    void SetUp() override
    {
        CacheTest::SetUp();
        reopen();
    }

    // Opens both anew, as a restart would.
    virtual void reopen()
    {
        cache.reset();
        cache = open(key);
        raw = rawConnection(key);
    }

    const QByteArray key;
    std::unique_ptr<CacheDatabase> cache;
    std::unique_ptr<SqliteConnection> raw;
};

} // namespace testing
} // namespace orvane
