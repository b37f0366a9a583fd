/*
 * Tests what the cache keeps for each compose target, meaning an account, a space and perhaps a
 * thread: an unsent draft and a meeting link, and the snapshot that returns a draft together with
 * messages. Drafts and links sit in the file under a key derived from the target and need no
 * lease, while messages in a snapshot do. A snapshot call may also save the draft of the place
 * being left, and that save comes before the read and fails together with it. The account is
 * checked ahead of everything else, even ahead of the cache having been destroyed.
 */
#include "CacheTestSupport.h"

#include "Platform/Json.h"
#include "Store/StoredObjects.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

const QString kAccount = QStringLiteral("users/100");

// The account defaults to the one the fixture opens the cache for; another value gives a target
// the cache must refuse.
ComposeTarget target(const QString &spaceID, const std::optional<QString> &threadID = std::nullopt,
                     const QString &account = kAccount)
{
    return {account, spaceID, threadID};
}

class DraftTest : public CacheTest {
protected:
    void SetUp() override
    {
        CacheTest::SetUp();
        cache = open(testKey('d'), kAccount);
    }

    // Stamped with the fixture's current time, so a test that moves now between two saves can tell
    // from updatedAt which one was kept.
    ChatDraft draft(const ComposeTarget &target, const QString &text, const std::optional<QUrl> &file = std::nullopt)
    {
        return {target, text, file, now};
    }

    // Counts rows in the table itself, which tells a draft that was not stored from one that a
    // read merely leaves out.
    qint64 draftRows()
    {
        return cache->read([](SqliteConnection &db) {
            return db.queryOne(QStringLiteral("SELECT count(*) FROM objects WHERE kind='draft'"))->integer(0);
        });
    }

    std::unique_ptr<CacheDatabase> cache;
};

// Compares field by field, so a failure names the field that differs. The ASSERT leaves this
// helper before an empty optional is dereferenced, but the calling test goes on.
void expectSameDraft(const std::optional<ChatDraft> &actual, const ChatDraft &expected)
{
    ASSERT_TRUE(actual);
    EXPECT_EQ(actual->target, expected.target);
    EXPECT_EQ(actual->text, expected.text);
    EXPECT_EQ(actual->fileURL, expected.fileURL);
    EXPECT_EQ(actual->updatedAt, expected.updatedAt);
}

// Drafts are looked up by this key, so its exact bytes matter: another field order, spacing or
// escaping would no longer find rows already stored.
TEST(ComposeTargetKeyTest, IsTheBase64OfTheSortedCompactJsonOfTheTarget)
{
    const QString conversationKey = StoredObjects::composeTargetKey({"users/1", "spaces/A", std::nullopt});
    // Decoding first makes a mismatch readable; the literal below then pins the base64 text
    // itself, padding included.
    EXPECT_EQ(QByteArray::fromBase64(conversationKey.toLatin1()),
              QByteArray(R"({"accountID":"users\/1","spaceID":"spaces\/A"})"));
    EXPECT_EQ(conversationKey, QStringLiteral("eyJhY2NvdW50SUQiOiJ1c2Vyc1wvMSIsInNwYWNlSUQiOiJzcGFjZXNcL0EifQ=="));

    // The slash is escaped but the é is not: it stays as its two UTF-8 bytes.
    const QString threadKey = StoredObjects::composeTargetKey({"users/1", "spaces/A", "spaces/A/threads/é"});
    EXPECT_EQ(QByteArray::fromBase64(threadKey.toLatin1()),
              QByteArray(R"({"accountID":"users\/1","spaceID":"spaces\/A","threadID":"spaces\/A\/threads\/)")
                  + QByteArray("\xc3\xa9\"}"));
    EXPECT_NE(threadKey, conversationKey);
    // An empty thread id is still a thread id, so the key differs from that of the conversation.
    EXPECT_NE(StoredObjects::composeTargetKey({"users/1", "spaces/A", QString()}), conversationKey);
}

