#include "Store/CacheDatabase.h"

#include "Chat/KeychainError.h"
#include "Chat/KeychainItem.h"
#include "Platform/CanonicalJsonWriter.h"
#include "Platform/Crypto.h"
#include "Platform/Paths.h"
#include "Store/CacheSchema.h"
#include "Store/MessageTimestamps.h"
#include "Store/SharedRecordTexts.h"
#include "Store/SqliteError.h"
#include "Store/SqliteMigrator.h"
#include "Store/StoredBatchConverter.h"
#include "Store/StoredMessage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr qsizetype kKeySize = 32;
// What the system's random generator reports when it fails.
constexpr std::int32_t kRandomFailureStatus = -1;
// Page cache of every connection, and its ceiling while the schema migrates, in KiB.
constexpr int kCacheKiB = 8'000;
constexpr int kMigrationCacheKiB = 131'072;
// Rows read at a time when only a place's newest messages are wanted.
constexpr qint64 kNewestPageRows = 100;

QString directoryOrDefault(const std::optional<QString> &directory)
{
    return directory ? *directory : CacheDatabase::defaultDirectory();
}

QString databasePath(const QString &directory, const QString &accountHash)
{
    return QDir(directory).filePath(accountHash + QStringLiteral(".sqlite"));
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A missing folder (and its missing parents) is made private; an existing one is left as it is.
void ensureDirectory(const QString &directory)
{
    if (QFileInfo(directory).isDir()) {
        return;
    }
    Paths::makePrivateDirectory(directory);
}

// The file and its companions, each tried even when an earlier one could not be removed; the
// first failure is reported.
void removeDatabaseFiles(const QString &path)
{
    std::optional<PathError> firstFailure;
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString file = path + QLatin1String(suffix);
        const QByteArray native = QFile::encodeName(file);
        struct stat info {};
        if (::lstat(native.constData(), &info) != 0) {
            continue;
        }
        if (::unlink(native.constData()) != 0 && !firstFailure) {
            firstFailure.emplace(file, systemError(errno));
        }
    }
    if (firstFailure) {
        throw *firstFailure;
    }
}

void makeFilePrivate(const QString &path)
{
    if (::chmod(QFile::encodeName(path).constData(), 0600) != 0) {
        throw PathError(path, systemError(errno));
    }
}

QByteArray makeDatabaseKey()
{
    try {
        return crypto::randomBytes(kKeySize);
    } catch (const crypto::CryptoError &) {
        throw StorageError::keychain(kRandomFailureStatus);
    }
}

std::shared_ptr<SqliteConnection> openDatabase(const QString &path, const QByteArray &key)
{
    SqliteConnection::Options options;
    options.onOpen = [key](SqliteConnection &connection) {
        connection.key(key);
        // Every page read from the file is decrypted and checked again: a page cache that holds
        // the search indexes of every filter (about 6 MB at 100,000 messages) spares repeated
        // searches and writes into a full cache from reading them over and over. No larger: a long
        // read or write fills it whole, on top of the records it decodes or encodes.
        // EXTRA also syncs the folder once the journal is deleted: without it a power cut right
        // after a commit can bring the journal back, and the next open rolls the commit back.
        connection.execute(
            QStringLiteral("PRAGMA temp_store=MEMORY; PRAGMA secure_delete=ON; PRAGMA synchronous=EXTRA"));
        connection.setPageCacheSize(kCacheKiB);
    };
    auto connection = std::make_shared<SqliteConnection>(path, options);

    SqliteMigrator migrator;
    CacheSchema::registerMigrations(migrator, 0, CacheSchema::migrations().size());
    const QStringList known = CacheSchema::knownMigrations();
    const QSet<QString> applied = migrator.appliedIdentifiers(*connection);
    // A file that a newer version has migrated further is never touched.
    if (std::any_of(applied.cbegin(), applied.cend(), [&](const QString &id) { return !known.contains(id); })) {
        throw StorageError::unsupportedSchema();
    }
    if (applied.size() < known.size()) {
        // A migration that adds an index reads the whole messages table for each one. A page
        // cache that holds the table (it only fills as pages are read) decrypts it once.
        connection->setPageCacheSize(kMigrationCacheKiB);
        migrator.migrate(*connection);
        connection->setPageCacheSize(kCacheKiB);
    }
    return connection;
}

