#pragma once

#include "Core/ChatMessage.h"
#include "Platform/KeychainBackend.h"
#include "Platform/Timestamp.h"
#include "Store/CacheLimits.h"
#include "Store/CacheScaleStatistics.h"
#include "Store/SqliteConnection.h"
#include "Store/StorageError.h"
#include "Store/TransientHistory.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// One account's encrypted cache and every operation on it, synchronous. It is not thread-safe:
// EncryptedRepository owns it and runs its operations one at a time on its own executor.
//
// Every data operation is one read or one write block on the single connection, so a failed write
// leaves the database as it was; the in-memory history changes only after a block committed.
// After destroy() every data operation throws StorageError::purged(); after close() they fail with
// the connection's error.
class CacheDatabase final {
public:
    struct Environment {
        std::shared_ptr<KeychainBackend> keychain;
        // Wall time; leases, retention and the statistics' 90 days are measured against it.
        std::function<Timestamp()> now;
        CacheLimits limits;
    };

    // Opens (creating and migrating when needed) the cache of `accountID` in `directory` (the
    // default cache folder when absent), keyed with `key` or else with the account's keychain key,
    // which is made and stored on first use. Throws StorageError (keychain, invalidKey,
    // unsupportedSchema), PathError or SqliteError; nothing is left open when it throws.
    CacheDatabase(QString accountID, const std::optional<QString> &directory, const std::optional<QByteArray> &key,
                  Environment environment);
    CacheDatabase(const CacheDatabase &) = delete;
    CacheDatabase &operator=(const CacheDatabase &) = delete;

    // Lower-case hexadecimal SHA-256 of the account id: names the file and the keychain entry.
    [[nodiscard]] static QString hashAccount(const QString &accountID);
    // The data folder's "Orvane".
    [[nodiscard]] static QString defaultDirectory();
    // The keychain service of the cache keys.
    [[nodiscard]] static QString keychainService();

    // Measures an existing cache without changing it, on a read-only connection of its own.
    // Returns nullopt when the account has no file. Never makes a key or asks the user to unlock.
    [[nodiscard]] static std::optional<CacheScaleStatistics>
    scaleStatistics(const QString &accountID, const std::optional<QString> &directory,
                    const std::optional<QByteArray> &key, Timestamp now, std::shared_ptr<KeychainBackend> keychain);

    const QString accountID;
    const QString accountHash;
    // The database file.
    const QString databaseURL;
    // The creator passed the key: the keychain is never read, written or deleted.
    const bool injectedKey;

    // Closes the connection and ignores a failure. Safe from any thread.
    void close() noexcept;
    // Forgets the in-memory history, closes the connection, deletes the files and (unless the key
    // was injected) the key. Repeating it succeeds.
    void destroy();

    // One read block on the connection; throws StorageError::purged() after destroy().
    template <typename F>
    auto read(F &&fn) -> std::invoke_result_t<F &, SqliteConnection &>
    {
        return requireQueue().read(std::forward<F>(fn));
    }
    // One write block (one transaction) on the connection; throws StorageError::purged() after destroy().
    template <typename F>
    auto write(F &&fn) -> std::invoke_result_t<F &, SqliteConnection &>
    {
        return requireQueue().write(std::forward<F>(fn));
    }

    // Access generations and leases.
    [[nodiscard]] qint64 accessGeneration(const QString &spaceID);
    void revokeAccess(const QString &spaceID);
    // Throws StorageError::staleAccessGeneration() when `generation` is given and is not current.
    void validateLease(const QString &spaceID, std::optional<qint64> generation, Timestamp at);
    [[nodiscard]] bool hasValidLease(const QString &spaceID, Timestamp at);
    void forgetConversation(const QString &spaceID);
    void purgeMessages();

    // Messages.
    [[nodiscard]] QList<ChatMessage> messages(const QString &spaceID, const std::optional<QString> &threadID);
    void storeMessages(const QList<ChatMessage> &messages, const QHash<QString, qint64> &generations);
    void deleteMessage(const QString &id);

    // Inside a read block: `stored` (ordered by creation, then id) merged with the in-memory
    // messages of the space that may be shown.
    [[nodiscard]] QList<ChatMessage> mergeWithTransientHistory(const QList<ChatMessage> &stored, const QString &spaceID,
                                                               const std::optional<QString> &threadID,
                                                               SqliteConnection &db) const;
    // Inside a write block, as its last step: trims the oldest messages until the used size is
    // within the limit; throws StorageError::capacityExceeded() when no message is left to trim.
    void enforceCapacity(SqliteConnection &db) const;

    [[nodiscard]] const TransientHistory &transientHistory() const { return m_transientHistory; }
    [[nodiscard]] const CacheLimits &limits() const { return m_environment.limits; }
    [[nodiscard]] Timestamp now() const { return m_environment.now(); }

private:
    [[nodiscard]] SqliteConnection &requireQueue() const;
    [[nodiscard]] QByteArray findKey(const std::optional<QByteArray> &key) const;
    [[nodiscard]] static bool isLeaseValid(SqliteConnection &db, const QString &spaceID, Timestamp at);

    Environment m_environment;
    // Cleared by destroy(); every data operation goes through it.
    std::shared_ptr<SqliteConnection> m_queue;
    // The same connection, kept after destroy() for close().
    std::shared_ptr<SqliteConnection> m_connection;
    TransientHistory m_transientHistory;
};

} // namespace orvane
