/*
 * Stores chat messages in a cache, applies member identities to them and checks what the stored
 * data holds afterwards. The fixture confirms access to one space and keeps the generation it gets
 * back; store and apply hand that generation to the cache together with the clock now, so a test
 * that moves the clock also changes what counts as expired. Results are read back through the
 * message list, as raw table rows, or from the in-memory history that holds messages past the
 * 90-day window.
 */
#include "CacheTestSupport.h"

#include "Platform/Json.h"
#include "Store/StoredObjects.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

const QString kSpace = QStringLiteral("spaces/A");

// The third field of ChatMember stays empty in the members built here, so no test depends on it.
ChatMember member(const QString &id, const QString &name, const std::optional<QUrl> &photo = std::nullopt,
                  const std::optional<QString> &type = std::nullopt)
{
    return {id, name, std::nullopt, photo, type};
}

class MemberIdentityTest : public CacheTest {
protected:
    void SetUp() override
    {
        CacheTest::SetUp();
        cache = open(testKey('m'));
        // The cache compares this number with the space's current generation: generation + 1 is
        // refused as stale in a test below.
        generation = confirm(*cache, kSpace);
    }

    // The age is in seconds before now. The text becomes "body of m1" for m1, so a search for
    // "body" matches the messages built here.
    ChatMessage from(const QString &id, const QString &senderID, const QString &senderName, double age = 60)
    {
        ChatMessage m = message(id, kSpace, age, QStringLiteral("body of ") + id);
        m.senderID = senderID;
        m.senderName = senderName;
        return m;
    }

    void store(const QList<ChatMessage> &messages) { cache->storeMessages(messages, {{kSpace, generation}}, now); }

    ChatMessage readBack(const QString &id)
    {
        for (const ChatMessage &m : cache->messages(kSpace, std::nullopt, now)) {
            if (m.id == id) {
                return m;
            }
        }
        // A fatal assertion cannot be used in a function that returns a value, so a miss is
        // recorded as a failure and the test goes on with an empty message.
        ADD_FAILURE() << "no message " << id.toStdString();
        return {};
    }

    // The whole full-text table: rowids and bodies.
    QList<SqliteRow> searchIndex()
    {
        return cache->read([](SqliteConnection &db) {
            return db.query(QStringLiteral("SELECT rowid,body FROM message_fts ORDER BY rowid"));
        });
    }
    // The order of the columns matters to the caller: value is column 9, and the columns before it
    // are compared separately.
    QList<SqliteRow> messageRows()
    {
        return cache->read([](SqliteConnection &db) {
            return db.query(QStringLiteral("SELECT rowid,id,space,thread,sender,created,body,attachment,link,value "
                                           "FROM messages ORDER BY rowid"));
        });
    }

    // Without ids the stored messages of the space are candidates; an empty list selects none of
    // them.
    void apply(const QList<ChatMember> &members, const std::optional<QStringList> &ids = std::nullopt,
               const std::optional<QList<ChatMember>> &avatar = std::nullopt)
    {
        cache->applyMemberIdentities(members, kSpace, generation, ids, avatar, now);
    }

    std::unique_ptr<CacheDatabase> cache;
    qint64 generation = 0;
};

TEST_F(MemberIdentityTest, ResolvedNamesPhotosAndTypesReplaceStoredOnesButPlaceholdersNever)
{
    const QUrl photo("https://lh3.example.com/p.png");
    store({from("m1", "users/1", "Old name"), from("m2", "users/2", "Unresolved participant (users/2)"),
           from("m3", "users/3", "Keep me"), from("m4", "users/4", "Keep me too"), from("m5", "users/5", "Nobody")});
    // The two placeholder names must not overwrite "Keep me" and "Keep me too", while "Bo" does
    // replace a stored placeholder. A placeholder member can still bring a photo, as users/3 does.
    // No member is given for users/5, so m5 stays as it is.
    apply({member("users/1", "Ann", photo, "HUMAN"), member("users/2", "Bo"),
           member("users/3", "Unavailable participant", photo), member("users/4", "Unresolved participant (users/4)"),
           member("users/1", "Ann Lee")});

    EXPECT_EQ(readBack("m1").senderName, QStringLiteral("Ann Lee")); // the later of two members counts
    // The first users/1 entry had a photo. It is absent here because the later entry takes its
    // place whole; the two are not merged.
    EXPECT_EQ(readBack("m1").senderPhotoURL, std::nullopt);
    EXPECT_EQ(readBack("m2").senderName, QStringLiteral("Bo"));
    EXPECT_EQ(readBack("m3").senderName, QStringLiteral("Keep me"));
    EXPECT_EQ(readBack("m3").senderPhotoURL, photo);
    EXPECT_EQ(readBack("m4").senderName, QStringLiteral("Keep me too"));
    EXPECT_EQ(readBack("m5").senderName, QStringLiteral("Nobody"));

    // A member without photo or type never clears them.
    apply({member("users/3", "Cy", std::nullopt, std::nullopt)});
    EXPECT_EQ(readBack("m3").senderName, QStringLiteral("Cy"));
    EXPECT_EQ(readBack("m3").senderPhotoURL, photo);
}