// Every change of a space's message rows made on this connection, by any statement (a store, a
// trim of another space's batch, a rewrite of sender names), gives the space a new version. The
// table lives in memory with the connection, and rolls back with the transaction that changed it.
void trackMessageVersions(SqliteConnection &connection)
{
    connection.execute(QStringLiteral(
        "CREATE TEMP TABLE message_versions(space TEXT PRIMARY KEY, version INTEGER NOT NULL);\n"
        "CREATE TEMP TRIGGER message_version_insert AFTER INSERT ON main.messages BEGIN "
        "INSERT INTO message_versions(space,version) VALUES(new.space,1) "
        "ON CONFLICT(space) DO UPDATE SET version=version+1; END;\n"
        "CREATE TEMP TRIGGER message_version_delete AFTER DELETE ON main.messages BEGIN "
        "INSERT INTO message_versions(space,version) VALUES(old.space,1) "
        "ON CONFLICT(space) DO UPDATE SET version=version+1; END;\n"
        "CREATE TEMP TRIGGER message_version_update AFTER UPDATE ON main.messages BEGIN "
        "INSERT INTO message_versions(space,version) VALUES(old.space,1) "
        "ON CONFLICT(space) DO UPDATE SET version=version+1; "
        "INSERT INTO message_versions(space,version) SELECT new.space,1 WHERE new.space IS NOT old.space "
        "ON CONFLICT(space) DO UPDATE SET version=version+1; END;"));
}

// A store writes its rows through this table: one statement then carries a slice of the batch
// into the messages table. The full-text index keeps what it is given in memory until a statement
// that writes to it begins, and writes it out as a new segment then, which it must later merge; a
// statement per message made a segment per message. In memory with the connection, and empty
// outside a store.
constexpr qsizetype kStagedMessageRows = 256;

// Messages of a batch encoded at once, ahead of writing their rows.
constexpr qsizetype kEncodedMessageWindow = 8 * StoredConversionChunks::chunkValues;

void stageMessageWrites(SqliteConnection &connection)
{
    connection.execute(QStringLiteral(
        "CREATE TEMP TABLE message_writes(seq INTEGER PRIMARY KEY, id TEXT NOT NULL, space TEXT NOT NULL, "
        "thread TEXT, sender TEXT NOT NULL, created REAL NOT NULL, body TEXT NOT NULL, attachment INTEGER NOT NULL, "
        "link INTEGER NOT NULL, value BLOB NOT NULL)"));
}

// Inside a write block: writes the staged rows, in the order staged, as one statement, and empties
// the stage. A row whose id is stored already is updated in place, keeping its row id.
void writeStagedMessages(SqliteConnection &db)
{
    db.execute(QStringLiteral(
        "INSERT INTO messages(id,space,thread,sender,created,body,attachment,link,value) "
        "SELECT id,space,thread,sender,created,body,attachment,link,value FROM temp.message_writes "
        "WHERE true ORDER BY seq\n"
        "ON CONFLICT(id) DO UPDATE SET space=excluded.space,thread=excluded.thread,"
        "sender=excluded.sender,created=excluded.created,body=excluded.body,"
        "attachment=excluded.attachment,link=excluded.link,value=excluded.value"));
    db.execute(QStringLiteral("DELETE FROM temp.message_writes"));
}

// With a key from the keychain, a file the key does not open is lost anyway: it starts again empty.
std::shared_ptr<SqliteConnection> openOrReset(const QString &path, const QByteArray &key, bool resetOnWrongKey)
{
    try {
        return openDatabase(path, key);
    } catch (const SqliteError &error) {
        if (!error.isNotADatabase() || !resetOnWrongKey) {
            throw;
        }
    }
    removeDatabaseFiles(path);
    return openDatabase(path, key);
}

bool containsLink(const QString &text)
{
    return text.contains(QLatin1String("http://")) || text.contains(QLatin1String("https://"));
}

qint64 storedGeneration(SqliteConnection &db, const QString &spaceID)
{
    const auto row = db.queryOne(QStringLiteral("SELECT generation FROM access_generations WHERE space=?"), {spaceID});
    return row ? row->optionalInteger(0).value_or(0) : 0;
}

qint64 countOf(SqliteConnection &db, const QString &sql, const QList<SqliteValue> &arguments = {})
{
    const auto row = db.queryOne(sql, arguments);
    return row ? row->optionalInteger(0).value_or(0) : 0;
}

// Whether the messages table holds more than `limit` rows. Every row has its own row id, so the
// span of the ids bounds the count: counting walks a whole index, the span two of its ends.
bool holdsMoreMessagesThan(SqliteConnection &db, qint64 limit)
{
    if (countOf(db, QStringLiteral("SELECT coalesce((SELECT max(rowid) FROM messages)-(SELECT min(rowid) FROM messages)+1,0)")) <= limit) {
        return false;
    }
    return countOf(db, QStringLiteral("SELECT count(*) FROM messages")) > limit;
}

void raiseGeneration(SqliteConnection &db, const QString &spaceID)
{
    db.execute(QStringLiteral("INSERT INTO access_generations(space,generation,blocked) VALUES(?,1,1) "
                              "ON CONFLICT(space) DO UPDATE SET generation=generation+1,blocked=1"),
               {spaceID});
    db.execute(QStringLiteral("DELETE FROM leases WHERE space=?"), {spaceID});
}

