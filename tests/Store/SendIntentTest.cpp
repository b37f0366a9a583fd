/*
 * Checks which operations the cache accepts on a stored outgoing message, a SendIntent, and what
 * each leaves behind in the objects rows and in the draft of the same place. Tests build intents
 * from an IntentShape, put them straight into the wanted state with seed(), run a cache operation,
 * then compare the intent read back or, for a refusal, the rows before and after. The helpers
 * share the fixture's cache and now, so two intents built alike are equal as long as now has not
 * moved. Loops that seed empty the rows first, because a leftover intent with the same id would
 * turn the seeding into an ordinary update.
 */
#include "CacheTestSupport.h"

#include "Chat/ChatError.h"
#include "Platform/Json.h"
#include "Store/StoredObjects.h"

#include <QUuid>

#include <functional>

using namespace orvane;
using namespace orvane::testing;

namespace {

using State = SendIntent::State;

const QString kAccount = QStringLiteral("users/100");
const QUuid kID("{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}");
const QUrl kFile = QUrl::fromLocalFile(QStringLiteral("/home/ann/Staging/plan b.pdf"));
const FileFingerprint kFingerprint{3, QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")};
const UploadedAttachment kUpload{QStringLiteral("spaces/A/attachments/u1"), QStringLiteral("token-1")};

// Intents and drafts both default to this target, which has no thread. Sharing it is what makes
// recording or recovering an intent touch the draft that saveDraft() wrote.
ComposeTarget place(const QString &account = kAccount)
{
    return {account, QStringLiteral("spaces/A"), std::nullopt};
}

// The parts of an intent the tests vary; everything else is fixed.
struct IntentShape {
    // Not explicit and defaulted throughout, so a braced list can stand for a shape: {} is
    // prepared with a file and neither fingerprint nor upload, and {State::failed} changes just
    // the state.
    IntentShape(State state = State::prepared, bool file = true, bool fingerprint = false,
                std::optional<UploadedAttachment> upload = std::nullopt)
        : state(state), file(file), fingerprint(fingerprint), upload(std::move(upload))
    {
    }
    State state;
    bool file;
    bool fingerprint;
    std::optional<UploadedAttachment> upload;
};

// Turns the shape's flags into present or empty optionals. With the same id, target and creation
// time, two shapes give intents that differ just in what the shapes differ in, which the table
// tests rely on.
SendIntent makeIntent(const IntentShape &shape, Timestamp createdAt, const QUuid &id = kID,
                      const ComposeTarget &target = place())
{
    // The last letter of the text is the single code point U+00E9; the normal form row further
    // down replaces it with a two-code-point spelling, so keep it composed here.
    return SendIntent(id, target, QStringLiteral("Hi <users/2>, caf\u00e9"), shape.file ? std::optional(kFile) : std::nullopt,
                      shape.fingerprint ? std::optional(kFingerprint) : std::nullopt, createdAt, shape.upload,
                      shape.state);
}

// Rebuilds an intent with one of its fixed fields changed.
SendIntent withFixed(const SendIntent &intent, const std::function<void(ComposeTarget &, QString &, std::optional<QUrl> &,
                                                                        std::optional<FileFingerprint> &, Timestamp &)> &change)
{
    // Works on copies: the callback edits them by reference and a new intent is constructed from
    // the result, leaving the one passed in as it was.
    ComposeTarget target = intent.target();
    QString text = intent.text();
    std::optional<QUrl> file = intent.fileURL();
    std::optional<FileFingerprint> fingerprint = intent.fileFingerprint();
    Timestamp createdAt = intent.createdAt();
    change(target, text, file, fingerprint, createdAt);
    SendIntent changed(intent.id(), target, text, file, fingerprint, createdAt, intent.uploadedAttachment, intent.state);
    // The constructor takes the upload and the state but not these two, so they are carried over
    // by hand. Otherwise the rebuilt intent would differ in more than the one field under test.
    changed.confirmedMessageID = intent.confirmedMessageID;
    changed.failure = intent.failure;
    return changed;
}

class SendIntentTest : public CacheTest {
protected:
    void SetUp() override
    {
        CacheTest::SetUp();
        cache = open(testKey('i'), kAccount);
    }

    // Created ten seconds before now, which leaves room for drafts dated before or after it.
    // Calling this again after now has moved gives a different creation time.
    SendIntent intent(const IntentShape &shape = {}) const { return makeIntent(shape, now.addingSeconds(-10)); }

    // Puts an intent into the cache as it stands, in any state: an update of an unknown id stores it.
    void seed(const SendIntent &intent) { cache->updateSendIntent(intent); }

    // Every objects row, so that a refusal can be shown to change nothing at all.
    QList<SqliteRow> objects()
    {
        // The fixed order makes two snapshots comparable as lists. Drafts lie in these rows too,
        // so an unchanged snapshot covers the draft as well as the intent.
        return cache->read([](SqliteConnection &db) {
            return db.query(QStringLiteral("SELECT kind,id,value FROM objects ORDER BY kind,id"));
        });
    }

    std::optional<SendIntent> stored()
    {
        // Gives the first in the cache's own order, so it identifies an intent reliably just where
        // a test keeps a single one. The optional is a copy and outlives the list.
        const QList<SendIntent> all = cache->sendIntents();
        return all.isEmpty() ? std::nullopt : std::optional(all.first());
    }

    void saveDraft(const QString &text, Timestamp at, const std::optional<QUrl> &file = std::nullopt)
    {
        cache->saveDraft(ChatDraft{place(), text, file, at});
    }

    // Runs `operation`, which must be refused with `expected`, and checks that nothing changed.
    template <typename F>
    void expectRefused(F &&operation, const StorageError &expected, const std::string &label)
    {
        // The snapshot has to come before the operation, and it reads through the open cache. The
        // checks made after destroy() therefore call storageErrorOf directly.
        const QList<SqliteRow> before = objects();
        EXPECT_EQ(storageErrorOf(operation), expected) << label;
        EXPECT_EQ(objects(), before) << label;
    }

    std::unique_ptr<CacheDatabase> cache;
};

TEST_F(SendIntentTest, AnIntentRoundTripsUnderItsUpperCaseIDWithEveryField)
{
    SendIntent full = intent({State::prepared, true, true, kUpload});
    // Built as prepared and then altered through the public fields, since a shape has no place for
    // a failure or a confirmed message id. Storing it works in any state because the id is still
    // unknown to the cache.
    full.state = State::ambiguous;
    full.failure = QStringLiteral("The connection was lost.");
    full.confirmedMessageID = QStringLiteral("spaces/A/messages/m9");
    seed(full);

    const std::optional<SendIntent> read = stored();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->toJson(), full.toJson());
    // kID is written in lower case with braces, while the row's key is upper case without them.
    // Looking it up by the literal key pins that spelling, which a round trip through the cache
    // alone would not reveal.
    const QString id = QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B");
    EXPECT_TRUE(cache->read([&](SqliteConnection &db) { return StoredObjects::read(db, "intent", id); }));
}

// Each row: a stored intent, the intent an update brings, and whether the cache takes it.
TEST_F(SendIntentTest, AnUpdateMayChangeProgressButNeverWhatIsSent)
{
    // The change function receives the seeded intent and returns the one handed to the update, so
    // a row states just its difference.
    struct Case {
        const char *label;
        IntentShape stored;
        std::function<SendIntent(const SendIntent &)> change;
        bool allowed;
    };
    // Sets state, failure and confirmed message id together, so one accepted row shows that all
    // three may change. The inner lambda captures the state by value because it is called after
    // this one has returned.
    const auto progress = [](State state) {
        return [state](const SendIntent &s) {
            SendIntent next = s;
            next.state = state;
            next.failure = QStringLiteral("failed once");
            next.confirmedMessageID = QStringLiteral("spaces/A/messages/1");
            return next;
        };
    };
    const auto upload = [](std::optional<UploadedAttachment> attachment) {
        return [attachment](const SendIntent &s) {
            SendIntent next = s;
            next.uploadedAttachment = attachment;
            return next;
        };
    };
    // Both keep the resource name and differ in the token alone, so their refusal shows that the
    // token is part of what is fixed once an upload is stored.
    const UploadedAttachment otherToken{kUpload.resourceName, QStringLiteral("token-2")};
    const UploadedAttachment noToken{kUpload.resourceName, std::nullopt};
    // States carry no order for an update: even confirmed may go back to failed. An upload is
    // accepted once, while the stored state is prepared, uploading or failed, and after that it
    // can be neither replaced nor removed. Text, target, file, creation time and fingerprint are
    // fixed from the start.
    const Case cases[] = {
        {"prepared straight to confirmed", {State::prepared}, progress(State::confirmed), true},
        {"confirmed back to failed", {State::confirmed}, progress(State::failed), true},
        {"ambiguous to posting", {State::ambiguous}, progress(State::posting), true},
        {"text", {}, [](const SendIntent &s) { return withFixed(s, [](auto &, auto &t, auto &, auto &, auto &) { t += "!"; }); }, false},
        {"text in another normal form", {}, [](const SendIntent &s) {
             // An "e" followed by the combining accent U+0301 makes this text 19 UTF-16 units
             // against the stored 18. A plain QString comparison would call them different, yet
             // the update must accept them as the same text.
             return withFixed(s, [](auto &, auto &t, auto &, auto &, auto &) { t = QStringLiteral("Hi <users/2>, cafe\u0301"); }); }, true},
        {"space", {}, [](const SendIntent &s) {
             return withFixed(s, [](auto &c, auto &, auto &, auto &, auto &) { c.spaceID = "spaces/B"; }); }, false},
        {"thread added", {}, [](const SendIntent &s) {
             return withFixed(s, [](auto &c, auto &, auto &, auto &, auto &) { c.threadID = "spaces/A/threads/t"; }); }, false},
        {"file changed", {}, [](const SendIntent &s) {
             return withFixed(s, [](auto &, auto &, auto &f, auto &, auto &) { f = QUrl::fromLocalFile("/tmp/other.pdf"); }); }, false},
        {"file removed", {}, [](const SendIntent &s) {
             return withFixed(s, [](auto &, auto &, auto &f, auto &, auto &) { f.reset(); }); }, false},
        {"creation time", {}, [](const SendIntent &s) {
             // A single millisecond is enough for a refusal, so the stored time must keep at least
             // that resolution for an unchanged intent to be recognised.
             return withFixed(s, [](auto &, auto &, auto &, auto &, auto &c) { c = c.addingSeconds(0.001); }); }, false},
        {"fingerprint added", {}, [](const SendIntent &s) {
             // An update may not bring a fingerprint even to a prepared intent;
             // recordSendIntentFingerprint is the call that adds one.
             return withFixed(s, [](auto &, auto &, auto &, auto &p, auto &) { p = kFingerprint; }); }, false},
        {"fingerprint removed", {State::uploading, true, true}, [](const SendIntent &s) {
             return withFixed(s, [](auto &, auto &, auto &, auto &p, auto &) { p.reset(); }); }, false},
        {"fingerprint size", {State::uploading, true, true}, [](const SendIntent &s) {
             // Dereferences the optional, so this row has to seed an intent that already has a
             // fingerprint. The size goes from 3 to 4 while the rest stays.
             return withFixed(s, [](auto &, auto &, auto &, auto &p, auto &) { p->size = 4; }); }, false},
        {"upload added while prepared", {State::prepared}, upload(kUpload), true},
        {"upload added while uploading", {State::uploading}, upload(kUpload), true},
        {"upload added while failed", {State::failed}, upload(kUpload), true},
        {"upload added while posting", {State::posting}, upload(kUpload), false},
        {"upload added while confirmed", {State::confirmed}, upload(kUpload), false},
        {"upload added while ambiguous", {State::ambiguous}, upload(kUpload), false},
        {"upload kept while posting", {State::posting, true, false, kUpload}, progress(State::confirmed), true},
        {"upload removed", {State::failed, true, false, kUpload}, upload(std::nullopt), false},
        {"upload token changed", {State::uploading, true, false, kUpload}, upload(otherToken), false},
        {"upload token dropped", {State::uploading, true, false, kUpload}, upload(noToken), false},
    };
    for (const Case &c : cases) {
        // Every row uses the same id. Without this, seed() would be an update of the previous
        // row's intent and could itself be refused.
        cache->write([](SqliteConnection &db) { db.execute(QStringLiteral("DELETE FROM objects")); });
        const SendIntent before = intent(c.stored);
        seed(before);
        const SendIntent after = c.change(before);
        if (c.allowed) {
            EXPECT_NO_THROW(cache->updateSendIntent(after)) << c.label;
            // Compares the whole intent, so an accepted update must store everything it brought
            // and not just the field the row is about.
            EXPECT_EQ(stored()->toJson(), after.toJson()) << c.label;
        } else {
            expectRefused([&] { cache->updateSendIntent(after); }, StorageError::immutableIntent(), c.label);
        }
    }
}

// Fixes the behaviour seed() depends on: with no stored intent to compare against, even a
// confirmed one with fingerprint and upload is taken unchanged.
TEST_F(SendIntentTest, AnUpdateOfAnUnknownIntentStoresItAsGiven)
{
    SendIntent confirmed = intent({State::confirmed, true, true, kUpload});
    confirmed.confirmedMessageID = QStringLiteral("spaces/A/messages/7");
    cache->updateSendIntent(confirmed);
    EXPECT_EQ(stored()->toJson(), confirmed.toJson());
}

// Each row: the stored state (or none), and what each operation of the cache makes of it.
TEST_F(SendIntentTest, WhatEachStoredStateAllows)
{
    struct Row {
        std::optional<State> stored;
        bool recordAgain, addFingerprint, remove, recover;
    };
    // An unknown id can be recorded and nothing else. A confirmed intent permits none of the four
    // operations, and uploading, posting and ambiguous permit just deletion. Failed can also be
    // recovered, but takes no fingerprint.
    const Row rows[] = {
        {std::nullopt, true, false, false, false},
        {State::prepared, false, true, true, true},
        {State::uploading, false, false, true, false},
        {State::posting, false, false, true, false},
        {State::confirmed, false, false, false, false},
        {State::failed, false, false, true, true},
        {State::ambiguous, false, false, true, false},
    };
    for (const Row &row : rows) {
        const std::string label = row.stored ? SendIntent::stateText(*row.stored).toStdString() : "none stored";
        const auto reset = [&] {
            cache->write([](SqliteConnection &db) { db.execute(QStringLiteral("DELETE FROM objects")); });
            if (row.stored) {
                seed(intent({*row.stored}));
            }
        };
        const auto check = [&](bool allowed, const std::string &operation, const std::function<void()> &run) {
            // Runs before each operation, not once per row, because an accepted one alters the
            // store: after a successful delete, recover would find no intent.
            reset();
            if (allowed) {
                EXPECT_NO_THROW(run()) << label << ": " << operation;
            } else {
                expectRefused(run, StorageError::immutableIntent(), label + ": " + operation);
            }
        };
        // Whatever state is stored, the intents passed to these four calls are prepared, so the
        // differing outcomes come from the stored state and not from the argument. No draft exists
        // after the reset, so none can block the recovery.
        check(row.recordAgain, "record", [&] { cache->recordSendIntent(intent(), now); });
        check(row.addFingerprint, "add fingerprint", [&] { cache->recordSendIntentFingerprint(intent({State::prepared, true, true})); });
        check(row.remove, "delete", [&] { cache->deleteSendIntent(intent()); });
        check(row.recover, "recover", [&] { (void)cache->recoverSendIntent(intent(), now); });
    }
}

TEST_F(SendIntentTest, OnlyAPreparedOneCanBeRecorded)
{
    // Nothing is stored under this id, so it is the state of the given intent that causes each
    // refusal; the table above varies the stored one instead.
    for (const State state : {State::uploading, State::posting, State::confirmed, State::failed, State::ambiguous}) {
        expectRefused([&] { cache->recordSendIntent(intent({state}), now); }, StorageError::immutableIntent(),
                      SendIntent::stateText(state).toStdString());
    }
}

TEST_F(SendIntentTest, AFingerprintIsAddedOnceToAnUnchangedPreparedIntentWithAFile)
{
    struct Case {
        const char *label;
        IntentShape stored;
        SendIntent given;
    };
    SendIntent givenUploaded = intent({State::prepared, true, true, kUpload});
    SendIntent givenUploading = intent({State::uploading, true, true});
    // Each row spoils one condition of the accepted call at the end. Repeating an identical
    // fingerprint is refused too, so the call cannot simply be retried. In "stored uploaded" both
    // sides carry the same upload, which shows that having one is enough for a refusal even when
    // they agree.
    const Case refusals[] = {
        {"no file", {State::prepared, false}, intent({State::prepared, false, true})},
        {"second fingerprint", {State::prepared, true, true}, intent({State::prepared, true, true})},
        {"given without fingerprint", {}, intent()},
        {"text differs", {}, withFixed(intent({State::prepared, true, true}), [](auto &, auto &t, auto &, auto &, auto &) { t = "changed"; })},
        {"file differs", {}, withFixed(intent({State::prepared, true, true}), [](auto &, auto &, auto &f, auto &, auto &) { f = QUrl::fromLocalFile("/x"); })},
        {"given not prepared", {}, givenUploading},
        {"stored uploaded", {State::prepared, true, false, kUpload}, intent({State::prepared, true, true, kUpload})},
        {"given uploaded", {}, givenUploaded},
    };
    for (const Case &c : refusals) {
        cache->write([](SqliteConnection &db) { db.execute(QStringLiteral("DELETE FROM objects")); });
        seed(intent(c.stored));
        expectRefused([&] { cache->recordSendIntentFingerprint(c.given); }, StorageError::immutableIntent(), c.label);
    }

    cache->write([](SqliteConnection &db) { db.execute(QStringLiteral("DELETE FROM objects")); });
    seed(intent());
    SendIntent fingerprinted = intent({State::prepared, true, true});
    // The failure differs from the stored intent and is still accepted, then found in the store:
    // the given intent is written as a whole, not just its fingerprint.
    fingerprinted.failure = QStringLiteral("passed along");
    cache->recordSendIntentFingerprint(fingerprinted);
    EXPECT_EQ(stored()->toJson(), fingerprinted.toJson());
}

TEST_F(SendIntentTest, RecordingClearsTheDraftUnlessTheUserWroteOnAfterwards)
{
    const Timestamp created = now.addingSeconds(-10);
    struct Case {
        const char *label;
        std::optional<double> draftAge; // seconds after the intent's creation; none: no draft
        bool cleared;
    };
    // With creation at now - 10, the drafts are dated now - 15, now - 10 and now - 9.5. The first
    // two are cleared, so the comparison includes equality; the last was edited after the send was
    // made and has to survive.
    const Case cases[] = {
        {"draft older", -5.0, true},
        {"draft at the same instant", 0.0, true},
        {"draft newer", 0.5, false},
    };
    for (const Case &c : cases) {
        cache->write([](SqliteConnection &db) { db.execute(QStringLiteral("DELETE FROM objects")); });
        saveDraft(QStringLiteral("typed"), created.addingSeconds(*c.draftAge), kFile);
        cache->recordSendIntent(makeIntent({}, created), now);
        const std::optional<ChatDraft> draft = cache->draft(place());
        // A cleared draft still exists, with empty text, no file and the recording time as its
        // date, so its absence would be a failure here.
        ASSERT_TRUE(draft) << c.label;
        if (c.cleared) {
            EXPECT_TRUE(draft->text.isEmpty()) << c.label;
            EXPECT_FALSE(draft->fileURL) << c.label;
            EXPECT_EQ(draft->updatedAt, now) << c.label;
        } else {
            EXPECT_EQ(draft->text, QStringLiteral("typed")) << c.label;
        }
    }

    // With no draft to begin with, recording must not leave an empty one behind.
    cache->write([](SqliteConnection &db) { db.execute(QStringLiteral("DELETE FROM objects")); });
    cache->recordSendIntent(makeIntent({}, created), now);
    EXPECT_FALSE(cache->draft(place()));
}

TEST_F(SendIntentTest, RecordingTheSameIDTwiceChangesNothingTheSecondTime)
{
    cache->recordSendIntent(intent(), now);
    // Dated now - 20, before the intent's creation at now - 10, so a recording that went through
    // would clear it. Its survival shows that the refused call leaves the draft alone too.
    saveDraft(QStringLiteral("written after"), now.addingSeconds(-20));
    expectRefused([&] { cache->recordSendIntent(intent(), now); }, StorageError::immutableIntent(), "again");
    EXPECT_EQ(cache->draft(place())->text, QStringLiteral("written after"));
}

TEST_F(SendIntentTest, ACapacityFailureRollsBackTheIntentAndTheDraft)
{
    // Older than the intent, so recording would clear it. It must be saved before the limit drops,
    // and the unchanged rows then prove that neither the clearing nor the new intent remained.
    saveDraft(QStringLiteral("typed"), now.addingSeconds(-60));
    limits.sizeLimit = 1;
    // Reopens with the same key and account so that the lowered limit applies to the rows already
    // written. The new cache is opened before the assignment releases the old one.
    cache = open(testKey('i'), kAccount);
    expectRefused([&] { cache->recordSendIntent(intent(), now); }, StorageError::capacityExceeded(), "record");
    expectRefused([&] { cache->updateSendIntent(intent()); }, StorageError::capacityExceeded(), "update");
}

TEST_F(SendIntentTest, DeletingAConfirmedIntentIsRefusedAndOthersGo)
{
    seed(intent({State::ambiguous}));
    // The argument is prepared while the stored intent is ambiguous, so the two need not be equal
    // for a deletion. A second deletion finds no such id and is refused, not ignored.
    cache->deleteSendIntent(intent());
    EXPECT_TRUE(cache->sendIntents().isEmpty());
    expectRefused([&] { cache->deleteSendIntent(intent()); }, StorageError::immutableIntent(), "unknown id");
}

TEST_F(SendIntentTest, RecoveringPutsTheTextAndFileBackIntoTheDraftAndForgetsTheIntent)
{
    seed(intent({State::failed}));
    // Leaves a draft that exists but has been emptied. It holds nothing to lose, so it must not
    // block the recovery.
    saveDraft(QStringLiteral("x"), now.addingSeconds(-100));
    saveDraft(QString(), now.addingSeconds(-50));
    // Moves the clock after seeding, so the intent passed below has a creation time one second
    // later than the stored one, and another state. Recovery must still find it, and must date the
    // draft with the new now.
    now = now.addingSeconds(1);

    const ChatDraft recovered = cache->recoverSendIntent(intent(), now);
    EXPECT_EQ(recovered.target, place());
    EXPECT_EQ(recovered.text, QStringLiteral("Hi <users/2>, caf\u00e9"));
    EXPECT_EQ(recovered.fileURL, kFile);
    EXPECT_EQ(recovered.updatedAt, now);
    const std::optional<ChatDraft> draft = cache->draft(place());
    EXPECT_EQ(draft->text, recovered.text);
    EXPECT_EQ(draft->updatedAt, now);
    EXPECT_TRUE(cache->sendIntents().isEmpty());
}

TEST_F(SendIntentTest, RecoveringIntoADraftThatHoldsTheSameSendIsAllowed)
{
    seed(intent());
    // This draft is not empty, but its text and file are those of the intent, so recovering
    // overwrites nothing the user would miss.
    saveDraft(QStringLiteral("Hi <users/2>, caf\u00e9"), now.addingSeconds(-100), kFile);
    EXPECT_NO_THROW((void)cache->recoverSendIntent(intent(), now));
}

TEST_F(SendIntentTest, ANewerDraftBlocksRecoveryAndBothStay)
{
    seed(intent({State::failed}));
    saveDraft(QStringLiteral("something newer"), now);
    const QList<SqliteRow> before = objects();
    // The refusal is a ChatError, whereas expectRefused compares a StorageError, so it is caught
    // by hand. The optional also lets the test tell that nothing was thrown.
    std::optional<ChatError> error;
    try {
        (void)cache->recoverSendIntent(intent(), now);
    } catch (const ChatError &caught) {
        error = caught;
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, ChatError::invalidInput(QStringLiteral(
                          "Finish the newer draft in this conversation or thread before recovering the attachment.")));
    EXPECT_EQ(objects(), before);
}

TEST_F(SendIntentTest, IntentsComeOldestFirstConfirmedOnesIncluded)
{
    // The oldest intent has the highest id, and they are stored as third, first, second. Sorting
    // by id would give second, third, first, so neither id order nor insertion order can pass for
    // order of creation.
    const QUuid first("{00000000-0000-4000-8000-00000000000f}");
    const QUuid second("{00000000-0000-4000-8000-000000000001}");
    const QUuid third("{00000000-0000-4000-8000-000000000002}");
    seed(makeIntent({State::confirmed}, now.addingSeconds(-1), third));
    seed(makeIntent({}, now.addingSeconds(-3), first));
    seed(makeIntent({}, now.addingSeconds(-2), second));
    QList<QUuid> ids;
    for (const SendIntent &intent : cache->sendIntents()) {
        ids.append(intent.id());
    }
    EXPECT_EQ(ids, (QList<QUuid>{first, second, third}));

    // Written directly as a row, since the cache's own calls take a SendIntent. One unreadable row
    // must make the whole listing throw instead of being skipped without notice.
    cache->write([](SqliteConnection &db) {
        StoredObjects::write(db, "intent", "00000000-0000-4000-8000-000000000003", R"({"id":"broken"})");
    });
    EXPECT_THROW((void)cache->sendIntents(), JsonError);
}

TEST_F(SendIntentTest, AnotherAccountIsRefusedBeforeThePurgedCheck)
{
    // Shares kID with the other tests but belongs to users/999, while the cache was opened for
    // users/100.
    const SendIntent foreign = makeIntent({}, now, kID, place(QStringLiteral("users/999")));
    const auto mismatches = [&] {
        expectRefused([&] { cache->recordSendIntent(foreign, now); }, StorageError::accountMismatch(), "record");
        expectRefused([&] { cache->recordSendIntentFingerprint(foreign); }, StorageError::accountMismatch(), "fingerprint");
        expectRefused([&] { cache->updateSendIntent(foreign); }, StorageError::accountMismatch(), "update");
    };
    mismatches();

    // Recovery looks at the stored intent's account, after its state and file.
    const QString id = kID.toString(QUuid::WithoutBraces).toUpper();
    // updateSendIntent has just refused this intent, so it is written as a raw row under the
    // upper-case key. Being prepared and having a file, it passes recovery's earlier checks and
    // reaches the one for the account.
    cache->write([&](SqliteConnection &db) { StoredObjects::write(db, "intent", id, StoredObjects::encode(foreign.toJson())); });
    expectRefused([&] { (void)cache->recoverSendIntent(foreign, now); }, StorageError::accountMismatch(), "recover");

    // From here the order of checks shows. Recording, adding a fingerprint and updating still
    // report the mismatch for the foreign intent, whereas one of the cache's own account gets
    // purged. Deleting and recovering report purged even for the foreign intent.
    cache->destroy();
    EXPECT_EQ(storageErrorOf([&] { cache->recordSendIntent(foreign, now); }), StorageError::accountMismatch());
    EXPECT_EQ(storageErrorOf([&] { cache->recordSendIntentFingerprint(foreign); }), StorageError::accountMismatch());
    EXPECT_EQ(storageErrorOf([&] { cache->updateSendIntent(foreign); }), StorageError::accountMismatch());
    EXPECT_EQ(storageErrorOf([&] { cache->recordSendIntent(intent(), now); }), StorageError::purged());
    EXPECT_EQ(storageErrorOf([&] { (void)cache->sendIntents(); }), StorageError::purged());
    EXPECT_EQ(storageErrorOf([&] { cache->deleteSendIntent(foreign); }), StorageError::purged());
    EXPECT_EQ(storageErrorOf([&] { (void)cache->recoverSendIntent(foreign, now); }), StorageError::purged());
}

TEST_F(SendIntentTest, IntentsOutliveForgettingAndPurging)
{
    // Confirmed and in spaces/A, the very conversation forgotten next, so the intent would be lost
    // if either call removed intents along with messages.
    seed(intent({State::confirmed}));
    cache->forgetConversation(QStringLiteral("spaces/A"));
    cache->purgeMessages();
    EXPECT_EQ(cache->sendIntents().size(), 1);
}

} // namespace