TEST_F(MemberIdentityTest, OnlyTheStoredValueIsRewrittenAndTheSearchIndexStaysAsItWas)
{
    store({from("m1", "users/1", "Old"), from("m2", "users/2", "Same")});
    // Both snapshots include rowids, so a rewrite that deleted and inserted rows under new rowids
    // would show up as a difference.
    const QList<SqliteRow> indexBefore = searchIndex();
    const QList<SqliteRow> rowsBefore = messageRows();
    ASSERT_EQ(indexBefore.size(), 2);

    apply({member("users/1", "New"), member("users/2", "", std::nullopt, std::nullopt)});

    EXPECT_EQ(searchIndex(), indexBefore);
    const QList<SqliteRow> rowsAfter = messageRows();
    // Fatal, because the lines below index both rows.
    ASSERT_EQ(rowsAfter.size(), 2);
    // Columns 0 to 8 run from rowid to link and must be untouched. Column 9, the stored value with
    // the sender's name in it, is the one that has to differ.
    for (qsizetype column = 0; column < 9; ++column) {
        EXPECT_EQ(rowsAfter[0].value(column), rowsBefore[0].value(column)) << column;
    }
    EXPECT_NE(rowsAfter[0].value(9), rowsBefore[0].value(9));
    // An empty name without photo or type changes nothing, so the row is not written.
    EXPECT_EQ(rowsAfter[1], rowsBefore[1]);
    SearchFilter body;
    body.text = QStringLiteral("body");
    EXPECT_EQ(cache->search(body, now).size(), 2);
}

TEST_F(MemberIdentityTest, TheFirst200IDsCountOnce)
{
    QList<ChatMessage> messages;
    QStringList ids;
    for (int i = 0; i < 250; ++i) {
        const QString id = QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0'));
        messages.append(from(id, "users/1", "Old"));
        ids.append(id);
    }
    store(messages);
    ids.insert(1, ids.first()); // a repeat counts once, and pushes m199 out of the first 200
    apply({member("users/1", "New")}, ids);

    int renamed = 0;
    for (const ChatMessage &m : cache->messages(kSpace, std::nullopt, now)) {
        renamed += m.senderName == QStringLiteral("New") ? 1 : 0;
    }
    // With the repeat, the first 200 entries are m000 twice and m001 to m198, which makes 199
    // different messages. The list is cut before repeats are dropped; the other way round, m199
    // would be renamed as well.
    EXPECT_EQ(renamed, 199);
    EXPECT_EQ(readBack("m198").senderName, QStringLiteral("New"));
    EXPECT_EQ(readBack("m199").senderName, QStringLiteral("Old"));
}

TEST_F(MemberIdentityTest, AllStoredMessagesWhenNoIDsAreGivenNoneWhenTheListIsEmpty)
{
    store({from("m1", "users/1", "Old"), from("m2", "users/1", "Old")});
    apply({member("users/1", "New")}, QStringList{});
    EXPECT_EQ(readBack("m1").senderName, QStringLiteral("Old"));

    // Rows past the window that are still on disk are rewritten too.
    now = now.addingSeconds(90 * kDay);
    // The lease has to move with the clock, since applying identities under a lapsed lease throws.
    // The messages are now 90 days and 60 seconds old.
    cache->validateLease(kSpace, generation, now);
    apply({member("users/1", "New")});
    // The clock goes back so that the messages are inside the window again and readBack can see
    // them; the lease is confirmed once more for that time.
    now = now.addingSeconds(-90 * kDay);
    cache->validateLease(kSpace, generation, now);
    EXPECT_EQ(readBack("m1").senderName, QStringLiteral("New"));
    EXPECT_EQ(readBack("m2").senderName, QStringLiteral("New"));
}