// What a list of a space's messages is read under: see DecodedMessageCache::Version.
DecodedMessageCache::Version messageListVersion(SqliteConnection &db, const QString &spaceID)
{
    return {countOf(db, QStringLiteral("SELECT version FROM temp.message_versions WHERE space=?"), {spaceID}),
            countOf(db, QStringLiteral("PRAGMA data_version"))};
}

// Ids in the order SQLite's BINARY collation gives them, so merged and stored lists agree.
bool isEarlier(const ChatMessage &a, const ChatMessage &b)
{
    if (a.createdAt != b.createdAt) {
        return a.createdAt < b.createdAt;
    }
    return a.id.toUtf8() < b.id.toUtf8();
}

// A message's stored form, made ahead of the transaction that stores it. Absent for a deletion,
// which stores none, and for a message that has none: encoding it in the transaction then fails
// there, as a store always has.
std::optional<QByteArray> storedFormAhead(const ChatMessage &message)
{
    if (message.isDeleted) {
        return std::nullopt;
    }
    try {
        return StoredMessage::encode(message);
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

} // namespace

CacheDatabase::CacheDatabase(QString accountID, const std::optional<QString> &directory,
                             const std::optional<QByteArray> &key, Environment environment)
    : accountID(std::move(accountID))
    , accountHash(hashAccount(this->accountID))
    , databaseURL(databasePath(directoryOrDefault(directory), accountHash))
    , injectedKey(key.has_value())
    , m_environment(std::move(environment))
    , m_decoded(m_environment.limits.decodedMessageBytes)
{
    if (!m_environment.keychain) {
        m_environment.keychain = KeychainItem::defaultBackend();
    }
    ensureDirectory(QFileInfo(databaseURL).path());
    const QByteArray keyInForce = findKey(key);
    if (keyInForce.size() < kKeySize) {
        throw StorageError::invalidKey();
    }
    m_connection = openOrReset(databaseURL, keyInForce, !injectedKey);
    trackMessageVersions(*m_connection);
    stageMessageWrites(*m_connection);
    m_queue = m_connection;
    makeFilePrivate(databaseURL);
}

QString CacheDatabase::hashAccount(const QString &accountID)
{
    return crypto::sha256Hex(accountID.toUtf8());
}

QString CacheDatabase::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Orvane");
}

QString CacheDatabase::keychainService()
{
    return QStringLiteral("Orvane.database");
}

QByteArray CacheDatabase::findKey(const std::optional<QByteArray> &key) const
{
    if (key) {
        return *key;
    }
    const KeychainItem item(keychainService(), accountHash, m_environment.keychain);
    std::optional<QByteArray> stored;
    try {
        stored = item.read(true);
    } catch (const KeychainError &) {
        // Offered a new key below, the keychain answers with the stored one if there is one, and
        // throws rather than replace a value it cannot read.
    }
    if (stored) {
        return *stored;
    }
    const QByteArray fresh = makeDatabaseKey();
    QByteArray inForce;
    try {
        inForce = item.addIfAbsent(fresh);
    } catch (const KeychainError &error) {
        throw StorageError::keychain(error.status);
    }
    if (inForce == fresh) {
        // Whatever an earlier key wrote cannot be read with the new one.
        try {
            removeDatabaseFiles(databaseURL);
        } catch (const PathError &) {
            // Opening finds out whether a leftover file is in the way.
        }
    }
    return inForce;
}

SqliteConnection &CacheDatabase::requireQueue() const
{
    if (!m_queue) {
        throw StorageError::purged();
    }
    return *m_queue;
}

void CacheDatabase::close() noexcept
{
    try {
        m_connection->close();
    } catch (...) {
        // Nothing is left to do with a connection that will not close; its owner releases it.
    }
}

void CacheDatabase::destroy()
{
    m_transientHistory.clear();
    m_decoded.clear();
    if (m_queue) {
        m_queue->close();
        m_queue.reset();
    }
    removeDatabaseFiles(databaseURL);
    if (injectedKey) {
        return;
    }
    try {
        KeychainItem(keychainService(), accountHash, m_environment.keychain).remove();
    } catch (const KeychainError &error) {
        throw StorageError::keychain(error.status);
    }
}

qint64 CacheDatabase::accessGeneration(const QString &spaceID)
{
    return write([&](SqliteConnection &db) {
        db.execute(QStringLiteral("INSERT OR IGNORE INTO access_generations(space,generation,blocked) VALUES(?,0,0)"),
                   {spaceID});
        return storedGeneration(db, spaceID);
    });
}

void CacheDatabase::revokeAccess(const QString &spaceID)
{
    write([&](SqliteConnection &db) { raiseGeneration(db, spaceID); });
    m_transientHistory.removeSpace(spaceID);
}

