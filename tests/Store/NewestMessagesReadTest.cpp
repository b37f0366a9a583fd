#include "CacheTestSupport.h"

#include "Platform/CancelToken.h"
#include "Platform/VirtualClock.h"
#include "Store/EncryptedRepository.h"
#include "support/AsyncTestHelpers.h"

#include <functional>
#include <vector>

using namespace orvane;
using namespace orvane::testing;

namespace {

const QString kAccount = QStringLiteral("users/100");
const QString kA = QStringLiteral("spaces/A");

qsizetype rootsOf(const QList<ChatMessage> &messages)
{
    return std::count_if(messages.cbegin(), messages.cend(),
                         [](const ChatMessage &m) { return !m.isThreadReply && !m.isDeleted; });
}

// A long conversation: 250 top-level messages, every third followed by two replies in its thread,
// and a run of 150 messages sharing one time, so that pages of the newest rows end inside a tie.
class NewestMessagesReadTest : public OpenCacheTest {
protected:
    NewestMessagesReadTest() : OpenCacheTest('n') {}

    void SetUp() override
    {
        OpenCacheTest::SetUp();
        generation = confirm(*cache, kA);
        QList<ChatMessage> messages;
        for (int i = 0; i < 250; ++i) {
            const double age = 100'000 - i * 100;
            messages.append(message(QStringLiteral("root-%1").arg(i, 3, 10, QLatin1Char('0')), kA, age));
            if (i % 3 == 0) {
                const QString thread = QStringLiteral("spaces/A/threads/%1").arg(i);
                for (int r = 0; r < 2; ++r) {
                    ChatMessage reply = message(QStringLiteral("reply-%1-%2").arg(i).arg(r), kA, age - 10 - r,
                                                QStringLiteral("in thread"), thread);
                    reply.isThreadReply = true;
                    messages.append(reply);
                }
            }
        }
        for (int i = 0; i < 150; ++i) {
            messages.append(message(QStringLiteral("tie-%1").arg(i, 3, 10, QLatin1Char('0')), kA, 50));
        }
        cache->storeMessages(messages, {{kA, generation}}, now);
    }

    CachedConversationSnapshot newest(qsizetype rows)
    {
        return cache->snapshot({kAccount, kA, std::nullopt}, std::nullopt, now, rows);
    }

    // Read while no decoded list is held: the first screen's messages are the whole list's last
    // ones, at least `rows` rows of them unless the list has fewer, and they say whether the list
    // starts earlier.
    void expectTailOfWholeList(qsizetype rows)
    {
        SCOPED_TRACE(rows);
        const CachedConversationSnapshot first = newest(rows);
        const QList<ChatMessage> whole = cache->messages(kA, std::nullopt, now);
        ASSERT_LE(first.messages.size(), whole.size());
        EXPECT_EQ(first.messages, whole.mid(whole.size() - first.messages.size()));
        EXPECT_GE(rootsOf(first.messages), std::min(rows, rootsOf(whole)));
        EXPECT_EQ(first.olderMessagesLeft, first.messages.size() < whole.size());
    }

    ChatMessage stored(const QString &id)
    {
        const QList<ChatMessage> whole = cache->messages(kA, std::nullopt, now);
        return *std::find_if(whole.cbegin(), whole.cend(), [&](const ChatMessage &m) { return m.id == id; });
    }

