/*
 * Checks how the cache database stores, replaces, trims and reads back chat messages. The tests
 * drive the database through cache and look at the same data through raw, a plain SQL connection
 * that can also plant rows or states the cache would not write itself. Reading a space needs a
 * confirmed lease, so tests that call messages() confirm or validate one first, while recent
 * messages can be stored without one. The access generation that confirm() returns is handed back
 * to storeMessages, which refuses the batch if it no longer matches. Changed limits are followed
 * by reopen() before the next store.
 */
#include "CacheTestSupport.h"

#include "Platform/Json.h"

#include <functional>
#include <limits>

using namespace orvane;
using namespace orvane::testing;

namespace {

const QString kA = QStringLiteral("spaces/A");
const QString kB = QStringLiteral("spaces/B");

// Adds row-level access to the messages table on top of the open cache. The helpers go through
// raw, so they show what is in the table and skip the lease, retention and decoding steps of a
// read through the cache.
class MessageStorageTest : public OpenCacheTest {
protected:
    MessageStorageTest() : OpenCacheTest('m') {}

    // Writes a row the way an earlier run would have left it.
    void putRow(const ChatMessage &message)
    {
        // The attachment and link flags are fixed at 0 whatever the message holds, so planted rows
        // suit tests about age, count and ids but not tests about those flags. Nothing here runs
        // the trims or lease checks of storeMessages, which is how rows past the retention window
        // or over the count limit get into the table.
        raw->execute(QStringLiteral("INSERT INTO messages(id,space,thread,sender,created,body,attachment,link,value) "
                                    "VALUES(?,?,?,?,?,?,0,0,?)"),
                     {message.id, message.spaceID, message.threadID, message.senderID,
                      message.createdAt.secondsSince1970(), message.text, canonicalJson(message.toJson())});
    }

    // The ids come back in id order, not in creation order, so expected lists must be written
    // sorted by id.
    QStringList rowIDs() const
    {
        QStringList ids;
        for (const auto &row : raw->query(QStringLiteral("SELECT id FROM messages ORDER BY id"))) {
            ids.append(row.text(0));
        }
        return ids;
    }

