#pragma once

#include "Chat/ChatDraft.h"
#include "Chat/ChatMember.h"
#include "Chat/ChatMessage.h"
#include "Chat/ComposeTarget.h"
#include "Chat/Conversation.h"
#include "Chat/MeetingLink.h"
#include "Chat/SearchFilter.h"
#include "Chat/SendIntent.h"
#include "Platform/KeychainBackend.h"
#include "Platform/Timestamp.h"
#include "Store/CacheLimits.h"
#include "Store/CachedConversationSnapshot.h"
#include "Store/DecodedMessageCache.h"
#include "Store/CacheScaleStatistics.h"
#include "Store/SqliteConnection.h"
#include "Store/StorageError.h"
#include "Store/TransientHistory.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace orvane {

// One account's encrypted cache and every operation on it, synchronous. It is not thread-safe:
// EncryptedRepository owns it and runs its operations one at a time on its own executor.
//
// Every data operation is one read or one write block on the single connection, so a failed write
// leaves the database as it was; the in-memory history changes only after a block committed.
// After destroy() every data operation throws StorageError::purged(); after close() they fail with
// the connection's error. Operations that measure age take the current time from the caller.
class CacheDatabase final {
public:
    struct Environment {
        // Null: the system keychain.
        std::shared_ptr<KeychainBackend> keychain;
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
    // For each space, what accessGeneration() and then validateLease() under that generation would
    // do, all in one write block: the spaces' generations, their leases confirmed at `at`.
    [[nodiscard]] QHash<QString, qint64> captureGenerationsAndValidateLeases(const QStringList &spaceIDs, Timestamp at);
    [[nodiscard]] bool hasValidLease(const QString &spaceID, Timestamp at);
    void forgetConversation(const QString &spaceID);
    void purgeMessages();

    // Messages.
    // Throws StorageError::expiredLease() unless the space's lease is valid at `now`.
    [[nodiscard]] QList<ChatMessage> messages(const QString &spaceID, const std::optional<QString> &threadID,
                                              Timestamp now);
    void storeMessages(const QList<ChatMessage> &messages, const QHash<QString, qint64> &generations, Timestamp now);
    void deleteMessage(const QString &id);

    // Stored objects: the conversation list, local read markers and relay cursors.
    // Newest activity first; conversations with equal activity in the order of their ids.
    [[nodiscard]] QList<Conversation> conversations();
    // Adds or replaces; a stored conversation missing from the list stays.
    void saveConversations(const QList<Conversation> &conversations);
    // The marker only moves forward: an equal or earlier time writes nothing.
    void recordLocalRead(const QString &spaceID, Timestamp through);
    [[nodiscard]] QHash<QString, Timestamp> localReadMarkers();
    // 0 when none is stored.
    [[nodiscard]] qint64 relayCursor(const QString &key);
    void saveRelayCursor(qint64 cursor, const QString &key);

    // Drafts, meeting links and the snapshot of a selected place. A target (or a draft's target)
    // of another account throws StorageError::accountMismatch() before anything else, even after
    // destroy().
    [[nodiscard]] std::optional<ChatDraft> draft(const ComposeTarget &target);
    // Writes nothing when the text and file are those stored, or when an empty draft would be
    // the first one; an emptied draft replaces the stored one.
    void saveDraft(const ChatDraft &draft);
    [[nodiscard]] std::optional<MeetingLink> meetingLink(const ComposeTarget &target);
    void saveMeetingLink(const MeetingLink &link, const ComposeTarget &target);
    // The draft of `target` and, under a lease valid at `now`, its messages; `leaving` (the draft
    // of the place being left) is saved first, in the same transaction. With `newestRows`, a place
    // whose decoded list is not held gives only its messages from the newest `newestRows`
    // top-level ones on, and says whether older ones are left.
    [[nodiscard]] CachedConversationSnapshot snapshot(const ComposeTarget &target,
                                                      const std::optional<ChatDraft> &leaving, Timestamp now,
                                                      std::optional<qsizetype> newestRows = std::nullopt);