QHash<QString, qint64> CacheDatabase::captureGenerationsAndValidateLeases(const QStringList &spaceIDs, Timestamp at)
{
    // Four statements over a JSON list rather than four per space: a workspace's spaces are
    // confirmed in about the time of one statement per space.
    // Written directly: building a JSON array of a workspace's ids first took longer than writing it.
    CanonicalJsonWriter list;
    list.beginArray();
    for (const QString &spaceID : spaceIDs) {
        list.string(spaceID);
    }
    list.endArray();
    const QString ids = QString::fromUtf8(list.take());
    return write([&](SqliteConnection &db) {
        db.execute(QStringLiteral("INSERT OR IGNORE INTO access_generations(space,generation,blocked) "
                                  "SELECT value,0,0 FROM json_each(?)"),
                   {ids});
        // Only blocked rows are written: rewriting every open space's row cost as much as adding it.
        db.execute(QStringLiteral("UPDATE access_generations SET blocked=0 "
                                  "WHERE blocked!=0 AND space IN (SELECT value FROM json_each(?))"),
                   {ids});
        db.execute(QStringLiteral("INSERT INTO leases(space,validated) SELECT value,? FROM json_each(?) WHERE true "
                                  "ON CONFLICT(space) DO UPDATE SET validated=excluded.validated"),
                   {at.secondsSince1970(), ids});
        // Every space has its row now, and nearly all are at generation 0: only the others are read.
        QHash<QString, qint64> generations;
        generations.reserve(spaceIDs.size());
        for (const QString &spaceID : spaceIDs) {
            generations.insert(spaceID, 0);
        }
        db.forEachRow(QStringLiteral("SELECT space,generation FROM access_generations "
                                     "WHERE generation!=0 AND space IN (SELECT value FROM json_each(?))"),
                      {ids}, [&](const SqliteRow &row) { generations.insert(row.text(0), row.integer(1)); });
        return generations;
    });
}

void CacheDatabase::validateLease(const QString &spaceID, std::optional<qint64> generation, Timestamp at)
{
    write([&](SqliteConnection &db) {
        if (generation) {
            const auto row =
                db.queryOne(QStringLiteral("SELECT generation FROM access_generations WHERE space=?"), {spaceID});
            const bool current = row ? row->optionalInteger(0) == generation : *generation == 0;
            if (!current) {
                throw StorageError::staleAccessGeneration();
            }
        }
        db.execute(QStringLiteral("UPDATE access_generations SET blocked=0 WHERE space=?"), {spaceID});
        db.execute(QStringLiteral("INSERT INTO leases(space,validated) VALUES(?,?) "
                                  "ON CONFLICT(space) DO UPDATE SET validated=excluded.validated"),
                   {spaceID, at.secondsSince1970()});
    });
}

bool CacheDatabase::isLeaseValid(SqliteConnection &db, const QString &spaceID, Timestamp at)
{
    const auto row = db.queryOne(QStringLiteral("SELECT validated FROM leases WHERE space=?"), {spaceID});
    if (!row || row->isNull(0)) {
        return false;
    }
    const double validated = row->real(0);
    const double t = at.secondsSince1970();
    return t - CacheLimits::leaseDuration < validated && validated <= t;
}

bool CacheDatabase::hasValidLease(const QString &spaceID, Timestamp at)
{
    return read([&](SqliteConnection &db) { return isLeaseValid(db, spaceID, at); });
}

void CacheDatabase::forgetConversation(const QString &spaceID)
{
    write([&](SqliteConnection &db) {
        raiseGeneration(db, spaceID);
        db.execute(QStringLiteral("DELETE FROM messages WHERE space=?; DELETE FROM leases WHERE space=?; "
                                  "DELETE FROM objects WHERE kind='conversation' AND id=?"),
                   {spaceID, spaceID, spaceID});
    });
    m_transientHistory.removeSpace(spaceID);
}

void CacheDatabase::purgeMessages()
{
    // The insert must see the leases before they go: a space known only by its lease is blocked too.
    write([](SqliteConnection &db) {
        db.execute(QStringLiteral(
            "UPDATE access_generations SET generation=generation+1,blocked=1; "
            "INSERT INTO access_generations(space,generation,blocked) SELECT space,1,1 FROM leases "
            "WHERE space NOT IN (SELECT space FROM access_generations); "
            "DELETE FROM messages; DELETE FROM leases"));
    });
    m_transientHistory.clear();
}

QList<ChatMessage> CacheDatabase::messages(const QString &spaceID, const std::optional<QString> &threadID,
                                           Timestamp now)
{
    if (!read([&](SqliteConnection &db) { return isLeaseValid(db, spaceID, now); })) {
        throw StorageError::expiredLease();
    }
    std::optional<DecodedMessageCache::List> decoded;
    QList<ChatMessage> merged = read([&](SqliteConnection &db) {
        return mergeWithTransientHistory(storedMessages(db, spaceID, threadID, now, decoded), spaceID, threadID, db);
    });
    keepDecoded(std::move(decoded));
    return merged;
}