    // Empty when the id has no row, which lets a test assert absence as well as read columns by
    // name.
    std::optional<SqliteRow> row(const QString &id) const
    {
        return raw->queryOne(QStringLiteral("SELECT * FROM messages WHERE id=?"), {id});
    }
};

TEST_F(MessageStorageTest, StoredMessageReadsBackWithItsRowColumns)
{
    const qint64 generation = confirm(*cache, kA);
    ChatMessage stored = message(QStringLiteral("m1"), kA, 60, QStringLiteral("see https://example.com"),
                                 QStringLiteral("spaces/A/threads/t"));
    // The attachment here and the address in the text are what must turn both flag columns to 1
    // below.
    stored.attachments.append(MessageAttachment{QStringLiteral("a"), QStringLiteral("a.png"), QStringLiteral("image/png"),
                                                std::nullopt, std::nullopt, std::nullopt});
    stored.updatedAt = stored.createdAt.addingSeconds(5);
    cache->storeMessages({stored}, {{kA, generation}}, now);

    EXPECT_EQ(cache->messages(kA, std::nullopt, now), QList<ChatMessage>{stored});
    const auto columns = row(QStringLiteral("m1"));
    ASSERT_TRUE(columns);
    EXPECT_EQ(columns->text("space"), kA);
    EXPECT_EQ(columns->text("thread"), QStringLiteral("spaces/A/threads/t"));
    EXPECT_EQ(columns->text("sender"), QStringLiteral("users/7"));
    // The created column counts seconds from 1970, while the JSON value counts from 2001, as the
    // checks on the value below show. The two differ by a constant, so mixing them up would shift
    // a message by 31 years.
    EXPECT_EQ(columns->real("created"), stored.createdAt.secondsSince1970());
    EXPECT_EQ(columns->text("body"), stored.text);
    EXPECT_EQ(columns->integer("attachment"), 1);
    EXPECT_EQ(columns->integer("link"), 1);
    const JsonReader value = JsonReader::parse(columns->blob("value"));
    EXPECT_EQ(value.number(QStringLiteral("createdAt")), stored.createdAt.secondsSince2001);
    EXPECT_EQ(value.number(QStringLiteral("updatedAt")), stored.updatedAt->secondsSince2001);
}

TEST_F(MessageStorageTest, ABatchStoredAgainUnchangedLeavesTheFileAsItWas)
{
    const qint64 generation = confirm(*cache, kA);
    ChatMessage withFile = message(QStringLiteral("m1"), kA, 60, QStringLiteral("see https://example.com"));
    withFile.attachments.append(MessageAttachment{QStringLiteral("a"), QStringLiteral("a.txt"),
                                                  QStringLiteral("text/plain"), std::nullopt, std::nullopt,
                                                  std::nullopt});
    // One message has an attachment and a link and the other has neither, so both settings of the
    // flag columns go through the comparison with the stored row.
    const QList<ChatMessage> batch{withFile, message(QStringLiteral("m2"), kA, 50, QStringLiteral("plain"))};
    cache->storeMessages(batch, {{kA, generation}}, now);
    // Comparing the bytes of the file catches a needless rewrite of identical rows, which a
    // comparison of the rows themselves could not see.
    const QByteArray before = fileBytes(databasePath());

    cache->storeMessages(batch, {{kA, generation}}, now);
    EXPECT_EQ(fileBytes(databasePath()), before);

    ChatMessage edited = batch.at(1);
    edited.text = QStringLiteral("edited");
    edited.updatedAt = now;
    cache->storeMessages({batch.at(0), edited}, {{kA, generation}}, now);
    // Shows that a real change does reach the file being compared, so the equality above is not
    // met merely because writes land elsewhere.
    EXPECT_NE(fileBytes(databasePath()), before);
    // The extra parentheses keep the commas inside the braces from being taken as separators
    // between macro arguments.
    EXPECT_EQ(cache->messages(kA, std::nullopt, now), (QList<ChatMessage>{batch.at(0), edited}));
}

// Every column of every row, and the value's very bytes, as the JSON object of the message gives
// them, across messages with every kind of field.
TEST_F(MessageStorageTest, EveryRowHoldsTheColumnsAndTheCanonicalFormOfItsMessage)
{
    const qint64 generation = confirm(*cache, kA);
    QList<ChatMessage> batch;
    // Each added message is 10 seconds younger than the one before, at ages 600, 590, 580 and so
    // on. Batch order is therefore creation order, which the final comparison with messages()
    // relies on.
    const auto add = [&](const QString &id, const std::function<void(ChatMessage &)> &change) {
        ChatMessage added = message(id, kA, 600 - 10 * batch.size());
        change(added);
        batch.append(added);
    };
    add(QStringLiteral("plain"), [](ChatMessage &) {});
    // Empty strings must survive the round trip and must not turn into missing fields or the other
    // way round.
    add(QStringLiteral("empty"), [](ChatMessage &m) {
        m.text.clear();
        m.senderName.clear();
        m.threadID = QString();
    });
    add(QStringLiteral("files and reactions"), [](ChatMessage &m) {
        m.attachments = {{QStringLiteral("a/1"), QStringLiteral("plan \"b\".pdf"), QStringLiteral("application/pdf"),
                          QUrl(QStringLiteral("https://chat.example.com/d?id=1&x=%20")), QStringLiteral("media/1"),
                          QUrl(QStringLiteral("https://drive.example.com/f/1"))},
                         {QStringLiteral("a/2"), QString(), QString(), std::nullopt, std::nullopt, std::nullopt}};
        m.reactions = {{QStringLiteral("\U0001F44D"), 3, QStringLiteral("spaces/A/messages/r/reactions/1")},
                       {QStringLiteral("x"), 1, std::nullopt}};
    });
    add(QStringLiteral("thread reply"), [](ChatMessage &m) {
        m.threadID = QStringLiteral("spaces/A/threads/t");
        m.isThreadReply = true;
        m.replyCount = 2;
        // Quotes, a backslash, a line break and a tab all need escaping in JSON, so this text
        // exercises the escapes in the stored value.
        m.text = QStringLiteral("> \"quoted\" \\ reply\nwith https://example.com/a/b and a tab\t");
    });
    add(QStringLiteral("unicode"), [](ChatMessage &m) {
        // Holds the same accented word in composed and decomposed form, characters outside the
        // basic plane, a line separator and a control character. The two spellings must stay
        // distinct, so storing may not normalise the text.
        m.text = QStringLiteral("caf\u00e9 cafe\u0301 \u65e5\u672c \U0001F44D\U0001F3FD \u2028") + QChar(0x1);
        m.senderName = QStringLiteral("\u00c5sa");
        m.senderPhotoURL = QUrl(QStringLiteral("https://lh3.example.com/\u00e9 p.png"));
        m.senderType = QStringLiteral("HUMAN");
    });
    add(QStringLiteral("edited, own, mentioned"), [](ChatMessage &m) {
        // A quarter of a second would be lost if edit times were cut to whole seconds.
        m.updatedAt = m.createdAt.addingSeconds(0.25);
        m.isOwn = true;
        m.hasUnsupportedContent = true;
        m.mentionsCaller = false;
        m.delivery = ChatMessage::Delivery::ambiguous;
    });
    // Kept last so that the loop and the final comparison can leave it out by dropping the end of
    // the list.
    ChatMessage deleted = message(QStringLiteral("deleted"), kA, 30);
    deleted.isDeleted = true;
    batch.append(deleted);
    cache->storeMessages(batch, {{kA, generation}}, now);

    EXPECT_EQ(rowIDs().size(), batch.size() - 1);
    for (const ChatMessage &stored : batch.mid(0, batch.size() - 1)) {
        SCOPED_TRACE(stored.id.toStdString());
        const auto columns = row(stored.id);
        ASSERT_TRUE(columns);
        // Compared as bytes, not as parsed JSON, so a change in key order or number format counts
        // as a difference.
        EXPECT_EQ(columns->blob("value"), canonicalJson(stored.toJson()));
        EXPECT_EQ(columns->text("space"), stored.spaceID);
        EXPECT_EQ(columns->optionalText("thread"), stored.threadID);
        EXPECT_EQ(columns->text("sender"), stored.senderID);
        EXPECT_EQ(columns->real("created"), stored.createdAt.secondsSince1970());
        EXPECT_EQ(columns->text("body"), stored.text);
        EXPECT_EQ(columns->integer("attachment"), stored.attachments.isEmpty() ? 0 : 1);
        // Looking for https alone is enough here because no text in this batch uses plain http.
        EXPECT_EQ(columns->integer("link"), stored.text.contains(QStringLiteral("https://")) ? 1 : 0);
    }
    batch.removeLast();
    EXPECT_EQ(cache->messages(kA, std::nullopt, now), batch);
}

// A long batch is encoded a window at a time as its rows are written: every row past the first
// window still holds its own message, a deletion among them included.
TEST_F(MessageStorageTest, ABatchLongerThanAnEncodingWindowStoresEachMessageAsItself)
{
    const qint64 generation = confirm(*cache, kA);
    QList<ChatMessage> batch;
    for (int index = 0; index < 9'000; ++index) {
        // Ages fall from 10,000 seconds to 1,001, so no two messages share a creation time, and
        // the number in the text ties each body to its id.
        batch.append(message(QStringLiteral("m%1").arg(index), kA, 10'000 - index, QStringLiteral("text %1").arg(index)));
    }
    // Sits deep in the batch so that a deletion, which yields no row, would shift the later rows
    // onto the wrong values if encoded forms and messages were paired by counting rows.
    batch[8'500].isDeleted = true;
    cache->storeMessages(batch, {{kA, generation}}, now);

    // Keyed by id because the query gives no order. 9,000 messages with one deletion must leave
    // 8,999 entries.
    QHash<QString, QByteArray> stored;
    for (const auto &row : raw->query(QStringLiteral("SELECT id,value FROM messages"))) {
        stored.insert(row.text(0), row.blob(1));
    }
    EXPECT_EQ(stored.size(), batch.size() - 1);
    for (const ChatMessage &one : std::as_const(batch)) {
        if (one.isDeleted) {
            EXPECT_FALSE(stored.contains(one.id));
        } else if (stored.value(one.id) != canonicalJson(one.toJson())) {
            ADD_FAILURE() << "stored as another message: " << one.id.toStdString();
        }
    }
}

// The address may start anywhere in the text, even right after another character, but the scheme
// is matched by case and needs both slashes.
TEST_F(MessageStorageTest, LinkFlagFollowsALowerCaseSchemeWithTwoSlashes)
{
    const std::vector<std::pair<QString, qint64>> cases{
        {QStringLiteral("http://example.com"), 1},
        {QStringLiteral("read this:https://example.com/x later"), 1},
        {QStringLiteral("HTTPS://example.com"), 0},
        {QStringLiteral("Http://example.com"), 0},
        {QStringLiteral("https:/example.com"), 0},
        {QStringLiteral("no address"), 0},
    };
    QList<ChatMessage> batch;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        batch.append(message(QString::number(index), kA, 60, cases[index].first));
    }
    // No lease is confirmed and no generation passed, which is enough to store recent messages.
    // The ids are the indexes of the cases, so each row can be matched to its expected flag.
    cache->storeMessages(batch, {}, now);
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(row(QString::number(index))->integer("link"), cases[index].second) << cases[index].first.toStdString();
        EXPECT_EQ(row(QString::number(index))->integer("attachment"), 0);
    }
}

// Access is judged for the batch as a whole before its rows are kept, so messages of an open space
// are refused along with the one that fails.
TEST_F(MessageStorageTest, OneStaleOrBlockedSpaceRefusesTheWholeBatch)
{
    // Space A is open at generation 4 and space B is blocked at generation 0, which gives one
    // space for each way of being refused.
    raw->execute(QStringLiteral("INSERT INTO access_generations(space,generation,blocked) VALUES('spaces/A',4,0), "
                                "('spaces/B',0,1)"));
    // One message in the given space comes first, followed by 50 in a space that has no access
    // row. A partial write would therefore show up as leftover rows.
    const auto batchOf = [&](const QString &blockedOrStale) {
        QList<ChatMessage> batch{message(QStringLiteral("x"), blockedOrStale, 60)};
        for (int index = 0; index < 50; ++index) {
            batch.append(message(QStringLiteral("open%1").arg(index), QStringLiteral("spaces/open"), 60));
        }
        return batch;
    };

    // A block refuses the batch even though the caller passed no generation. The next check passes
    // generation 3 for a space that is at 4, which is reported as a different error.
    EXPECT_EQ(storageErrorOf([&] { cache->storeMessages(batchOf(kB), {}, now); }), StorageError::expiredLease());
    EXPECT_EQ(storageErrorOf([&] { cache->storeMessages(batchOf(kA), {{kA, 3}}, now); }),
              StorageError::staleAccessGeneration());
    EXPECT_TRUE(rowIDs().isEmpty());

    // Generations are tested only where the caller captured one; a space without a row is at 0.
    EXPECT_EQ(storageErrorOf([&] { cache->storeMessages({message(QStringLiteral("c"), QStringLiteral("spaces/C"), 60)},
                                                        {{QStringLiteral("spaces/C"), 1}}, now); }),
              StorageError::staleAccessGeneration());
    cache->storeMessages({message(QStringLiteral("c"), QStringLiteral("spaces/C"), 60)}, {{QStringLiteral("spaces/C"), 0}}, now);
    cache->storeMessages(batchOf(kA), {}, now);
    // The entry for space B is wrong and the space is blocked, yet the batch is stored, because
    // only the spaces its messages belong to are checked.
    cache->storeMessages({message(QStringLiteral("a"), kA, 60)}, {{kA, 4}, {kB, 99}}, now);
    // One message from space C, 51 from the batch without generations and one more in space A make
    // 53.
    EXPECT_EQ(rowIDs().size(), 53);
}

// A deletion can arrive as a message flagged as deleted or through deleteMessage. Both leave a
// tombstone, and a later store of that id is skipped without an error.
TEST_F(MessageStorageTest, DeletedMessagesStayDeleted)
{
    const qint64 generation = confirm(*cache, kA);
    cache->storeMessages({message(QStringLiteral("m1"), kA, 60), message(QStringLiteral("m2"), kA, 50)},
                         {{kA, generation}}, now);

    ChatMessage deleted = message(QStringLiteral("m1"), kA, 60);
    deleted.isDeleted = true;
    cache->storeMessages({deleted}, {{kA, generation}}, now);
    cache->deleteMessage(QStringLiteral("m2"));
    cache->storeMessages({message(QStringLiteral("m1"), kA, 60, QStringLiteral("back again")),
                          message(QStringLiteral("m2"), kA, 50, QStringLiteral("back again"))},
                         {{kA, generation}}, now);

    EXPECT_TRUE(cache->messages(kA, std::nullopt, now).isEmpty());
    EXPECT_TRUE(rowIDs().isEmpty());
    // The full-text rows must go with the message rows, or searches would match messages that no
    // longer exist.
    EXPECT_EQ(raw->queryOne(QStringLiteral("SELECT count(*) FROM message_fts"))->integer(0), 0);
    EXPECT_EQ(raw->queryOne(QStringLiteral("SELECT count(*) FROM tombstones"))->integer(0), 2);
}

// Recency is decided by the edit time. An equal time replaces the stored copy, an edit replaces an
// unedited copy, and an unedited copy does not replace an edit.
TEST_F(MessageStorageTest, StoredCopyIsReplacedOnlyByOneAtLeastAsRecent)
{
    const Timestamp created = now.addingSeconds(-3600);
    const Timestamp tenOClock = now.addingSeconds(-600);
    const Timestamp fivePast = now.addingSeconds(-300);
    struct Case {
        const char *name;
        std::optional<Timestamp> storedUpdate;
        std::optional<Timestamp> incomingUpdate;
        bool replaced;
    };
    // The creation time is the same in all cases and earlier than both edit times, so only the
    // edit times can decide the outcome.
    const std::vector<Case> cases{
        {"older edit arrives late", fivePast, tenOClock, false},
        {"same edit time", fivePast, fivePast, true},
        {"newer edit", tenOClock, fivePast, true},
        {"unedited copy against an edit", fivePast, std::nullopt, false},
        {"both unedited", std::nullopt, std::nullopt, true},
        {"edit against an unedited copy", std::nullopt, tenOClock, true},
    };
    const qint64 generation = confirm(*cache, kA);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case name serves as the message id, so each case works on a row of its own and
        // leaves the others alone.
        cache->storeMessages({makeMessage(c.name, kA, created, QStringLiteral("stored"), std::nullopt, c.storedUpdate)},
                             {{kA, generation}}, now);
        cache->storeMessages({makeMessage(c.name, kA, created, QStringLiteral("incoming"), std::nullopt, c.incomingUpdate)},
                             {{kA, generation}}, now);
        EXPECT_EQ(row(c.name)->text("body"), c.replaced ? QStringLiteral("incoming") : QStringLiteral("stored"));
    }
}

// Messages outside the retention window are held in memory and not written to the table. That
// happens only when the caller passes a generation whose lease is still valid.
TEST_F(MessageStorageTest, MessagesOlderThanTheWindowGoToMemoryOnlyUnderAConfirmedGeneration)
{
    const qint64 generation = cache->accessGeneration(kA);
    // Confirmed one hour ago, which is still recent enough to hold and read old messages.
    cache->validateLease(kA, generation, now.addingSeconds(-3600));
    const ChatMessage old = message(QStringLiteral("old"), kA, 91 * kDay);
    // A message exactly as old as the retention period already counts as outside the window, while
    // one second less keeps it in the table.
    const ChatMessage edge = message(QStringLiteral("edge"), kA, kRetention);
    const ChatMessage recent = message(QStringLiteral("recent"), kA, kRetention - 1);

    cache->storeMessages({old, edge, recent}, {}, now);
    EXPECT_EQ(rowIDs(), QStringList{QStringLiteral("recent")});
    EXPECT_TRUE(cache->transientHistory().isEmpty()) << "without a captured generation old messages are dropped";

    cache->storeMessages({old, edge, recent}, {{kA, generation}}, now);
    EXPECT_EQ(rowIDs(), QStringList{QStringLiteral("recent")});
    EXPECT_EQ(cache->transientHistory().size(), 2);
    EXPECT_EQ(cache->transientHistory().find(QStringLiteral("old"))->accessGeneration, generation);
    // A read merges the messages held in memory with the table rows into one list, oldest first.
    EXPECT_EQ(idsOf(cache->messages(kA, std::nullopt, now)),
              (QStringList{QStringLiteral("old"), QStringLiteral("edge"), QStringLiteral("recent")}));

    // A lease confirmed 25 hours ago no longer covers old messages: nothing of the batch is kept.
    cache->validateLease(kA, generation, now.addingSeconds(-25 * 3600));
    EXPECT_EQ(storageErrorOf([&] {
                  // The first message is recent and could be stored by itself. It is refused too,
                  // because the old one beside it needs a valid lease.
                  cache->storeMessages({message(QStringLiteral("new"), kA, 10), message(QStringLiteral("older"), kA, 100 * kDay)},
                                       {{kA, generation}}, now);
              }),
              StorageError::expiredLease());
    EXPECT_EQ(rowIDs(), QStringList{QStringLiteral("recent")});
    // The two messages held from before stay in memory after the lease runs out, but the read
    // below refuses to return them.
    EXPECT_EQ(cache->transientHistory().size(), 2);
    EXPECT_EQ(storageErrorOf([&] { (void)cache->messages(kA, std::nullopt, now); }), StorageError::expiredLease());
}

// The trim belongs to the store call itself, so calling it with no messages still clears aged
// rows.
TEST_F(MessageStorageTest, EveryStoreTrimsRowsThatAgedOutEvenAnEmptyOne)
{
    putRow(message(QStringLiteral("aged"), kA, kRetention + 1));
    putRow(message(QStringLiteral("edge"), kA, kRetention));
    putRow(message(QStringLiteral("young"), kA, 10));

    // The trim removes only rows strictly older than the retention period: one second over goes,
    // exactly at the limit stays.
    cache->storeMessages({}, {}, now);
    EXPECT_EQ(rowIDs(), (QStringList{QStringLiteral("edge"), QStringLiteral("young")}));

    // A row right at the cut-off survives the trim but is no longer read.
    cache->validateLease(kA, std::nullopt, now);
    EXPECT_EQ(idsOf(cache->messages(kA, std::nullopt, now)), QStringList{QStringLiteral("young")});
}

// A batch writes its rows together; what it leaves must be what storing its messages one at a time
// leaves: every row with its row id and columns, the full-text rows, the tombstones and the reads.
TEST_F(MessageStorageTest, ABatchStoresWhatStoringItsMessagesOneAtATimeStores)
{
    const QString otherAccount = QStringLiteral("users/200");
    // A second database for another account takes the same messages one call at a time and serves
    // as the reference for the batch.
    const std::unique_ptr<CacheDatabase> oneAtATime = open(key, otherAccount);
    const std::unique_ptr<SqliteConnection> oneAtATimeRaw = rawConnection(key, otherAccount);
    const QHash<QString, qint64> generations{{kA, confirm(*cache, kA)}, {kB, confirm(*cache, kB)}};
    // The generations must match in both databases, since one map is passed to both.
    EXPECT_EQ(confirm(*oneAtATime, kA), generations.value(kA));
    EXPECT_EQ(confirm(*oneAtATime, kB), generations.value(kB));
    const ChatMessage stored = message(QStringLiteral("stored"), kB, 400, QStringLiteral("stored before"));
    // Stored in both beforehand so that a later message of the batch updates a row that already
    // exists and not one the batch itself inserted.
    cache->storeMessages({stored}, generations, now);
    oneAtATime->storeMessages({stored}, generations, now);

    ChatMessage withFile = message(QStringLiteral("file"), kA, 300, QStringLiteral("see https://example.com"),
                                   QStringLiteral("spaces/A/threads/t"));
    withFile.attachments.append(MessageAttachment{QStringLiteral("a1"), QStringLiteral("plan.pdf"),
                                                  QStringLiteral("application/pdf"), std::nullopt,
                                                  QStringLiteral("media/a1"), std::nullopt});
    ChatMessage reacted = message(QStringLiteral("reacted"), kA, 290, QStringLiteral("Grüße aus 東京 🌍"));
    reacted.reactions.append(MessageReaction{QStringLiteral("👍"), 2, QStringLiteral("reactions/r1")});
    reacted.isOwn = true;
    ChatMessage reply = message(QStringLiteral("reply"), kA, 280, QStringLiteral("> quoted line\nanswer"),
                                QStringLiteral("spaces/A/threads/t"));
    reply.isThreadReply = true;
    reply.senderType = QStringLiteral("BOT");
    reply.senderPhotoURL = QUrl(QStringLiteral("https://example.com/p.png"));
    ChatMessage empty = message(QStringLiteral("empty"), kB, 270, QString());
    empty.senderName = QString();
    // Shares its id with the message it was copied from, as does the older edit below. Within one
    // batch the edit from 100 seconds ago must win over the one from 200 seconds ago, although the
    // older one comes later in the list.
    ChatMessage edited = withFile;
    edited.text = QStringLiteral("edited text");
    edited.updatedAt = now.addingSeconds(-100);
    ChatMessage olderEdit = withFile;
    olderEdit.text = QStringLiteral("an edit older than the one stored");
    olderEdit.updatedAt = now.addingSeconds(-200);
    ChatMessage storedEdited = stored;
    storedEdited.text = QStringLiteral("stored, then edited");
    storedEdited.updatedAt = now.addingSeconds(-50);
    ChatMessage goneLater = message(QStringLiteral("gone later"), kB, 260);
    ChatMessage deletion = goneLater;
    deletion.isDeleted = true;
    // The id has no row to remove, but the deletion must still leave a tombstone.
    ChatMessage neverStoredDeletion = message(QStringLiteral("never stored"), kA, 250);
    neverStoredDeletion.isDeleted = true;
    const ChatMessage pastTheWindow = message(QStringLiteral("old"), kA, kRetention + kDay);
    const ChatMessage afterDeletion = message(QStringLiteral("after"), kB, 240);
    QList<ChatMessage> batch{withFile, reacted, reply, empty, edited, olderEdit};
    // Enough new messages that the repeats below are staged after a slice of the batch was written.
    for (int index = 0; index < 300; ++index) {
        batch.append(message(QStringLiteral("filler %1").arg(index), kB, 500 + index));
    }
    // After the slices already written come a repeat of an earlier message, an edit of a row from
    // before the batch, and an id that is inserted, deleted and sent again. The repeat after the
    // deletion must stay out, and the last message must get the same row id as when stored singly.
    batch += QList<ChatMessage>{reacted,  goneLater, storedEdited,  neverStoredDeletion,
                                deletion, goneLater, pastTheWindow, afterDeletion};

    cache->storeMessages(batch, generations, now);
    for (const ChatMessage &one : batch) {
        oneAtATime->storeMessages({one}, generations, now);
    }

    // Row ids are compared as well as contents, so rows must be inserted and removed in the same
    // order. The MATCH query goes through the full-text index, which merely selecting the body
    // need not do, and so would reveal index entries left behind by replaced text.
    for (const QString &sql : {QStringLiteral("SELECT rowid,* FROM messages ORDER BY rowid"),
                               QStringLiteral("SELECT rowid,body FROM message_fts ORDER BY rowid"),
                               QStringLiteral("SELECT rowid FROM message_fts WHERE message_fts MATCH 'edited'"),
                               QStringLiteral("SELECT id FROM tombstones ORDER BY id")}) {
        EXPECT_EQ(raw->query(sql), oneAtATimeRaw->query(sql)) << qPrintable(sql);
    }
    EXPECT_EQ(idsOf(cache->messages(kA, std::nullopt, now)),
              (QStringList{QStringLiteral("old"), QStringLiteral("file"), QStringLiteral("reacted"),
                           QStringLiteral("reply")}));
    for (const QString &space : {kA, kB}) {
        EXPECT_EQ(cache->messages(space, std::nullopt, now), oneAtATime->messages(space, std::nullopt, now));
    }
}

TEST_F(MessageStorageTest, CountTrimKeepsTheNewestRowsAfterABatchThatInserted)
{
    // The planted rows go in after reopening, straight through SQL, so the table can start at 7
    // rows against a limit of 5.
    limits.messageLimit = 5;
    reopen();
    for (int index = 0; index < 7; ++index) {
        putRow(message(QStringLiteral("r%1").arg(index), kA, 1000 - index));
    }
    // Rewriting existing rows runs no count trim.
    cache->storeMessages({message(QStringLiteral("r0"), kA, 1000, QStringLiteral("edited"))}, {}, now);
    EXPECT_EQ(rowIDs().size(), 7);

    // Of rows created at the same instant, the smaller id counts as newer.
    cache->storeMessages({message(QStringLiteral("n2"), kA, 1), message(QStringLiteral("n1"), kA, 1)}, {}, now);
    // Two inserts make 9 rows, and the 4 oldest, r0 to r3, go. The edit to r0 does not save it,
    // because age is taken from creation and not from the last edit.
    EXPECT_EQ(rowIDs(), (QStringList{QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("r4"),
                                     QStringLiteral("r5"), QStringLiteral("r6")}));

    cache->storeMessages({message(QStringLiteral("n0"), kA, 1), message(QStringLiteral("n3"), kA, 1)}, {}, now);
    EXPECT_EQ(rowIDs(), (QStringList{QStringLiteral("n0"), QStringLiteral("n1"), QStringLiteral("n2"),
                                     QStringLiteral("n3"), QStringLiteral("r6")}));
}

// Deletions leave gaps in the row ids, so the highest id minus the lowest overstates how many rows
// there are and must not by itself cause a trim.
TEST_F(MessageStorageTest, CountTrimCountsTheRowsNotTheSpanOfTheirRowIds)
{
    limits.messageLimit = 3;
    reopen();
    for (int index = 0; index < 3; ++index) {
        putRow(message(QStringLiteral("r%1").arg(index), kA, 1000 - index));
    }
    cache->deleteMessage(QStringLiteral("r1"));
    // Row ids 1 and 3 stay and the new row takes 4: more ids apart than the limit, but three rows.
    cache->storeMessages({message(QStringLiteral("n0"), kA, 10)}, {}, now);
    EXPECT_EQ(rowIDs(), (QStringList{QStringLiteral("n0"), QStringLiteral("r0"), QStringLiteral("r2")}));

    cache->storeMessages({message(QStringLiteral("n1"), kA, 5)}, {}, now);
    // This insert makes four rows against a limit of three, so the oldest, r0, goes.
    EXPECT_EQ(rowIDs(), (QStringList{QStringLiteral("n0"), QStringLiteral("n1"), QStringLiteral("r2")}));
}

// When the database is over its size limit, the store deletes the oldest messages a round at a
// time until it fits, within the same call.
TEST_F(MessageStorageTest, CapacityCheckTrimsTheOldestMessagesInRoundsWithinTheStore)
{
    const qint64 generation = confirm(*cache, kA);
    const QString body = QString(3000, QLatin1Char('x'));
    QList<ChatMessage> batch;
    for (int index = 0; index < 300; ++index) {
        // Numbers are padded to three digits, and m000 is the oldest of the batch.
        batch.append(message(QStringLiteral("m%1").arg(index, 3, 10, QLatin1Char('0')), kA, 10'000 - index, body));
    }
    cache->storeMessages(batch, {{kA, generation}}, now);
    // Pages on the free list are left out, because deleting rows can free pages without making the
    // file shorter. Counting the whole file would hide the effect of the trim.
    const auto usedBytes = [&] {
        return raw->read([](SqliteConnection &db) {
            return (db.queryOne(QStringLiteral("PRAGMA page_count"))->integer(0)
                    - db.queryOne(QStringLiteral("PRAGMA freelist_count"))->integer(0))
                * db.queryOne(QStringLiteral("PRAGMA page_size"))->integer(0);
        });
    };
    const qint64 before = usedBytes();

    // Half of the space in use forces many rounds of 10, so the result shows both the limit and
    // the round size.
    limits.sizeLimit = before / 2;
    limits.trimRound = 10;
    reopen();
    cache->storeMessages({message(QStringLiteral("z"), kA, 1)}, {{kA, generation}}, now);

    const QStringList left = rowIDs();
    EXPECT_LE(usedBytes(), limits.sizeLimit);
    EXPECT_LT(left.size(), 200);
    EXPECT_GT(left.size(), 100);
    // The new message makes 301 rows, and removing tens leaves 301 minus a multiple of 10, such as
    // 151, so the last digit is 1.
    EXPECT_EQ(left.size() % 10, 1) << "rows go in rounds of the trim size";
    EXPECT_TRUE(left.contains(QStringLiteral("z")));
    EXPECT_TRUE(left.contains(QStringLiteral("m299")));
    EXPECT_FALSE(left.contains(QStringLiteral("m000")));
}

TEST_F(MessageStorageTest, DatabaseTooLargeWithoutMessagesRefusesEveryWrite)
{
    const qint64 generation = confirm(*cache, kA);
    cache->storeMessages({message(QStringLiteral("m1"), kA, 60)}, {{kA, generation}}, now);
    // One byte cannot be reached even with an empty table, so trimming messages does not help and
    // the store has to fail.
    limits.sizeLimit = 1;
    reopen();

    EXPECT_EQ(storageErrorOf([&] { cache->storeMessages({message(QStringLiteral("m2"), kA, 30)}, {{kA, generation}}, now); }),
              StorageError::capacityExceeded());
    EXPECT_EQ(storageErrorOf([&] { cache->storeMessages({}, {}, now); }), StorageError::capacityExceeded());
    // The earlier message is still there and the new one is not, so a refused store undoes its
    // whole work, including rows it may have trimmed on the way.
    EXPECT_EQ(rowIDs(), QStringList{QStringLiteral("m1")});

    // Operations that do not end with the check still work.
    cache->deleteMessage(QStringLiteral("m1"));
    EXPECT_TRUE(rowIDs().isEmpty());
}

// Storing over an existing id has to decode the stored copy to compare the two. If that fails, the
// error reaches the caller and the batch is undone.
TEST_F(MessageStorageTest, StoredValueThatDoesNotDecodeFailsTheBatch)
{
    // The value is valid JSON, but its text field is a number where a string is needed, so it
    // fails in decoding the message and not in parsing.
    raw->execute(QStringLiteral("INSERT INTO messages(id,space,thread,sender,created,body,attachment,link,value) "
                                "VALUES('bad','spaces/A',NULL,'u',?,'',0,0,'{\"text\":1}')"),
                 {now.secondsSince1970()});

    EXPECT_THROW(cache->storeMessages({message(QStringLiteral("ok"), kA, 60), message(QStringLiteral("bad"), kA, 60)}, {}, now),
                 JsonError);
    // The message that came first in the batch had nothing wrong with it, yet it leaves no row.
    EXPECT_EQ(rowIDs(), QStringList{QStringLiteral("bad")});
    cache->validateLease(kA, std::nullopt, now);
    EXPECT_THROW((void)cache->messages(kA, std::nullopt, now), JsonError);
}

// A message without a stored form (a time with no JSON form) fails its whole batch, however long
// the batch; deleted, it needs no stored form and the batch is stored.
TEST_F(MessageStorageTest, AMessageWithoutAStoredFormFailsTheWholeBatchUnlessDeleted)
{
    const qint64 generation = confirm(*cache, kA);
    // Runs once with the bad message at the front of a tiny batch and once in the middle of a long
    // one, at index 300 of 601, where earlier messages may already have been written when the
    // error comes.
    for (const int count : {1, 600}) {
        SCOPED_TRACE(count);
        QList<ChatMessage> batch;
        for (int i = 0; i < count; ++i) {
            batch.append(message(QStringLiteral("ok%1").arg(i), kA, 60));
        }
        ChatMessage unwritable = message(QStringLiteral("unwritable"), kA, 60);
        // JSON has no way to write infinity, so encoding this edit time throws.
        unwritable.updatedAt = Timestamp{std::numeric_limits<double>::infinity()};
        batch.insert(count / 2, unwritable);
        EXPECT_THROW(cache->storeMessages(batch, {{kA, generation}}, now), JsonError);
        EXPECT_EQ(rowIDs(), QStringList{});

        batch[count / 2].isDeleted = true;
        cache->storeMessages(batch, {{kA, generation}}, now);
        EXPECT_EQ(rowIDs().size(), count);
        EXPECT_FALSE(row(QStringLiteral("unwritable")));
        // The tombstones must go as well as the rows, because the next round uses the same ids and
        // a tombstone would make the store skip them.
        raw->execute(QStringLiteral("DELETE FROM messages; DELETE FROM tombstones"));
    }
}

// Messages come back oldest first, with ties broken by id. Passing a thread keeps only the
// messages of that thread, and no thread means the whole space.
TEST_F(MessageStorageTest, ReadingFiltersByThreadAndOrdersByCreationThenID)
{
    // Only space A is confirmed. The message for space B can be stored all the same, but reading
    // that space fails at the end.
    confirm(*cache, kA);
    const QString thread = QStringLiteral("spaces/A/threads/t");
    cache->storeMessages({message(QStringLiteral("c"), kA, 50, QStringLiteral("x"), thread),
                          message(QStringLiteral("b"), kA, 50),
                          message(QStringLiteral("a"), kA, 40, QStringLiteral("x"), thread),
                          message(QStringLiteral("d"), kA, 90),
                          message(QStringLiteral("e"), kB, 60)},
                         {}, now);

    // The messages b and c are equally old and c was stored first, so b coming before c shows that
    // the id decides and not the order of storing.
    EXPECT_EQ(idsOf(cache->messages(kA, std::nullopt, now)),
              (QStringList{QStringLiteral("d"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}));
    EXPECT_EQ(idsOf(cache->messages(kA, thread, now)), (QStringList{QStringLiteral("c"), QStringLiteral("a")}));
    EXPECT_EQ(storageErrorOf([&] { (void)cache->messages(kB, std::nullopt, now); }), StorageError::expiredLease());
}

} // namespace
