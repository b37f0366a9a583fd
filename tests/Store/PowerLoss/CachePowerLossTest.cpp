#include "Store/CacheTestSupport.h"

#include "support/AsyncTestHelpers.h"
#include "support/PowerLossVfs.h"
#include "Platform/VirtualClock.h"
#include "Store/EncryptedRepository.h"

#include <QCryptographicHash>
#include <QDir>
#include <QUuid>

#include <atomic>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <variant>

using namespace orvane;
using namespace orvane::testing;

namespace {

const QString kAccount = QStringLiteral("users/100");
const QString kA = QStringLiteral("spaces/A");
const QString kB = QStringLiteral("spaces/B");
// Each shard reopens every fourth cut, so that ctest runs them side by side.
constexpr int kShards = 4;

// The make-test run covers every sync point with three landings each; ORVANE_POWER_LOSS_SUBSETS
// and ORVANE_POWER_LOSS_ROUNDS make a deeper run (more random landings, a longer workload).
int setting(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

ComposeTarget target(const QString &spaceID, const std::optional<QString> &threadID = std::nullopt)
{
    return {kAccount, spaceID, threadID};
}

void addValue(QCryptographicHash &hash, const SqliteValue &value)
{
    std::visit(
        [&](const auto &v) {
            using V = std::decay_t<decltype(v)>;
            hash.addData(QByteArray::number(int(value.type())));
            if constexpr (std::is_same_v<V, qint64>) {
                hash.addData(QByteArray::number(v));
            } else if constexpr (std::is_same_v<V, double>) {
                hash.addData(QByteArray::number(v, 'g', 17));
            } else if constexpr (std::is_same_v<V, QString>) {
                hash.addData(v.toUtf8());
            } else if constexpr (std::is_same_v<V, QByteArray>) {
                hash.addData(v);
            }
        },
        value.storage());
}

// Everything the cache holds, as one digest: two files hold the same data when their digests
// agree. Full-text matches are part of it, so an index that lost a change shows.
QByteArray digestOf(SqliteConnection &db)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&](const QString &sql, const QList<SqliteValue> &arguments = {}) {
        hash.addData(sql.toUtf8());
        db.forEachRow(sql, arguments, [&](const SqliteRow &row) {
            for (qsizetype column = 0; column < row.columnCount(); ++column) {
                addValue(hash, row.value(column));
                hash.addData(QByteArrayView("\x1f"));
            }
            hash.addData(QByteArrayView("\x1e"));
        });
    };
    add(QStringLiteral("SELECT kind,id,value FROM objects ORDER BY kind,id"));
    add(QStringLiteral("SELECT rowid,id,space,thread,sender,created,body,attachment,link,value FROM messages "
                       "ORDER BY rowid"));
    add(QStringLiteral("SELECT space,validated FROM leases ORDER BY space"));
    add(QStringLiteral("SELECT id FROM tombstones ORDER BY id"));
    add(QStringLiteral("SELECT space,generation,blocked FROM access_generations ORDER BY space"));
    add(QStringLiteral("SELECT identifier FROM orvane_migrations ORDER BY identifier"));
    for (const QString &word : {QStringLiteral("budget"), QStringLiteral("edited"), QStringLiteral("lunch")}) {
        add(QStringLiteral("SELECT rowid FROM message_fts WHERE message_fts MATCH ? ORDER BY rowid"), {word});
    }
    return hash.result().toHex();
}

// What one landing of one cut left, once reopened.
struct CutOutcome {
    int syncPoint = 0;
    PowerLossVfs::Landing landing = PowerLossVfs::Landing::none;
    // The operations whose state the file may hold: every one that returned at least, the one in
    // progress at most.
    int fewest = 0;
    int most = 0;
    QByteArray digest;
    QString failure;
};

// One operation of the workload, as the app calls it.
struct Operation {
    QString name;
    std::function<QCoro::Task<void>(EncryptedRepository &)> run;
};

// Keeps the generations the spaces were confirmed under, for the stores that follow.
QCoro::Task<void> confirmSpaces(EncryptedRepository &repository, std::shared_ptr<QHash<QString, qint64>> generations,
                                Timestamp at)
{
    const QStringList spaces{kA, kB};
    *generations = co_await repository.captureGenerationsAndValidateLeases(spaces, at);
}

class CachePowerLossTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(scratch.isValid());
        limits.messageLimit = 40;
        keychain->store(CacheDatabase::keychainService(), CacheDatabase::hashAccount(kAccount), key);
    }

    [[nodiscard]] ChatMessage message(const QString &id, const QString &spaceID, double age, const QString &text) const
    {
        return makeMessage(id, spaceID, now.addingSeconds(-age), text);
    }

    // The file as the previous version left it, so that opening it migrates.
    void buildStartingFile()
    {
        QList<ChatMessage> messages;
        for (int i = 0; i < 36; ++i) {
            messages.append(message(QStringLiteral("old%1").arg(i, 2, 10, QLatin1Char('0')), i % 2 ? kA : kB,
                                    86'000.0 - i * 60, i % 3 ? QStringLiteral("lunch %1").arg(i)
                                                             : QStringLiteral("budget %1").arg(i)));
        }
        buildPreviousVersionFile(QDir(work.path()).filePath(CacheDatabase::hashAccount(kAccount) + ".sqlite"), key,
                                 messages, now);
    }

    [[nodiscard]] SendIntent intent(int round, SendIntent::State state) const
    {
        SendIntent made(QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a%1").arg(round, 2, 10,
                                                                                                 QLatin1Char('0'))),
                        target(kB), QStringLiteral("queued %1").arg(round), std::nullopt, std::nullopt, now, std::nullopt,
                        state);
        if (state == SendIntent::State::confirmed) {
            made.confirmedMessageID = QStringLiteral("spaces/B/messages/sent%1").arg(round);
        }
        return made;
    }

    // Pages of messages, drafts saved and edited, send intents through their states, an edited
    // message (its full-text entry replaced), read markers, a deletion; every page past the limit
    // trims the oldest messages in its own transaction.
    std::vector<Operation> workload(int rounds)
    {
        auto generations = std::make_shared<QHash<QString, qint64>>();
        std::vector<Operation> operations;
        const auto add = [&](const QString &name, std::function<QCoro::Task<void>(EncryptedRepository &)> run) {
            operations.push_back({name, std::move(run)});
        };
        add(QStringLiteral("confirm spaces"), [this, generations](EncryptedRepository &repository) {
            return confirmSpaces(repository, generations, now);
        });
        for (int round = 0; round < rounds; ++round) {
            QList<ChatMessage> page;
            for (int i = 0; i < 6; ++i) {
                page.append(message(QStringLiteral("r%1m%2").arg(round).arg(i), kA, 3'000.0 - round * 100 - i,
                                    i % 2 ? QStringLiteral("budget review %1 %2").arg(round).arg(i)
                                          : QStringLiteral("lunch plan %1 %2").arg(round).arg(i)));
            }
            add(QStringLiteral("store page %1").arg(round), [page, generations](EncryptedRepository &repository) {
                return repository.storeMessages(page, *generations);
            });
            const ComposeTarget thread = target(kA, QStringLiteral("spaces/A/threads/t%1").arg(round));
            add(QStringLiteral("save draft %1").arg(round), [this, thread, round](EncryptedRepository &repository) {
                return repository.saveDraft({thread, QStringLiteral("draft %1").arg(round), std::nullopt, now});
            });
            add(QStringLiteral("record intent %1").arg(round), [this, round](EncryptedRepository &repository) {
                return repository.recordSendIntent(intent(round, SendIntent::State::prepared));
            });
            add(QStringLiteral("post intent %1").arg(round), [this, round](EncryptedRepository &repository) {
                return repository.updateSendIntent(intent(round, SendIntent::State::posting));
            });
            if (round % 2 == 0) {
                add(QStringLiteral("confirm intent %1").arg(round), [this, round](EncryptedRepository &repository) {
                    return repository.updateSendIntent(intent(round, SendIntent::State::confirmed));
                });
            } else {
                add(QStringLiteral("delete intent %1").arg(round), [this, round](EncryptedRepository &repository) {
                    return repository.deleteSendIntent(intent(round, SendIntent::State::posting));
                });
            }
            add(QStringLiteral("edit draft %1").arg(round), [this, thread, round](EncryptedRepository &repository) {
                return repository.saveDraft(
                    {thread, QStringLiteral("draft %1, edited").arg(round), std::nullopt, now.addingSeconds(1)});
            });
            ChatMessage edited = page.at(1);
            edited.text = QStringLiteral("edited %1").arg(round);
            edited.updatedAt = now;
            add(QStringLiteral("edit message %1").arg(round), [edited, generations](EncryptedRepository &repository) {
                return repository.storeMessages({edited}, *generations);
            });
            add(QStringLiteral("read marker %1").arg(round), [this, round](EncryptedRepository &repository) {
                return repository.recordLocalRead(kA, now.addingSeconds(round + 1));
            });
        }
        add(QStringLiteral("delete message"), [](EncryptedRepository &repository) {
            return repository.deleteMessage(QStringLiteral("r0m2"));
        });
        return operations;
    }

    // A folder of its own holding what a cut left.
    std::unique_ptr<QTemporaryDir> afterCut(const std::map<QString, QByteArray> &files)
    {
        auto folder = std::make_unique<QTemporaryDir>(scratch.filePath(QStringLiteral("cut-XXXXXX")));
        writeFiles(folder->path(), files);
        return folder;
    }

    // Reopens what a cut left as the app would, checks it whole and returns its digest.
    CutOutcome reopen(const std::map<QString, QByteArray> &files)
    {
        CutOutcome outcome;
        const auto folder = afterCut(files);
        auto ownKeychain = std::make_shared<InMemoryKeychain>();
        ownKeychain->store(CacheDatabase::keychainService(), CacheDatabase::hashAccount(kAccount), key);
        try {
            CacheDatabase cache(kAccount, folder->path(), std::nullopt, {ownKeychain, limits});
            cache.write([&](SqliteConnection &db) {
                const QString integrity = db.queryOne(QStringLiteral("PRAGMA integrity_check"))->text(0);
                if (integrity != QLatin1String("ok")) {
                    outcome.failure += QStringLiteral("integrity_check: %1; ").arg(integrity);
                }
                for (const SqliteRow &row : db.query(QStringLiteral("PRAGMA cipher_integrity_check"))) {
                    outcome.failure += QStringLiteral("cipher_integrity_check: %1; ").arg(row.text(0));
                }
                db.execute(QStringLiteral("INSERT INTO message_fts(message_fts) VALUES('integrity-check')"));
            });
            outcome.digest = cache.read([](SqliteConnection &db) { return digestOf(db); });
            // What the app reads as it starts.
            (void)cache.conversations();
            (void)cache.sendIntents();
            (void)cache.localReadMarkers();
            (void)cache.draft(target(kA, QStringLiteral("spaces/A/threads/t0")));
            SearchFilter budget;
            budget.text = QStringLiteral("budget");
            (void)cache.search(budget, now);
        } catch (const std::exception &error) {
            outcome.failure += QString::fromUtf8(error.what());
        }
        if (ownKeychain->stored(CacheDatabase::keychainService(), CacheDatabase::hashAccount(kAccount)) != key) {
            outcome.failure += QStringLiteral("the key in the keychain was replaced; ");
        }
        return outcome;
    }

    QTemporaryDir work;
    QTemporaryDir scratch;
    const QByteArray key = testKey('p');
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    Timestamp now = Timestamp::fromSecondsSince1970(1'700'000'000);
    VirtualClock clock{now};
    CacheLimits limits;
};

