#pragma once

#include "Chat/ChatMessage.h"
#include "Platform/CancelToken.h"
#include "Platform/Clock.h"
#include "Platform/KeychainBackend.h"
#include "Platform/SerialExecutor.h"
#include "Platform/Timestamp.h"
#include "Store/CacheDatabase.h"
#include "Store/CacheLimits.h"
#include "Store/CacheScaleStatistics.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <type_traits>

namespace orvane {

// What an EncryptedRepository works with besides its file.
struct EncryptedRepositoryEnvironment {
    // Null: the system keychain.
    std::shared_ptr<KeychainBackend> keychain;
    // Null: the system clock. Read on the calling thread only; must outlive the repository.
    Clock *clock = nullptr;
    CacheLimits limits;
};

class EncryptedRepository;

// A cache opened together with what start-up shows from it first.
struct EncryptedRepositoryStartRead {
    std::shared_ptr<EncryptedRepository> repository;
    QHash<QString, Timestamp> localReadMarkers;
    // Newest activity first.
    QList<Conversation> conversations;
    QList<SendIntent> sendIntents;
};

// The encrypted cache of one signed-in account, as the app model uses it: a serialised object.
// Every operation after creation runs on the repository's own worker thread, one at a time in the
// order called, and is awaited from the main thread; its errors (StorageError, SqliteError,
// JsonError, PathError) arrive through the co_await. The current time of an operation is read
// from the clock when the operation is called.
//
// Destroying the repository runs the operations already called to their end first.
class EncryptedRepository final {
public:
    using Environment = EncryptedRepositoryEnvironment;

    static constexpr double leaseDuration = CacheLimits::leaseDuration;

    // Opens the account's cache on the calling thread: in `databaseURL` (a folder; the default
    // cache folder when absent), keyed with `key` or else with the account's keychain key. Throws
    // StorageError (keychain, invalidKey, unsupportedSchema), PathError or SqliteError.
    explicit EncryptedRepository(QString accountID, const std::optional<QString> &databaseURL = std::nullopt,
                                 const std::optional<QByteArray> &key = std::nullopt, Environment environment = {});
    // The same opening on the repository's own worker thread, so that the key derivation (a tenth
    // of a second and more) never holds up the awaiting thread; fails with what the constructor
    // throws.
    static QCoro::Task<std::shared_ptr<EncryptedRepository>> open(QString accountID,
                                                                  std::optional<QString> databaseURL = std::nullopt,
                                                                  std::optional<QByteArray> key = std::nullopt,
                                                                  Environment environment = {});
    // The same opening followed, in the same job, by the reads start-up shows first: nothing
    // between them waits for the awaiting thread, which may be busy building the window. A token
    // cancelled before the reads fails with CancellationError and closes the file unread.
    static QCoro::Task<EncryptedRepositoryStartRead> openForStart(QString accountID,
                                                                  std::optional<QString> databaseURL,
                                                                  std::optional<QByteArray> key, Environment environment,
                                                                  CancelToken token);
    ~EncryptedRepository();
    EncryptedRepository(const EncryptedRepository &) = delete;
    EncryptedRepository &operator=(const EncryptedRepository &) = delete;

    [[nodiscard]] const QString &accountID() const { return m_database->accountID; }
    // The database file.
    [[nodiscard]] const QString &databaseURL() const { return m_database->databaseURL; }

    // Measures an existing cache read-only, on the calling thread; nullopt when the account has
    // no file. Never makes a key and never asks the user to unlock the keychain.
    [[nodiscard]] static std::optional<CacheScaleStatistics>
    scaleStatistics(const QString &accountID, const std::optional<QString> &directory,
                    const std::optional<QByteArray> &key, Timestamp now,
                    std::shared_ptr<KeychainBackend> keychain = nullptr);

    // Closes the connection at once, from any thread, ignoring failures; later operations fail
    // with the connection's error. For the application's last moments.
    void close() noexcept;
    // Forgets the in-memory history, closes the connection, deletes the files and (unless the key
    // was given) the key; afterwards every data operation throws StorageError::purged().
    QCoro::Task<void> destroy();

    // Access generations and leases.
    QCoro::Task<qint64> accessGeneration(QString spaceID);
    QCoro::Task<void> revokeAccess(QString spaceID);
    QCoro::Task<void> validateLease(QString spaceID, std::optional<qint64> generation, Timestamp at);
    // The two above for many spaces in one transaction: each space's generation, its lease
    // confirmed under it.
    QCoro::Task<QHash<QString, qint64>> captureGenerationsAndValidateLeases(QStringList spaceIDs, Timestamp at);
    QCoro::Task<bool> hasValidLease(QString spaceID, Timestamp at);
    QCoro::Task<void> forgetConversation(QString spaceID);
    QCoro::Task<void> purgeMessages();