QList<ChatMessage> CacheDatabase::storedMessages(SqliteConnection &db, const QString &spaceID,
                                                 const std::optional<QString> &threadID, Timestamp now,
                                                 std::optional<DecodedMessageCache::List> &decoded)
{
    const double cutoff = now.addingSeconds(-limits().retentionAge).secondsSince1970();
    const DecodedMessageCache::Version version = messageListVersion(db, spaceID);
    if (std::optional<QList<ChatMessage>> held = m_decoded.find(spaceID, threadID, version, cutoff)) {
        return *std::move(held);
    }

    QString place = QStringLiteral(" FROM messages WHERE space=? AND created>?");
    QList<SqliteValue> arguments{spaceID, cutoff};
    if (threadID) {
        place += QStringLiteral(" AND thread=?");
        arguments.append(*threadID);
    }
    // Counted first, so that the messages are decoded straight into one list: joined from the
    // chunks' lists afterwards, a long conversation's records were held twice for a moment.
    const qint64 expected = countOf(db, QStringLiteral("SELECT count(*)") + place, arguments);
    DecodedMessageCache::List list{spaceID, threadID, version, cutoff, {}, {}, 0};
    list.created.reserve(expected);
    StoredBatchConverter<QByteArray, ChatMessage> decoder(&StoredMessage::decode, expected,
                                                          &SharedRecordTexts::shareWithin);
    const QString sql = QStringLiteral("SELECT value,created") + place + QStringLiteral(" ORDER BY created,id");
    db.forEachRow(sql, arguments, [&](const SqliteRow &row) {
        QByteArray value = row.blob(0);
        list.created.append(row.real(1));
        list.encodedBytes += value.size();
        decoder.add(std::move(value));
    });
    list.messages = decoder.take();
    decoded = list;
    return list.messages;
}

void CacheDatabase::keepDecoded(std::optional<DecodedMessageCache::List> decoded)
{
    if (decoded) {
        m_decoded.insert(*std::move(decoded));
    }
}

QList<ChatMessage> CacheDatabase::newestMessages(SqliteConnection &db, const QString &spaceID,
                                                 const std::optional<QString> &threadID, Timestamp now, qsizetype rows,
                                                 bool &olderLeft, std::optional<DecodedMessageCache::List> &decoded)
{
    olderLeft = false;
    const double cutoff = now.addingSeconds(-limits().retentionAge).secondsSince1970();
    const DecodedMessageCache::Version version = messageListVersion(db, spaceID);
    if (std::optional<QList<ChatMessage>> held = m_decoded.find(spaceID, threadID, version, cutoff)) {
        return mergeWithTransientHistory(*held, spaceID, threadID, db);
    }

    // Newest first, a page at a time, until the rows are found: the replies among them take no row.
    QString place = QStringLiteral("space=? AND created>?");
    QList<SqliteValue> placeArguments{spaceID, cutoff};
    if (threadID) {
        place += QStringLiteral(" AND thread=?");
        placeArguments.append(*threadID);
    }
    // The bare bound lets the space's index start the walk there.
    const QString before = QStringLiteral(" AND created<=? AND (created<? OR id<?)");
    DecodedMessageCache::List list{spaceID, threadID, version, cutoff, {}, {}, 0};
    std::optional<SqliteRow> oldest;
    SharedRecordTexts texts;
    qsizetype found = 0;
    bool pageFull = true;
    while (pageFull && (found < rows || !oldest)) {
        QString sql = QStringLiteral("SELECT value,created,id FROM messages WHERE ") + place;
        QList<SqliteValue> arguments = placeArguments;
        if (oldest) {
            sql += before;
            arguments += QList<SqliteValue>{oldest->real(1), oldest->real(1), oldest->text(2)};
        }
        sql += QStringLiteral(" ORDER BY created DESC,id DESC LIMIT ?");
        arguments.append(kNewestPageRows);
        qsizetype pageRows = 0;
        db.forEachRow(sql, arguments, [&](const SqliteRow &row) {
            const QByteArray value = row.blob(0);
            ChatMessage message = StoredMessage::decode(value);
            texts.share(message);
            if (!message.isThreadReply && !message.isDeleted) {
                ++found;
            }
            list.messages.append(std::move(message));
            list.created.append(row.real(1));
            list.encodedBytes += value.size();
            oldest = row;
            ++pageRows;
        });
        pageFull = pageRows == kNewestPageRows;
    }
    if (pageFull && oldest) {
        olderLeft = countOf(db, QStringLiteral("SELECT EXISTS(SELECT 1 FROM messages WHERE ") + place + before +
                                    QStringLiteral(")"),
                            placeArguments + QList<SqliteValue>{oldest->real(1), oldest->real(1), oldest->text(2)}) != 0;
    }
    std::reverse(list.messages.begin(), list.messages.end());
    std::reverse(list.created.begin(), list.created.end());
    QList<ChatMessage> merged = mergeWithTransientHistory(list.messages, spaceID, threadID, db);
    if (olderLeft) {
        // What the memory holds from before the first row read belongs with the older messages.
        const ChatMessage &first = list.messages.constFirst();
        merged.erase(merged.begin(), std::partition_point(merged.begin(), merged.end(), [&](const ChatMessage &m) {
                         return isEarlier(m, first);
                     }));
    } else {
        // Every row was read: the list is whole, and a later read takes it as a whole read's.
        decoded = std::move(list);
    }
    return merged;
}