    // Send intents. Every refusal is StorageError::immutableIntent() and leaves everything as it
    // was. Recording, fingerprinting and updating check the intent's account first.
    // Oldest first, confirmed ones included.
    [[nodiscard]] QList<SendIntent> sendIntents();
    // A new, prepared intent; clears the draft of its target (as of `now`) unless the draft is newer.
    void recordSendIntent(const SendIntent &intent, Timestamp now);
    // Adds the fingerprint, once, to a stored prepared intent with a file and nothing uploaded.
    void recordSendIntentFingerprint(const SendIntent &intent);
    // Progress of a send: what it sends stays fixed, an upload is added once and only before
    // posting. An intent the cache does not hold is stored as given.
    void updateSendIntent(const SendIntent &intent);
    // By id; a confirmed intent stays.
    void deleteSendIntent(const SendIntent &intent);
    // By id: puts a failed or unstarted send's text and file back into its target's draft and
    // forgets the intent; the draft is dated `now`. Throws ChatError::invalidInput() when a newer
    // draft is in the way.
    ChatDraft recoverSendIntent(const SendIntent &intent, Timestamp now);

    // Rewrites the sender name, photo and type of the space's stored and in-memory messages (at
    // most the first 200 of `messageIDs`; all when absent) from the resolved members, and the
    // stored conversation's avatar when `avatarMembers` is given. Only the stored JSON changes,
    // never the text or its search index. The lease must be valid at `now`.
    void applyMemberIdentities(const QList<ChatMember> &members, const QString &spaceID, qint64 generation,
                               const std::optional<QStringList> &messageIDs,
                               const std::optional<QList<ChatMember>> &avatarMembers, Timestamp now);

    // At most 500 messages of spaces with a lease valid at `now` and of the last 90 days, newest
    // first. Every word of the text must occur; the text can never change the shape of the query.
    [[nodiscard]] QList<ChatMessage> search(const SearchFilter &filter, Timestamp now);
    // Brings into the page cache what the first search would otherwise read from the file. Nothing
    // waits for it, so a failure is left to the next operation, which meets it again.
    void readAheadForSearch(Timestamp now) noexcept;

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

private:
    [[nodiscard]] SqliteConnection &requireQueue() const;
    [[nodiscard]] QByteArray findKey(const std::optional<QByteArray> &key) const;
    [[nodiscard]] static bool isLeaseValid(SqliteConnection &db, const QString &spaceID, Timestamp at);
    void requireAccount(const ComposeTarget &target) const;
    // The shared draft step: saves `draft` under `key` unless that would change nothing.
    void saveDraftStep(SqliteConnection &db, const ChatDraft &draft, const QString &key) const;
    // Inside a read or write block: the stored messages of the space (of one thread when given)
    // created within the window before `now`, oldest first, ties by id. A list decoded before is
    // reused while its rows are unchanged; a list decoded now is left in `decoded`, for the caller
    // to keep once its block has committed (a rolled-back write's rows were never stored).
    [[nodiscard]] QList<ChatMessage> storedMessages(SqliteConnection &db, const QString &spaceID,
                                                    const std::optional<QString> &threadID, Timestamp now,
                                                    std::optional<DecodedMessageCache::List> &decoded);
    void keepDecoded(std::optional<DecodedMessageCache::List> decoded);
    // Inside a read or write block: what storedMessages() and then mergeWithTransientHistory()
    // give, from the newest `rows` top-level messages on; `olderLeft` says whether the full list
    // starts earlier. A held decoded list is given whole; a read that reached the oldest row is
    // left in `decoded` as storedMessages() leaves its list.
    [[nodiscard]] QList<ChatMessage> newestMessages(SqliteConnection &db, const QString &spaceID,
                                                    const std::optional<QString> &threadID, Timestamp now,
                                                    qsizetype rows, bool &olderLeft,
                                                    std::optional<DecodedMessageCache::List> &decoded);

    Environment m_environment;
    // Cleared by destroy(); every data operation goes through it.
    std::shared_ptr<SqliteConnection> m_queue;
    // The same connection, kept after destroy() for close().
    std::shared_ptr<SqliteConnection> m_connection;
    TransientHistory m_transientHistory;
    DecodedMessageCache m_decoded;
};

} // namespace orvane