    qint64 generation = 0;
};

TEST_F(NewestMessagesReadTest, TheFirstScreenIsTheTailOfTheWholeListForAnyNumberOfRows)
{
    for (const qsizetype rows : {1, 5, 80, 120, 160, 399, 400, 1000}) {
        // Opened afresh, so that no decoded list is held.
        cache = open(key);
        expectTailOfWholeList(rows);
    }
    cache = open(key);
    const CachedConversationSnapshot few = newest(5);
    EXPECT_TRUE(few.olderMessagesLeft);
    EXPECT_LT(few.messages.size(), 110);
    EXPECT_FALSE(newest(1000).olderMessagesLeft);
}

// Whatever changed the rows since, the first screen stays a tail of what a whole read gives. Each
// change but the first writes, so that the next read decodes afresh.
TEST_F(NewestMessagesReadTest, EveryKindOfChangeKeepsTheFirstScreenATailOfTheWholeList)
{
    const QHash<QString, qint64> generations{{kA, generation}};
    const std::vector<std::pair<const char *, std::function<void()>>> changes{
        {"the oldest messages ageing out of the window",
         [&] {
             now = now.addingSeconds(kRetention - 87'000);
             cache->validateLease(kA, generation, now);
         }},
        {"a new message", [&] { cache->storeMessages({message("newest", kA, 1)}, generations, now); }},
        {"an edit",
         [&] {
             ChatMessage edited = stored(QStringLiteral("tie-140"));
             edited.text = QStringLiteral("edited");
             edited.updatedAt = now;
             cache->storeMessages({edited}, generations, now);
         }},
        {"a reaction",
         [&] {
             ChatMessage reacted = stored(QStringLiteral("root-249"));
             reacted.reactions.append({QStringLiteral("👍"), 1, std::nullopt});
             reacted.updatedAt = now;
             cache->storeMessages({reacted}, generations, now);
         }},
        {"a thread reply",
         [&] {
             ChatMessage reply = message("late-reply", kA, 2, "again", QStringLiteral("spaces/A/threads/0"));
             reply.isThreadReply = true;
             cache->storeMessages({reply}, generations, now);
         }},
        {"a deletion", [&] { cache->deleteMessage(QStringLiteral("tie-149")); }},
        {"a message kept in memory after ageing out",
         [&] { cache->storeMessages({message("ancient", kA, kRetention + 100)}, generations, now); }},
    };
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        change();
        expectTailOfWholeList(5);
    }
}

TEST_F(NewestMessagesReadTest, AListDecodedBeforeIsGivenWhole)
{
    const QList<ChatMessage> whole = cache->messages(kA, std::nullopt, now);
    const CachedConversationSnapshot again = newest(5);
    EXPECT_EQ(again.messages, whole);
    EXPECT_FALSE(again.olderMessagesLeft);
}

// A conversation that the first screen reads to its oldest row is read again without decoding.
TEST_F(NewestMessagesReadTest, AFirstScreenThatReachedTheOldestRowIsKeptAsTheWholeList)
{
    const CachedConversationSnapshot first = newest(1000);
    ASSERT_FALSE(first.olderMessagesLeft);
    EXPECT_EQ(cache->messages(kA, std::nullopt, now).constData(), first.messages.constData());
    EXPECT_EQ(newest(5).messages.constData(), first.messages.constData());
}

TEST_F(NewestMessagesReadTest, TheLeavingDraftIsSavedWithTheFirstScreen)
{
    const ChatDraft leaving{{kAccount, QStringLiteral("spaces/B"), std::nullopt}, QStringLiteral("typed in B"),
                            std::nullopt, now};
    const CachedConversationSnapshot first = cache->snapshot({kAccount, kA, std::nullopt}, leaving, now, 5);
    EXPECT_TRUE(first.olderMessagesLeft);
    EXPECT_EQ(cache->draft(leaving.target)->text, QStringLiteral("typed in B"));
}

// The rest of a conversation is read after its first screen; a selection made meanwhile asks for
// its own snapshot, and the read nobody will see is dropped before it decodes anything.
TEST_F(NewestMessagesReadTest, AnotherSnapshotDropsTheReadOfTheRemainingMessages)
{
    cache.reset();
    VirtualClock clock{now};
    EncryptedRepository repository(kAccount, folder.path(), key, EncryptedRepository::Environment{keychain, &clock, limits});
    EXPECT_TRUE(runTask(repository.snapshot({kAccount, kA, std::nullopt}, std::nullopt, 5)).olderMessagesLeft);

    // A lock held by another connection keeps the cache's worker busy with a write until the
    // second snapshot is asked for.
    raw->execute(QStringLiteral("BEGIN EXCLUSIVE"));
    Started<void> writing(repository.storeMessages({message("while-held", kA, 1)}, {{kA, generation}}));
    Started<QList<ChatMessage>> remaining(repository.remainingMessages(kA, std::nullopt));
    Started<CachedConversationSnapshot> next(repository.snapshot({kAccount, QStringLiteral("spaces/B"), std::nullopt}));
    raw->execute(QStringLiteral("COMMIT"));

    EXPECT_TRUE(remaining.error<CancellationError>());
    writing.result();
    EXPECT_FALSE(next.result().hasValidLease);
    EXPECT_EQ(runTask(repository.remainingMessages(kA, std::nullopt)), runTask(repository.messages(kA, std::nullopt)));
}

} // namespace