void CacheDatabase::storeMessages(const QList<ChatMessage> &messages, const QHash<QString, qint64> &generations,
                                  Timestamp now)
{
    const Timestamp cutoff = now.addingSeconds(-limits().retentionAge);
    TransientHistory history = m_transientHistory;
    QSet<QString> spacesWithValidLease;

    write([&](SqliteConnection &db) {
        // A batch fetched before a revocation, or for a space not confirmed since, is refused whole.
        QHash<QString, qint64> spaceGenerations;
        for (const ChatMessage &message : messages) {
            if (spaceGenerations.contains(message.spaceID)) {
                continue;
            }
            const auto row = db.queryOne(QStringLiteral("SELECT generation,blocked FROM access_generations WHERE space=?"),
                                         {message.spaceID});
            const qint64 stored = row ? row->optionalInteger(0).value_or(0) : 0;
            const auto captured = generations.constFind(message.spaceID);
            if (captured != generations.cend() && *captured != stored) {
                throw StorageError::staleAccessGeneration();
            }
            if (row && row->optionalInteger(1).value_or(0) != 0) {
                throw StorageError::expiredLease();
            }
            spaceGenerations.insert(message.spaceID, stored);
        }

        bool insertedRow = false;
        // The values staged so far, by id: to a later copy of the same message in the batch they
        // are what is stored.
        QHash<QString, QByteArray> staged;
        const auto writeStaged = [&] {
            if (!staged.isEmpty()) {
                writeStagedMessages(db);
                staged.clear();
            }
        };
        // Encoding is pure and a good part of a long batch's time: each window of the batch is
        // encoded side by side before its rows are written. A window at a time, as the encoded
        // messages of a whole long batch take some 27 MB at 40,000 messages.
        QList<std::optional<QByteArray>> encoded;
        qsizetype encodedFrom = 0;
        for (qsizetype index = 0; index < messages.size(); ++index) {
            if (index == encodedFrom + encoded.size()) {
                encodedFrom = index;
                encoded.clear();
                encoded = StoredBatchConverter<ChatMessage, std::optional<QByteArray>>::convert(
                    messages, index, std::min(kEncodedMessageWindow, messages.size() - index), &storedFormAhead);
            }
            const ChatMessage &message = messages.at(index);
            if (message.isDeleted) {
                // A copy staged before the deletion is stored first, so that the deletion removes it.
                writeStaged();
                db.execute(QStringLiteral("INSERT OR IGNORE INTO tombstones(id) VALUES(?)"), {message.id});
                history.remove(message.id);
                db.execute(QStringLiteral("DELETE FROM messages WHERE id=?"), {message.id});
                continue;
            }
            std::optional<QByteArray> storedValue;
            if (const auto stagedValue = staged.constFind(message.id); stagedValue != staged.cend()) {
                storedValue = *stagedValue;
            } else {
                // The tombstone and the stored copy in one statement: a batch of new messages
                // spends most of its statements on finding that neither exists.
                const SqliteRow known =
                    *db.queryOne(QStringLiteral("SELECT EXISTS(SELECT 1 FROM tombstones WHERE id=?1),"
                                                "(SELECT value FROM messages WHERE id=?1)"),
                                 {message.id});
                if (known.integer(0) != 0) {
                    history.remove(message.id);
                    continue;
                }
                if (!known.isNull(1)) {
                    storedValue = known.blob(1);
                }
            }

            ChatMessage incoming = message;
            bool replaced = false;
            if (const TransientMessage *entry = history.find(message.id);
                entry && entry->accessGeneration == spaceGenerations.value(message.spaceID)
                && revisionTime(entry->message) > revisionTime(incoming)) {
                incoming = entry->message;
                replaced = true;
            }

            // The value this copy stores as, when it is one for the disk. Every column is made from
            // it: the same value stored already leaves the row as it is, so a page fetched again
            // costs reads only, without decoding what is stored.
            QByteArray value;
            if (incoming.createdAt > cutoff) {
                const std::optional<QByteArray> &ahead = encoded.at(index - encodedFrom);
                value = !replaced && ahead ? *ahead : StoredMessage::encode(incoming);
                if (storedValue == value) {
                    history.remove(message.id);
                    continue;
                }
            }
            if (storedValue) {
                const MessageTimestamps stored = MessageTimestamps::fromStoredValue(*storedValue);
                if (stored.revisionTime() > revisionTime(incoming)) {
                    if (stored.createdAt <= cutoff && generations.contains(incoming.spaceID)) {
                        // The newer stored copy has aged out of the window: it moves to memory below.
                        incoming = StoredMessage::decode(*storedValue);
                    } else {
                        if (stored.createdAt > cutoff) {
                            history.remove(message.id);
                        }
                        continue;
                    }
                }
            }

            if (incoming.createdAt > cutoff) {
                history.remove(message.id);
                insertedRow = insertedRow || !storedValue;
                db.execute(QStringLiteral(
                               "INSERT INTO temp.message_writes(id,space,thread,sender,created,body,attachment,link,"
                               "value) VALUES(?,?,?,?,?,?,?,?,?)"),
                           {incoming.id, incoming.spaceID, incoming.threadID, incoming.senderID,
                            incoming.createdAt.secondsSince1970(), incoming.text,
                            qint64(incoming.attachments.isEmpty() ? 0 : 1), qint64(containsLink(incoming.text) ? 1 : 0),
                            value});
                staged.insert(incoming.id, value);
                // The stage lives in memory, which keeps the pages it once used: a long batch is
                // written a slice at a time.
                if (staged.size() >= kStagedMessageRows) {
                    writeStaged();
                }
                continue;
            }

            // Older than the window: kept in memory, and only under a captured generation.
            const auto captured = generations.constFind(incoming.spaceID);
            if (captured == generations.cend()) {
                continue;
            }
            if (!spacesWithValidLease.contains(incoming.spaceID)) {
                if (!isLeaseValid(db, incoming.spaceID, now)) {
                    throw StorageError::expiredLease();
                }
                spacesWithValidLease.insert(incoming.spaceID);
            }
            history.put(incoming, *captured);
        }
        writeStaged();

        db.execute(QStringLiteral("DELETE FROM messages WHERE created < ?"), {cutoff.secondsSince1970()});
        if (insertedRow && holdsMoreMessagesThan(db, limits().messageLimit)) {
            db.execute(QStringLiteral("DELETE FROM messages WHERE rowid IN "
                                      "(SELECT rowid FROM messages ORDER BY created DESC,id LIMIT -1 OFFSET ?)"),
                       {limits().messageLimit});
        }
        enforceCapacity(db);
    });

    history.applyLimit(limits().transientLimit);
    m_transientHistory = std::move(history);
}