TEST_F(DraftTest, ADraftRoundTripsWithItsFileAndIsStoredUnderItsTargetKey)
{
    // The space and the # would be altered or cut off if the path were stored or read back without
    // proper URL encoding.
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/home/ann/Staging/plan b #1.pdf"));
    const ChatDraft saved = draft(target("spaces/A", "spaces/A/threads/t"), QStringLiteral("Hello <users/2> 👋"), file);
    cache->saveDraft(saved);

    expectSameDraft(cache->draft(saved.target), saved);
    // A draft in a thread does not show up in the conversation around it.
    EXPECT_FALSE(cache->draft(target("spaces/A")));
    const QString key = StoredObjects::composeTargetKey(saved.target);
    const QByteArray value = cache->read([&](SqliteConnection &db) { return *StoredObjects::read(db, "draft", key); });
    // The value repeats the target beside the text, so a row can be decoded without reversing its
    // key.
    EXPECT_EQ(JsonReader::parse(value).object().keys(), (QStringList{"fileURL", "target", "text", "updatedAt"}));
}

TEST_F(DraftTest, SavingTheSameTextAndFileKeepsTheOlderTime)
{
    const ComposeTarget place = target("spaces/A");
    // é as one code point here, as e plus a combining accent in the second save. QString compares
    // code units, so the check after that save also shows that the first spelling was kept, along
    // with the first time.
    const ChatDraft first = draft(place, QStringLiteral("caf\u00e9"));
    cache->saveDraft(first);
    now = now.addingSeconds(60);
    // Canonically equal text counts as the same.
    cache->saveDraft(draft(place, QStringLiteral("cafe\u0301")));
    expectSameDraft(cache->draft(place), first);

    // The text is unchanged but a file is added, which is enough for the draft to be replaced and
    // take the new time.
    const ChatDraft withFile = draft(place, QStringLiteral("caf\u00e9"), QUrl::fromLocalFile("/tmp/a.png"));
    cache->saveDraft(withFile);
    expectSameDraft(cache->draft(place), withFile);
}

TEST_F(DraftTest, AnEmptyDraftIsStoredOnlyOverAnExistingOne)
{
    const ComposeTarget place = target("spaces/A");
    // With no earlier draft there is nothing to clear, so no row is made.
    cache->saveDraft(draft(place, QString()));
    EXPECT_FALSE(cache->draft(place));
    EXPECT_EQ(draftRows(), 0);

    cache->saveDraft(draft(place, QStringLiteral("text")));
    now = now.addingSeconds(5);
    // Over an existing draft the empty one is stored with its own time; the row is neither removed
    // nor left at the old text.
    const ChatDraft emptied = draft(place, QString());
    cache->saveDraft(emptied);
    expectSameDraft(cache->draft(place), emptied);
}

TEST_F(DraftTest, AnotherAccountIsRefusedBeforeAnythingElseEvenOnADestroyedCache)
{
    const ComposeTarget foreign = target("spaces/A", std::nullopt, QStringLiteral("users/999"));
    const ComposeTarget own = target("spaces/A");
    // Run once on the open cache and once on the destroyed one. The same answers both times show
    // that the account is checked before the purged state.
    const auto mismatches = [&] {
        EXPECT_EQ(storageErrorOf([&] { cache->saveDraft(draft(foreign, "x")); }), StorageError::accountMismatch());
        EXPECT_EQ(storageErrorOf([&] { (void)cache->draft(foreign); }), StorageError::accountMismatch());
        EXPECT_EQ(storageErrorOf([&] { cache->saveMeetingLink({"m", QUrl("https://meet/x")}, foreign); }),
                  StorageError::accountMismatch());
        EXPECT_EQ(storageErrorOf([&] { (void)cache->meetingLink(foreign); }), StorageError::accountMismatch());
        EXPECT_EQ(storageErrorOf([&] { (void)cache->snapshot(foreign, std::nullopt, now); }), StorageError::accountMismatch());
        // Here the place to show is the account's own and just the draft being left is foreign, so
        // both arguments have to be checked.
        EXPECT_EQ(storageErrorOf([&] { (void)cache->snapshot(own, draft(foreign, "x"), now); }),
                  StorageError::accountMismatch());
    };
    mismatches();
    EXPECT_EQ(draftRows(), 0);

    cache->destroy();
    mismatches();
    // With the right account the same calls get past the first check and report the purge.
    EXPECT_EQ(storageErrorOf([&] { (void)cache->draft(own); }), StorageError::purged());
    EXPECT_EQ(storageErrorOf([&] { cache->saveDraft(draft(own, "x")); }), StorageError::purged());
    EXPECT_EQ(storageErrorOf([&] { (void)cache->meetingLink(own); }), StorageError::purged());
    EXPECT_EQ(storageErrorOf([&] { cache->saveMeetingLink({"m", QUrl("https://meet/x")}, own); }),
              StorageError::purged());
    EXPECT_EQ(storageErrorOf([&] { (void)cache->snapshot(own, draft(own, "x"), now); }), StorageError::purged());
}