class CachePowerLossCutTest : public CachePowerLossTest, public ::testing::WithParamInterface<int> {};

QString landingName(PowerLossVfs::Landing landing)
{
    switch (landing) {
    case PowerLossVfs::Landing::none:
        return QStringLiteral("nothing unsynced");
    case PowerLossVfs::Landing::all:
        return QStringLiteral("everything written");
    case PowerLossVfs::Landing::random:
        return QStringLiteral("a random part");
    }
    return {};
}

// The workload runs on the repository while a power cut is taken at every sync of its files
// (each shard reopens a quarter of them), each with nothing unsynced landing, everything landing
// and random parts with torn sectors. Every reopened file must be whole and hold exactly the
// state after some operation: no earlier than the last one that returned, no later than the one
// in progress.
TEST_P(CachePowerLossCutTest, EveryCutLeavesAWholeFileWithEverySyncedOperation)
{
    const int shard = GetParam();
    const int subsets = setting("ORVANE_POWER_LOSS_SUBSETS", 3);
    const int rounds = setting("ORVANE_POWER_LOSS_ROUNDS", 4);
    std::mt19937 random(std::uint32_t(0x5eed + shard));
    buildStartingFile();

    PowerLossVfs vfs(work.path());
    std::atomic<int> started{0};
    std::atomic<int> returned{0};
    int syncPoint = 0;
    std::vector<CutOutcome> outcomes;
    vfs.beforeSync = [&] {
        if (syncPoint++ % kShards != shard) {
            return;
        }
        std::set<QByteArray> seen;
        for (int subset = 0; subset < subsets; ++subset) {
            const auto landing = subset == 0   ? PowerLossVfs::Landing::none
                                 : subset == 1 ? PowerLossVfs::Landing::all
                                               : PowerLossVfs::Landing::random;
            const std::map<QString, QByteArray> files = vfs.cut(landing, random);
            QCryptographicHash image(QCryptographicHash::Sha256);
            for (const auto &[name, bytes] : files) {
                image.addData(name.toUtf8());
                image.addData(bytes);
            }
            if (!seen.insert(image.result()).second) {
                continue;
            }
            CutOutcome outcome = reopen(files);
            outcome.syncPoint = syncPoint;
            outcome.landing = landing;
            outcome.fewest = returned;
            outcome.most = started;
            outcomes.push_back(std::move(outcome));
        }
    };

    // The digest of the state after each operation; the first one is the opening, which migrates.
    std::vector<QByteArray> digests;
    const std::vector<Operation> operations = workload(rounds);
    started = 1;
    auto repository = runTask(EncryptedRepository::open(kAccount, work.path(), std::nullopt,
                                                         {keychain, &clock, limits}));
    returned = 1;
    SqliteConnection reader(repository->databaseURL(), keyedOptions(key, SqliteConnection::Mode::readOnly));
    digests.push_back(digestOf(reader));
    // A cut before the opening finished is reopened into the same migrated state.
    digests.insert(digests.begin(), digests.front());
    for (const Operation &operation : operations) {
        ++started;
        runTask(operation.run(*repository));
        ++returned;
        digests.push_back(digestOf(reader));
    }
    repository.reset();
    vfs.beforeSync = nullptr;

    std::map<int, int> operationsBack;
    for (const CutOutcome &outcome : outcomes) {
        const QString where = QStringLiteral("sync %1, %2 landing, between operations %3 and %4")
                                  .arg(outcome.syncPoint)
                                  .arg(landingName(outcome.landing))
                                  .arg(outcome.fewest)
                                  .arg(outcome.most);
        EXPECT_TRUE(outcome.failure.isEmpty()) << where.toStdString() << ": " << outcome.failure.toStdString();
        int matched = -1;
        for (int index = outcome.most; index >= outcome.fewest && matched < 0; --index) {
            if (digests.at(std::size_t(index)) == outcome.digest) {
                matched = index;
            }
        }
        if (outcome.failure.isEmpty()) {
            EXPECT_GE(matched, 0) << where.toStdString() << ": the file holds no state the operations went through";
        }
        ++operationsBack[matched < 0 ? -1 : outcome.most - matched];
    }
    std::cout << "shard " << shard << ": " << operations.size() + 1 << " operations, " << vfs.syncCount()
              << " syncs, " << outcomes.size() << " distinct cut files reopened; operations lost to the cut:";
    for (const auto &[back, count] : operationsBack) {
        std::cout << " " << back << "→" << count;
    }
    std::cout << std::endl;
    EXPECT_GT(outcomes.size(), std::size_t(20));
}

// The smallest form of the cut above: a draft saved, then the power lost before anything else
// reaches the disk. Its journal, deleted at the commit, must not come back and undo it.
TEST_F(CachePowerLossTest, ADraftSavedJustBeforeTheCutIsKept)
{
    PowerLossVfs vfs(work.path());
    const ChatDraft draft{target(kA), QStringLiteral("do not lose me"), std::nullopt, now};
    CacheDatabase(kAccount, work.path(), std::nullopt, {keychain, limits}).saveDraft(draft);

    std::mt19937 random(1);
    const auto folder = afterCut(vfs.cut(PowerLossVfs::Landing::none, random));
    const std::optional<ChatDraft> kept =
        CacheDatabase(kAccount, folder->path(), std::nullopt, {keychain, limits}).draft(target(kA));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->text, draft.text);
}

INSTANTIATE_TEST_SUITE_P(Shards, CachePowerLossCutTest, ::testing::Range(0, kShards));

} // namespace

// Opening the cache derives its key in hundreds of thousands of small allocations: without a
// quarantine and allocation stacks, hundreds of reopenings take seconds, not minutes, under the
// address sanitizer, which still checks every access.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=0:malloc_context_size=0:max_malloc_fill_size=0";
}