void CacheDatabase::deleteMessage(const QString &id)
{
    write([&](SqliteConnection &db) {
        db.execute(QStringLiteral("INSERT OR IGNORE INTO tombstones(id) VALUES(?)"), {id});
        db.execute(QStringLiteral("DELETE FROM messages WHERE id=?"), {id});
    });
    m_transientHistory.remove(id);
}

QList<ChatMessage> CacheDatabase::mergeWithTransientHistory(const QList<ChatMessage> &stored, const QString &spaceID,
                                                            const std::optional<QString> &threadID,
                                                            SqliteConnection &db) const
{
    if (m_transientHistory.isEmpty()) {
        return stored;
    }
    const qint64 generation = storedGeneration(db, spaceID);
    const auto blocked = db.queryOne(QStringLiteral("SELECT blocked FROM access_generations WHERE space=?"), {spaceID});
    if (blocked && blocked->optionalInteger(0).value_or(0) != 0) {
        return stored;
    }
    const QList<ChatMessage> candidates = m_transientHistory.candidates(spaceID, threadID, generation);
    if (candidates.isEmpty()) {
        return stored;
    }

    QStringList placeholders;
    QList<SqliteValue> ids;
    for (const ChatMessage &candidate : candidates) {
        placeholders.append(QStringLiteral("?"));
        ids.append(candidate.id);
    }
    QSet<QString> tombstoned;
    db.forEachRow(QStringLiteral("SELECT id FROM tombstones WHERE id IN (%1)").arg(placeholders.join(u',')), ids,
                  [&](const SqliteRow &row) { tombstoned.insert(row.text(0)); });

    QHash<QString, ChatMessage> byID;
    for (const ChatMessage &message : stored) {
        byID.insert(message.id, message);
    }
    for (const ChatMessage &candidate : candidates) {
        if (tombstoned.contains(candidate.id)) {
            continue;
        }
        const auto existing = byID.constFind(candidate.id);
        // On a tie the in-memory copy wins.
        if (existing != byID.cend() && revisionTime(*existing) > revisionTime(candidate)) {
            continue;
        }
        byID.insert(candidate.id, candidate);
    }
    QList<ChatMessage> merged = byID.values();
    std::sort(merged.begin(), merged.end(), isEarlier);
    return merged;
}