TEST_F(DraftTest, MeetingLinksArePerTargetAndTheLastOneStays)
{
    const ComposeTarget conversation = target("spaces/A");
    cache->saveMeetingLink({"spaces/meet-1", QUrl("https://meet.example.com/aaa")}, conversation);
    cache->saveMeetingLink({"spaces/meet-2", QUrl("https://meet.example.com/bbb")}, conversation);
    const std::optional<MeetingLink> link = cache->meetingLink(conversation);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->name, QStringLiteral("spaces/meet-2"));
    EXPECT_EQ(link->uri, QUrl("https://meet.example.com/bbb"));
    // A thread without a link of its own does not fall back on the conversation's.
    EXPECT_FALSE(cache->meetingLink(target("spaces/A", "spaces/A/threads/t")));
}

TEST_F(DraftTest, DraftsAndMeetingLinksOutliveForgettingAndPurging)
{
    const ComposeTarget place = target("spaces/A");
    cache->saveDraft(draft(place, "kept"));
    cache->saveMeetingLink({"m", QUrl("https://meet/x")}, place);
    // Both calls are aimed at messages and access; what the user typed or created must stay.
    cache->forgetConversation(QStringLiteral("spaces/A"));
    cache->purgeMessages();
    EXPECT_EQ(cache->draft(place)->text, QStringLiteral("kept"));
    EXPECT_TRUE(cache->meetingLink(place));
}

// Adds messages to the open cache and confirms a lease for A alone. B gets a message but no lease,
// which the tests use to show that the message stays hidden.
class SnapshotTest : public DraftTest {
protected:
    void SetUp() override
    {
        DraftTest::SetUp();
        const qint64 generation = confirm(*cache, "spaces/A");
        // root-b comes before root-a and both have the same time, so the expected order can come
        // from neither insertion nor time, just from the id.
        cache->storeMessages({message("root-b", "spaces/A", 3600), message("root-a", "spaces/A", 3600),
                              message("reply-1", "spaces/A", 1800, "in thread", "spaces/A/threads/t"),
                              message("other", "spaces/B", 60)},
                             {{"spaces/A", generation}}, now);
    }
};

TEST_F(SnapshotTest, UnderAValidLeaseItHoldsTheDraftAndTheMessagesOldestFirst)
{
    cache->saveDraft(draft(target("spaces/A"), "draft of A"));
    const CachedConversationSnapshot whole = cache->snapshot(target("spaces/A"), std::nullopt, now);
    EXPECT_TRUE(whole.hasValidLease);
    EXPECT_EQ(idsOf(whole.messages), (QStringList{"root-a", "root-b", "reply-1"}));
    ASSERT_TRUE(whole.draft);
    EXPECT_EQ(whole.draft->text, QStringLiteral("draft of A"));

    // The thread gets its reply alone, and the draft of the conversation is not lent to it.
    const CachedConversationSnapshot thread = cache->snapshot(target("spaces/A", "spaces/A/threads/t"), std::nullopt, now);
    EXPECT_EQ(idsOf(thread.messages), (QStringList{"reply-1"}));
    EXPECT_FALSE(thread.draft);
}

TEST_F(SnapshotTest, WithoutAValidLeaseItHoldsTheDraftButNoMessages)
{
    cache->saveDraft(draft(target("spaces/B"), "draft of B"));
    // A missing lease is reported in the result instead of thrown, so that the draft can still be
    // shown.
    const CachedConversationSnapshot snapshot = cache->snapshot(target("spaces/B"), std::nullopt, now);
    EXPECT_FALSE(snapshot.hasValidLease);
    EXPECT_TRUE(snapshot.messages.isEmpty());
    EXPECT_EQ(snapshot.draft->text, QStringLiteral("draft of B"));

    // A lease lapses after exactly one day.
    now = now.addingSeconds(kDay);
    EXPECT_FALSE(cache->snapshot(target("spaces/A"), std::nullopt, now).hasValidLease);
}

