#include "CacheTestSupport.h"

#include "Store/SqliteError.h"

#include <QFileInfo>

using namespace orvane;
using namespace orvane::testing;
using Operation = InMemoryKeychain::Operation;

namespace {

const QString kAccount = QStringLiteral("users/100");

class CacheStatisticsTest : public CacheTest {
protected:
    std::optional<CacheScaleStatistics> measure(const std::optional<QByteArray> &key = std::nullopt)
    {
        return CacheDatabase::scaleStatistics(kAccount, folder.path(), key, now, keychain);
    }
};

TEST_F(CacheStatisticsTest, NoFileMeansNoFiguresAndNoKeychainAccess)
{
    EXPECT_EQ(measure(), std::nullopt);
    EXPECT_TRUE(keychain->calls().isEmpty());
    EXPECT_FALSE(QFile::exists(databasePath()));
}

TEST_F(CacheStatisticsTest, MeasuresConversationsMessagesThreadsAttachmentsAndLinks)
{
    const auto cache = open();
    const auto raw = rawConnection(*storedKey());
    raw->execute(QStringLiteral("INSERT INTO objects(kind,id,value) VALUES('conversation','spaces/A',x'7b7d'), "
                                "('conversation','spaces/B',x'7b7d'), ('draft','spaces/D',x'7b7d')"));
    const QString thread = QStringLiteral("spaces/A/threads/t");
    QList<ChatMessage> batch{message(QStringLiteral("a1"), QStringLiteral("spaces/A"), 60, QStringLiteral("x"), thread),
                             message(QStringLiteral("a2"), QStringLiteral("spaces/A"), 60, QStringLiteral("https://x.y"), thread),
                             message(QStringLiteral("a3"), QStringLiteral("spaces/A"), 60),
                             message(QStringLiteral("c1"), QStringLiteral("spaces/C"), 60),
                             message(QStringLiteral("c2"), QStringLiteral("spaces/C"), 60)};
    batch[3].attachments.append(MessageAttachment{QStringLiteral("f"), QStringLiteral("f.txt"), QStringLiteral("text/plain"),
                                                  std::nullopt, std::nullopt, std::nullopt});
    cache->storeMessages(batch, {}, now);
    // Exactly 90 days old is no longer recent; a second younger is.
    raw->execute(QStringLiteral("UPDATE messages SET created=? WHERE id='c1'"),
                 {now.secondsSince1970() - 7'776'000});
    raw->execute(QStringLiteral("UPDATE messages SET created=? WHERE id='c2'"),
                 {now.secondsSince1970() - 7'775'999});
    const QByteArray before = fileBytes(databasePath());

    const auto figures = measure();

    ASSERT_TRUE(figures);
    CacheScaleStatistics expected;
    expected.conversationCount = 2;
    expected.messageCount = 5;
    expected.recent90DayMessageCount = 4;
    expected.conversationMessageCounts = {0, 2, 3};
    expected.threadCount = 1;
    expected.attachmentMessageCount = 1;
    expected.linkMessageCount = 1;
    EXPECT_EQ(*figures, expected);
    EXPECT_EQ(CacheScaleStatistics::fromJson(JsonReader(figures->toJson())), expected);
    EXPECT_EQ(fileBytes(databasePath()), before);
    EXPECT_EQ(keychain->calls().last().allowingInteraction, false);
}

TEST_F(CacheStatisticsTest, KeyProblemsAreReportedAndNothingIsMadeOrRemoved)
{
    open(testKey('k'));
    const QByteArray before = fileBytes(databasePath());

    EXPECT_EQ(storageErrorOf([&] { (void)measure(); }), StorageError::keychain(KeychainStatus::itemNotFound));
    keychain->failNext(Operation::copy, KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(storageErrorOf([&] { (void)measure(); }), StorageError::keychain(KeychainStatus::interactionNotAllowed));
    EXPECT_EQ(storageErrorOf([&] { (void)measure(QByteArray(31, 'k')); }), StorageError::invalidKey());
    EXPECT_THROW((void)measure(testKey('w')), SqliteError);
    EXPECT_EQ(keychain->entryCount(), 0);
    EXPECT_EQ(fileBytes(databasePath()), before);

    EXPECT_EQ(measure(testKey('k'))->messageCount, 0);
}

TEST_F(CacheStatisticsTest, MeasuresAFileThatAnOpenCacheIsUsing)
{
    const auto cache = open(testKey('k'));
    cache->storeMessages({message(QStringLiteral("m"), QStringLiteral("spaces/A"), 60)}, {}, now);

    EXPECT_EQ(measure(testKey('k'))->messageCount, 1);
    cache->storeMessages({message(QStringLiteral("n"), QStringLiteral("spaces/A"), 60)}, {}, now);
    EXPECT_EQ(measure(testKey('k'))->conversationMessageCounts, QList<qint64>{2});
}

TEST_F(CacheStatisticsTest, MeasuresTheCommittedStateOfACacheWhoseWriterDiedMidTransaction)
{
    constexpr int kMessages = 300;
    {
        const auto cache = open(testKey('k'));
        QList<ChatMessage> batch;
        for (int index = 0; index < kMessages; ++index) {
            batch.append(message(QStringLiteral("m%1").arg(index), QStringLiteral("spaces/A"), 60,
                                 QStringLiteral("words ").repeated(80)));
        }
        cache->storeMessages(batch, {}, now);
    }

    // What a writer killed in the middle of a transaction leaves on disk: the file with the pages
    // it had already spilled, and the hot journal holding the pages they replaced.
    DatabaseFolder crashed;
    ASSERT_TRUE(crashed.isValid());
    const QString crashedFile = crashed.file(QFileInfo(databasePath()).fileName());
    bool copied = false;
    {
        const auto writer = rawConnection(testKey('k'));
        writer->execute(QStringLiteral("PRAGMA cache_size=10"));
        writer->write([&](SqliteConnection &db) {
            db.execute(QStringLiteral("DELETE FROM messages"));
            copied = QFile::copy(databasePath(), crashedFile)
                && QFile::copy(databasePath() + QStringLiteral("-journal"), crashedFile + QStringLiteral("-journal"));
        });
    }
    ASSERT_TRUE(copied);

    const QString crashedFolder = QFileInfo(crashedFile).path();
    // A wrong key cannot read the file, and the recovery does not harm it for the right one.
    try {
        (void)CacheDatabase::scaleStatistics(kAccount, crashedFolder, testKey('w'), now, keychain);
        ADD_FAILURE() << "a wrong key read the file";
    } catch (const SqliteError &error) {
        EXPECT_TRUE(error.isNotADatabase()) << error.what();
    }
    const auto figures = CacheDatabase::scaleStatistics(kAccount, crashedFolder, testKey('k'), now, keychain);
    ASSERT_TRUE(figures);
    EXPECT_EQ(figures->messageCount, kMessages);
    EXPECT_EQ(figures->conversationMessageCounts, QList<qint64>{kMessages});
    EXPECT_FALSE(QFile::exists(crashedFile + QStringLiteral("-journal"))) << "the journal was rolled back";
}

} // namespace