void CacheDatabase::enforceCapacity(SqliteConnection &db) const
{
    const auto pageSizeRow = db.queryOne(QStringLiteral("PRAGMA page_size"));
    const qint64 pageSize =
        pageSizeRow ? pageSizeRow->optionalInteger(0).value_or(CacheLimits::defaultPageSize) : CacheLimits::defaultPageSize;
    for (;;) {
        const qint64 pages = countOf(db, QStringLiteral("PRAGMA page_count"));
        const qint64 freePages = countOf(db, QStringLiteral("PRAGMA freelist_count"));
        if ((pages - freePages) * pageSize <= limits().sizeLimit) {
            return;
        }
        if (countOf(db, QStringLiteral("SELECT count(*) FROM messages")) < 1) {
            throw StorageError::capacityExceeded();
        }
        db.execute(QStringLiteral("DELETE FROM messages WHERE rowid IN "
                                  "(SELECT rowid FROM messages ORDER BY created,id LIMIT ?)"),
                   {limits().trimRound});
    }
}

std::optional<CacheScaleStatistics> CacheDatabase::scaleStatistics(const QString &accountID,
                                                                    const std::optional<QString> &directory,
                                                                    const std::optional<QByteArray> &key, Timestamp now,
                                                                    std::shared_ptr<KeychainBackend> keychain)
{
    const QString hash = hashAccount(accountID);
    const QString path = databasePath(directoryOrDefault(directory), hash);
    if (!QFileInfo::exists(path)) {
        return std::nullopt;
    }
    QByteArray keyBytes;
    if (key) {
        keyBytes = *key;
    } else {
        std::optional<QByteArray> stored;
        try {
            stored = KeychainItem(keychainService(), hash, keychain ? keychain : KeychainItem::defaultBackend())
                         .read(false);
        } catch (const KeychainError &error) {
            throw StorageError::keychain(error.status);
        }
        if (!stored) {
            throw StorageError::keychain(KeychainStatus::itemNotFound);
        }
        keyBytes = *stored;
    }
    if (keyBytes.size() < kKeySize) {
        throw StorageError::invalidKey();
    }

    SqliteConnection::Options options;
    options.mode = SqliteConnection::Mode::readOnly;
    options.onOpen = [keyBytes](SqliteConnection &connection) { connection.key(keyBytes); };
    std::unique_ptr<SqliteConnection> connection;
    try {
        connection = std::make_unique<SqliteConnection>(path, options);
    } catch (const SqliteError &error) {
        // A writer that died mid-transaction left a hot journal, which only a writer may roll
        // back. Opening the file for writing and reading its schema rolls it back, restoring the
        // last committed state as the next open of the cache would; nothing else is written.
        if (error.extendedCode() != SqliteError::readOnlyRollback) {
            throw;
        }
        SqliteConnection::Options recovery = options;
        recovery.mode = SqliteConnection::Mode::readWrite;
        {
            const SqliteConnection rollingBack(path, recovery);
        }
        connection = std::make_unique<SqliteConnection>(path, options);
    }
    return connection->read([&](SqliteConnection &db) {
        CacheScaleStatistics statistics;
        db.forEachRow(QStringLiteral("WITH spaces AS (SELECT id AS space FROM objects WHERE kind='conversation' "
                                     "UNION SELECT space FROM messages),\n"
                                     "totals AS (SELECT space, count(*) AS total FROM messages GROUP BY space)\n"
                                     "SELECT coalesce(totals.total,0) FROM spaces LEFT JOIN totals USING(space) "
                                     "ORDER BY coalesce(totals.total,0)"),
                      {}, [&](const SqliteRow &row) { statistics.conversationMessageCounts.append(row.integer(0)); });
        statistics.conversationCount = countOf(db, QStringLiteral("SELECT count(*) FROM objects WHERE kind='conversation'"));
        statistics.messageCount = countOf(db, QStringLiteral("SELECT count(*) FROM messages"));
        statistics.recent90DayMessageCount =
            countOf(db, QStringLiteral("SELECT count(*) FROM messages WHERE created>?"),
                    {now.addingSeconds(-CacheLimits().retentionAge).secondsSince1970()});
        statistics.threadCount = countOf(db, QStringLiteral("SELECT count(DISTINCT thread) FROM messages"));
        statistics.attachmentMessageCount = countOf(db, QStringLiteral("SELECT count(*) FROM messages WHERE attachment=1"));
        statistics.linkMessageCount = countOf(db, QStringLiteral("SELECT count(*) FROM messages WHERE link=1"));
        return statistics;
    });
}

} // namespace orvane