// At 90 days less an hour later, the two roots, 3600 seconds old at first, are exactly 90 days old
// and fall out, as the bound is strict. reply-1, 1800 seconds old at first, still has 1800 seconds
// left.
TEST_F(SnapshotTest, MessagesOlderThanTheWindowAreLeftOutUnlessHeldInMemory)
{
    // The rows stay on disk until the next store prunes them, but the snapshot no longer shows them.
    now = now.addingSeconds(90 * kDay - 3600);
    // The lease from SetUp has long lapsed by now, and without a new one the snapshot would hold
    // no messages at all.
    cache->validateLease("spaces/A", std::nullopt, now);
    EXPECT_EQ(idsOf(cache->snapshot(target("spaces/A"), std::nullopt, now).messages), (QStringList{"reply-1"}));

    const qint64 generation = cache->accessGeneration("spaces/A");
    // At 100 days this message is beyond the window when it is stored, yet the same open cache
    // goes on showing it.
    cache->storeMessages({message("ancient", "spaces/A", 100 * kDay)}, {{"spaces/A", generation}}, now);
    EXPECT_EQ(idsOf(cache->snapshot(target("spaces/A"), std::nullopt, now).messages), (QStringList{"ancient", "reply-1"}));
}

TEST_F(SnapshotTest, TheDraftOfThePlaceBeingLeftIsSavedInTheSameCall)
{
    const ChatDraft leaving = draft(target("spaces/B"), "left behind");
    cache->saveDraft(draft(target("spaces/A"), "waiting in A"));
    const CachedConversationSnapshot snapshot = cache->snapshot(target("spaces/A"), leaving, now);
    EXPECT_EQ(snapshot.draft->text, QStringLiteral("waiting in A"));
    EXPECT_EQ(cache->draft(target("spaces/B"))->text, QStringLiteral("left behind"));

    // When the place left and the place shown are the same, the new text can come back only if the
    // save precedes the read.
    const ChatDraft same = draft(target("spaces/A"), "typed in A");
    EXPECT_EQ(cache->snapshot(target("spaces/A"), same, now).draft->text, QStringLiteral("typed in A"));
}

TEST_F(SnapshotTest, AFailedDraftSaveReadsNothingAndSavesNothing)
{
    // No database fits into one byte, so the save runs into the limit. The cache must be opened
    // again because it takes its limits at opening.
    limits.sizeLimit = 1;
    cache = open(testKey('d'), kAccount);
    EXPECT_EQ(storageErrorOf([&] { (void)cache->snapshot(target("spaces/A"), draft(target("spaces/B"), "lost?"), now); }),
              StorageError::capacityExceeded());
    EXPECT_FALSE(cache->draft(target("spaces/B")));
    // Nothing was trimmed either: the capacity check's deletions rolled back with the draft.
    limits = CacheLimits();
    cache = open(testKey('d'), kAccount);
    // A's two roots and its reply are all there.
    EXPECT_EQ(cache->snapshot(target("spaces/A"), std::nullopt, now).messages.size(), 3);
}

TEST_F(DraftTest, AStoredDraftThatDoesNotDecodeFailsReadsAndSaves)
{
    const ComposeTarget place = target("spaces/A");
    const QString key = StoredObjects::composeTargetKey(place);
    // Valid JSON, but without the target a draft needs.
    cache->write([&](SqliteConnection &db) { StoredObjects::write(db, "draft", key, R"({"text":"no target"})"); });
    EXPECT_THROW((void)cache->draft(place), JsonError);
    // Saving fails too, since the stored draft has to be decoded to compare its text and file with
    // the new one. The damaged row is neither taken for a missing one nor overwritten.
    EXPECT_THROW(cache->saveDraft(draft(place, "new")), JsonError);
    EXPECT_THROW((void)cache->snapshot(place, std::nullopt, now), JsonError);
}

} // namespace
