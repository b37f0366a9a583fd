/*
 * Stores the unsent draft and the meeting link of a compose target, and builds the snapshot of a
 * conversation or thread. The public methods check the account first, then derive the record key,
 * and only then enter a read or write block. Saving a draft goes through one shared step that runs
 * inside the caller's block, so it can be combined with other work on the same connection.
 */
#include "Store/CacheDatabase.h"

#include "Chat/RecordFields.h"
#include "Platform/Text.h"
#include "Store/StoredObjects.h"

namespace orvane {

// Throws instead of returning a flag, so a caller that runs it first stops before a key is derived
// or a record is touched.
void CacheDatabase::requireAccount(const ComposeTarget &target) const
{
    if (!text::canonicallyEqual(target.accountID, accountID)) {
        throw StorageError::accountMismatch();
    }
}

// Runs inside a write block the caller has already opened. The key must come from draft.target and
// the account must have been checked, as neither is tested again here.
void CacheDatabase::saveDraftStep(SqliteConnection &db, const ChatDraft &draft, const QString &key) const
{
    const std::optional<ChatDraft> stored = StoredObjects::readDraft(db, key);
    if (stored) {
        // The stored draft keeps its older time when nothing the user sees changed.
        if (text::canonicallyEqual(stored->text, draft.text) && fields::sameUrl(stored->fileURL, draft.fileURL)) {
            return;
        }
    } else if (draft.text.isEmpty() && !draft.fileURL) {
        // With nothing stored, an empty draft adds no record. Over a stored "hi" it is written as
        // an empty record, which replaces the text without removing the row.
        return;
    }
    StoredObjects::write(db, StoredObjects::draft, key, StoredObjects::encode(draft.toJson()));
    enforceCapacity(db);
}

std::optional<ChatDraft> CacheDatabase::draft(const ComposeTarget &target)
{
    requireAccount(target);
    const QString key = StoredObjects::composeTargetKey(target);
    return read([&](SqliteConnection &db) { return StoredObjects::readDraft(db, key); });
}

void CacheDatabase::saveDraft(const ChatDraft &draft)
{
    requireAccount(draft.target);
    const QString key = StoredObjects::composeTargetKey(draft.target);
    write([&](SqliteConnection &db) { saveDraftStep(db, draft, key); });
}

std::optional<MeetingLink> CacheDatabase::meetingLink(const ComposeTarget &target)
{
    requireAccount(target);
    const QString key = StoredObjects::composeTargetKey(target);
    // The return type is spelled out because the two return statements would otherwise deduce
    // different types.
    return read([&](SqliteConnection &db) -> std::optional<MeetingLink> {
        const std::optional<QByteArray> value = StoredObjects::read(db, StoredObjects::meeting, key);
        if (!value) {
            return std::nullopt;
        }
        return MeetingLink::fromJson(StoredObjects::decodeRecord(*value));
    });
}

void CacheDatabase::saveMeetingLink(const MeetingLink &link, const ComposeTarget &target)
{
    requireAccount(target);
    const QString key = StoredObjects::composeTargetKey(target);
    write([&](SqliteConnection &db) {
        StoredObjects::write(db, StoredObjects::meeting, key, StoredObjects::encode(link.toJson()));
        enforceCapacity(db);
    });
}

CachedConversationSnapshot CacheDatabase::snapshot(const ComposeTarget &target, const std::optional<ChatDraft> &leaving,
                                                   Timestamp now, std::optional<qsizetype> newestRows)
{
    requireAccount(target);
    if (leaving) {
        requireAccount(leaving->target);
    }
    const QString key = StoredObjects::composeTargetKey(target);
    const std::optional<QString> leavingKey =
        leaving ? std::optional(StoredObjects::composeTargetKey(leaving->target)) : std::nullopt;

    // Filled by the message readers inside the block and handed over after it, so a block that
    // throws leaves the kept lists alone.
    std::optional<DecodedMessageCache::List> decoded;
    const auto readSnapshot = [&](SqliteConnection &db) {
        CachedConversationSnapshot snapshot;
        snapshot.hasValidLease = isLeaseValid(db, target.spaceID, now);
        snapshot.draft = StoredObjects::readDraft(db, key);
        // Without a valid lease the snapshot still carries the user's own draft, but no messages.
        if (!snapshot.hasValidLease) {
            return snapshot;
        }
        if (newestRows) {
            snapshot.messages = newestMessages(db, target.spaceID, target.threadID, now, *newestRows,
                                               snapshot.olderMessagesLeft, decoded);
        } else {
            snapshot.messages = mergeWithTransientHistory(
                storedMessages(db, target.spaceID, target.threadID, now, decoded), target.spaceID, target.threadID, db);
        }
        return snapshot;
    };

    CachedConversationSnapshot snapshot;
    if (leaving) {
        // The leaving draft is saved before the snapshot is read. When both targets have the same
        // key, the snapshot therefore returns the text just saved and not the older one.
        snapshot = write([&](SqliteConnection &db) {
            saveDraftStep(db, *leaving, *leavingKey);
            return readSnapshot(db);
        });
    } else {
        snapshot = read(readSnapshot);
    }
    keepDecoded(std::move(decoded));
    return snapshot;
}

} // namespace orvane