    // Messages.
    QCoro::Task<QList<ChatMessage>> messages(QString spaceID, std::optional<QString> threadID);
    // What messages() gives, for a place whose snapshot held only its newest messages. Fails with
    // CancellationError, reading nothing, when another snapshot is asked for before the read
    // starts: the place is then no longer shown, and the decoding would only hold up the next.
    QCoro::Task<QList<ChatMessage>> remainingMessages(QString spaceID, std::optional<QString> threadID);
    QCoro::Task<void> storeMessages(QList<ChatMessage> messages, QHash<QString, qint64> generations);
    QCoro::Task<void> deleteMessage(QString id);

    // Stored objects: the conversation list, local read markers and relay cursors.
    // Newest activity first.
    QCoro::Task<QList<Conversation>> conversations();
    QCoro::Task<void> saveConversations(QList<Conversation> conversations);
    // The marker only moves forward.
    QCoro::Task<void> recordLocalRead(QString spaceID, Timestamp through);
    QCoro::Task<QHash<QString, Timestamp>> localReadMarkers();
    // 0 when none is stored.
    QCoro::Task<qint64> relayCursor(QString key);
    QCoro::Task<void> saveRelayCursor(qint64 cursor, QString key);

    // Drafts, meeting links and the snapshot of a selected place. A target (or a draft's target)
    // of another account fails with StorageError::accountMismatch(), even after destroy().
    QCoro::Task<std::optional<ChatDraft>> draft(ComposeTarget target);
    QCoro::Task<void> saveDraft(ChatDraft draft);
    QCoro::Task<std::optional<MeetingLink>> meetingLink(ComposeTarget target);
    QCoro::Task<void> saveMeetingLink(MeetingLink link, ComposeTarget target);
    // The draft of `target` and, under a valid lease, its messages; `leaving` (the composer's
    // draft of the place being left) is saved first, in the same transaction. With `newestRows`,
    // only the newest messages of a place not read since it changed: see CacheDatabase.
    QCoro::Task<CachedConversationSnapshot> snapshot(ComposeTarget target,
                                                     std::optional<ChatDraft> leaving = std::nullopt,
                                                     std::optional<qsizetype> newestRows = std::nullopt);

    // Send intents: what a send delivers stays fixed once recorded; every refusal is
    // StorageError::immutableIntent() and changes nothing. See CacheDatabase for each rule.
    QCoro::Task<QList<SendIntent>> sendIntents();
    QCoro::Task<void> recordSendIntent(SendIntent intent);
    QCoro::Task<void> recordSendIntentFingerprint(SendIntent intent);
    QCoro::Task<void> updateSendIntent(SendIntent intent);
    QCoro::Task<void> deleteSendIntent(SendIntent intent);
    QCoro::Task<ChatDraft> recoverSendIntent(SendIntent intent);

    // Sender names, photos and types of the space's cached messages (and its stored avatar when
    // `avatarMembers` is given) from the resolved members, under the generation read before
    // resolving them.
    QCoro::Task<void> applyMemberIdentities(QList<ChatMember> members, QString spaceID, qint64 generation,
                                            std::optional<QStringList> messageIDs = std::nullopt,
                                            std::optional<QList<ChatMember>> avatarMembers = std::nullopt);

    // At most 500 cached messages matching the filter, newest first.
    QCoro::Task<QList<ChatMessage>> search(SearchFilter filter);

private:
    EncryptedRepository(Clock &clock, std::shared_ptr<CacheDatabase> database, std::unique_ptr<SerialExecutor> executor);

    // Runs fn(database) on the worker. Further operations are built on it.
    template <typename F>
    QCoro::Task<std::invoke_result_t<F &, CacheDatabase &>> perform(F fn)
    {
        auto job = [database = m_database, fn = std::move(fn)]() mutable { return fn(*database); };
        co_return co_await m_executor->run(std::move(job));
    }

    [[nodiscard]] Timestamp now() const { return m_clock.wallNow(); }

    Clock &m_clock;
    // Cancelled by the next snapshot; touched on the calling thread only.
    CancelToken m_remainingMessagesRead;
    // Shared with the jobs in flight, which may outlive the repository by a moment.
    const std::shared_ptr<CacheDatabase> m_database;
    // Last: its destructor finishes the jobs already submitted while everything above still exists.
    const std::unique_ptr<SerialExecutor> m_executor;
};

} // namespace orvane
