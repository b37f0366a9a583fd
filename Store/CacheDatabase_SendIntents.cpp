/*
 * Keeps a record of each send and guards which changes it may go through. A send is recorded as
 * prepared, may then gain a file fingerprint once, and is updated as its state and attachment
 * change, until it is deleted or turned back into a draft. Each change is judged against the
 * stored intent inside the write block, and a refusal throws before the first write. Recording a
 * send also empties the matching draft, and recovering one fills it again.
 */
#include "Store/CacheDatabase.h"

#include "Chat/ChatError.h"
#include "Chat/RecordFields.h"
#include "Platform/Text.h"
#include "Store/StoredObjects.h"

#include <algorithm>

namespace orvane {

namespace {

using State = SendIntent::State;

// Reads, writes and removals must all use this one form, as the same UUID in lower case would be a
// different text key.
QString intentID(const SendIntent &intent)
{
    return intent.id().toString(QUuid::WithoutBraces).toUpper();
}

// Looks the intent up by id alone, so the result may differ from the argument in every other
// field. Callers compare the two.
std::optional<SendIntent> storedIntent(SqliteConnection &db, const SendIntent &intent)
{
    const std::optional<QByteArray> value = StoredObjects::read(db, StoredObjects::intent, intentID(intent));
    if (!value) {
        return std::nullopt;
    }
    return SendIntent::fromJson(StoredObjects::decodeRecord(*value));
}

void writeIntent(SqliteConnection &db, const SendIntent &intent)
{
    StoredObjects::write(db, StoredObjects::intent, intentID(intent), StoredObjects::encode(intent.toJson()));
}

// What a send delivers, fixed once the intent is recorded.
bool sameMessage(const SendIntent &a, const SendIntent &b)
{
    // State, fingerprint and uploaded attachment are left out because they may change while the
    // send proceeds.
    return a.target() == b.target() && text::canonicallyEqual(a.text(), b.text())
        && fields::sameUrl(a.fileURL(), b.fileURL()) && a.createdAt() == b.createdAt();
}

// Only a send that has not reached the server with its file can go back to the composer.
bool isRecoverable(const SendIntent &intent)
{
    // A send of text alone fails this test too, since a file is required. A failed send with a
    // fingerprint is also refused.
    return (intent.state == State::prepared || intent.state == State::failed) && intent.fileURL()
        && !intent.fileFingerprint() && !intent.uploadedAttachment;
}

// The order of the calls matters: the check that a stored intent exists must come before any check
// that reads through it.
void refuseUnless(bool allowed)
{
    if (!allowed) {
        throw StorageError::immutableIntent();
    }
}

} // namespace

QList<SendIntent> CacheDatabase::sendIntents()
{
    QList<SendIntent> intents = read([](SqliteConnection &db) {
        QList<SendIntent> stored;
        db.forEachRow(QStringLiteral("SELECT value FROM objects WHERE kind='intent'"), {}, [&](const SqliteRow &row) {
            stored.append(SendIntent::fromJson(StoredObjects::decodeRecord(row.blob(0))));
        });
        return stored;
    });
    // The query gives no order, so the oldest send is put first here. The stable sort leaves sends
    // with equal times in the order the rows arrived.
    std::stable_sort(intents.begin(), intents.end(),
                     [](const SendIntent &a, const SendIntent &b) { return a.createdAt() < b.createdAt(); });
    return intents;
}

void CacheDatabase::recordSendIntent(const SendIntent &intent, Timestamp now)
{
    requireAccount(intent.target());
    const QString draftKey = StoredObjects::composeTargetKey(intent.target());
    write([&](SqliteConnection &db) {
        refuseUnless(intent.state == State::prepared);
        // An id is recorded once, even with the same content.
        refuseUnless(!storedIntent(db, intent));
        writeIntent(db, intent);
        enforceCapacity(db);

        // The composer was emptied when the message was sent, unless the user wrote on afterwards.
        const std::optional<ChatDraft> draft = StoredObjects::readDraft(db, draftKey);
        // A send created at 100 leaves a draft updated at 105 in place, but clears one updated at
        // 100 or earlier.
        if (draft && intent.createdAt() < draft->updatedAt) {
            return;
        }
        // If no draft is stored, this step writes nothing, as the new one is empty.
        saveDraftStep(db, ChatDraft{intent.target(), QString(), std::nullopt, now}, draftKey);
    });
}

void CacheDatabase::recordSendIntentFingerprint(const SendIntent &intent)
{
    requireAccount(intent.target());
    write([&](SqliteConnection &db) {
        const std::optional<SendIntent> stored = storedIntent(db, intent);
        refuseUnless(stored.has_value());
        refuseUnless(stored->state == State::prepared && intent.state == State::prepared);
        // The fingerprint goes from absent to present exactly once, so a second call for the same
        // intent is refused.
        refuseUnless(!stored->fileFingerprint() && intent.fileFingerprint());
        // Testing the stored side is enough, because the next check requires both to have the same
        // file URL.
        refuseUnless(stored->fileURL().has_value());
        refuseUnless(sameMessage(*stored, intent));
        refuseUnless(!stored->uploadedAttachment && !intent.uploadedAttachment);
        writeIntent(db, intent);
        enforceCapacity(db);
    });
}

void CacheDatabase::updateSendIntent(const SendIntent &intent)
{
    requireAccount(intent.target());
    write([&](SqliteConnection &db) {
        // An intent the cache does not hold yet is stored as given: the send pipeline and the
        // start-up rely on it.
        if (const std::optional<SendIntent> stored = storedIntent(db, intent)) {
            // A fingerprint cannot be added or changed here. For a stored intent that is left to
            // recordSendIntentFingerprint.
            refuseUnless(sameMessage(*stored, intent) && stored->fileFingerprint() == intent.fileFingerprint());
            // Once stored, the attachment can be neither replaced nor dropped. A first one is
            // accepted only if the stored state is prepared, uploading or failed.
            if (stored->uploadedAttachment) {
                refuseUnless(stored->uploadedAttachment == intent.uploadedAttachment);
            } else if (intent.uploadedAttachment) {
                refuseUnless(stored->state == State::prepared || stored->state == State::uploading
                             || stored->state == State::failed);
            }
        }
        writeIntent(db, intent);
        enforceCapacity(db);
    });
}

void CacheDatabase::deleteSendIntent(const SendIntent &intent)
{
    write([&](SqliteConnection &db) {
        // The stored state decides, so a caller holding an older copy cannot remove a send that
        // has since been confirmed.
        const std::optional<SendIntent> stored = storedIntent(db, intent);
        refuseUnless(stored.has_value());
        // A confirmed send is the record that the message reached the server.
        refuseUnless(stored->state != State::confirmed);
        StoredObjects::remove(db, StoredObjects::intent, intentID(intent));
    });
}

ChatDraft CacheDatabase::recoverSendIntent(const SendIntent &intent, Timestamp now)
{
    return write([&](SqliteConnection &db) {
        const std::optional<SendIntent> stored = storedIntent(db, intent);
        refuseUnless(stored.has_value());
        refuseUnless(isRecoverable(*stored));
        // The check sits inside the block because the target tested is the stored one, which is
        // known only after the read.
        requireAccount(stored->target());

        const QString draftKey = StoredObjects::composeTargetKey(stored->target());
        if (const std::optional<ChatDraft> draft = StoredObjects::readDraft(db, draftKey)) {
            const bool isEmpty = draft->text.isEmpty() && !draft->fileURL;
            const bool holdsThisSend =
                text::canonicallyEqual(draft->text, stored->text()) && fields::sameUrl(draft->fileURL, stored->fileURL());
            // An empty draft, or one that already holds this text and file, may be overwritten. A
            // draft with other text stops the recovery before anything is written.
            if (!isEmpty && !holdsThisSend) {
                throw ChatError::invalidInput(QStringLiteral(
                    "Finish the newer draft in this conversation or thread before recovering the attachment."));
            }
        }
        ChatDraft recovered{stored->target(), stored->text(), stored->fileURL(), now};
        // Written directly and not through saveDraftStep, which would keep the older time for
        // equal content. The stored draft thus matches the returned one, including its time.
        StoredObjects::write(db, StoredObjects::draft, draftKey, StoredObjects::encode(recovered.toJson()));
        enforceCapacity(db);
        // The intent goes last, so it is removed only after the draft that replaces it has been
        // written.
        StoredObjects::remove(db, StoredObjects::intent, intentID(*stored));
        return recovered;
    });
}

} // namespace orvane