TEST_F(MemberIdentityTest, InMemoryMessagesOfTheCurrentGenerationAreRewrittenInPlace)
{
    // At 100 days old these messages are kept in the transient history, which is where the test
    // looks for them.
    store({from("old-1", "users/1", "Old", 100 * kDay), from("old-2", "users/1", "Old", 100 * kDay)});
    const quint64 order = cache->transientHistory().find("old-1")->receivedOrder;
    apply({member("users/1", "New")}, QStringList{"old-1"});

    const TransientMessage *entry = cache->transientHistory().find("old-1");
    EXPECT_EQ(entry->message.senderName, QStringLiteral("New"));
    // An unchanged order shows that the entry was edited where it stood and not received again.
    EXPECT_EQ(entry->receivedOrder, order);
    EXPECT_EQ(entry->accessGeneration, generation);
    // The ID list limits in-memory messages too: old-2 has the same sender but was not named.
    EXPECT_EQ(cache->transientHistory().find("old-2")->message.senderName, QStringLiteral("Old"));
}

TEST_F(MemberIdentityTest, TheAvatarHoldsAtMostFourMembersAndIsNeverCreated)
{
    QList<ChatMember> six;
    for (int i = 1; i <= 6; ++i) {
        six.append(member(QStringLiteral("users/%1").arg(i), QStringLiteral("M%1").arg(i)));
    }
    apply({}, QStringList{}, six);
    // No conversation is saved yet, and an avatar alone must not bring one into being.
    EXPECT_TRUE(cache->conversations().isEmpty());

    cache->saveConversations({Conversation(kSpace, "A", Conversation::Kind::group, QString(), now, false, false, 6,
                                           std::nullopt, std::nullopt)});
    apply({}, QStringList{}, six);
    EXPECT_EQ(cache->conversations().first().avatarMembers, six.mid(0, 4));
    // An empty list is a value of its own and replaces the four members stored before.
    apply({}, QStringList{}, QList<ChatMember>{});
    EXPECT_EQ(cache->conversations().first().avatarMembers, QList<ChatMember>{});
}

TEST_F(MemberIdentityTest, AStaleGenerationALapsedLeaseOrABlockedSpaceChangesNothing)
{
    store({from("m1", "users/1", "Old"), from("old", "users/1", "Old", 100 * kDay)});
    const QList<SqliteRow> rows = messageRows();

    EXPECT_EQ(storageErrorOf([&] { cache->applyMemberIdentities({member("users/1", "New")}, kSpace, generation + 1,
                                                                std::nullopt, std::nullopt, now); }),
              StorageError::staleAccessGeneration());
    // A space that was never confirmed has no generation to match, so it reports the same error as
    // a wrong number.
    EXPECT_EQ(storageErrorOf([&] { cache->applyMemberIdentities({member("users/1", "New")}, "spaces/none", 1,
                                                                std::nullopt, std::nullopt, now); }),
              StorageError::staleAccessGeneration());

    // A lease exactly one day old already counts as lapsed.
    now = now.addingSeconds(kDay);
    EXPECT_EQ(storageErrorOf([&] { apply({member("users/1", "New")}); }), StorageError::expiredLease());
    now = now.addingSeconds(-kDay);

    // No operation leaves a blocked space with a valid lease, so the test plants one.
    cache->write([](SqliteConnection &db) { db.execute("UPDATE access_generations SET blocked=1"); });
    EXPECT_EQ(storageErrorOf([&] { apply({member("users/1", "New")}); }), StorageError::expiredLease());

    // Checked before destroy, because afterwards the cache answers with purged.
    EXPECT_EQ(messageRows(), rows);
    EXPECT_EQ(cache->transientHistory().find("old")->message.senderName, QStringLiteral("Old"));

    cache->destroy();
    EXPECT_EQ(storageErrorOf([&] { apply({member("users/1", "New")}); }), StorageError::purged());
}

} // namespace
