// Local search over a full cache: 100,000 messages in 100 conversations, one of them holding a
// fifth of all messages, all with a valid lease, searched through the repository as the model
// does it. Each repetition times one search, so the aggregates are the median and 95th percentile
// of single searches, in wall time and in the CPU time of the whole process. Beside the searches:
// the first search after opening, opening a full cache of this version and of the previous one
// (its migration), and storing into a full cache. Apart from these, the QA gate's search: its
// workspace of 100,000 conversations seeded as the QA launch does, searched alternately for the two
// terms the gate draws from the second conversation.
#include "App/AppModel/Metrics/QAInteractionBenchmark.h"
#include "Chat/ChatMessage.h"
#include "Chat/SearchFilter.h"
#include "Demo/QAScaleConfiguration.h"
#include "Demo/QAScaleFixture.h"
#include "Platform/CancelToken.h"
#include "Platform/Timestamp.h"
#include "Store/CacheDatabase.h"
#include "Store/CacheSchema.h"
#include "Store/EncryptedRepository.h"
#include "Store/SqliteConnection.h"
#include "Store/SqliteMigrator.h"

#include "QtBenchmarkMain.h"
#include "SingleRunStatistics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <random>
#include <unistd.h>
#include <vector>

using namespace orvane;

namespace {

constexpr int kMessageCount = 100'000;
constexpr int kSpaceCount = 100;
// Every fifth message belongs to the first conversation: 20,000 messages.
constexpr int kLargeSpaceEvery = 5;
constexpr int kBatchSize = 1'000;
constexpr int kSearchesPerCase = 200;
// Messages follow one another at this pace, from 70 days ago, so the full cache ends 12 days ago
// and there is room for newer ones.
constexpr double kSpacing = 50;
constexpr double kHistoryLength = 70.0 * 86'400;
constexpr int kStoredBatchesPerRun = 10;
// From opening the cache to the first search typed.
constexpr unsigned long kTypingDelayMs = 300;

const QString kAccount = QStringLiteral("users/search-bench");
// The QA launch stores its fixture's messages in batches of this many.
constexpr qsizetype kQABatchSize = 2'000;
const QByteArray kKey(32, 's');

// Words of everyday chat, drawn with falling frequency, and a long tail of rare terms.
const QStringList kCommonWords{"the",   "plan",   "we",      "meeting", "review", "budget", "today", "team",
                               "draft", "update", "release", "design",  "notes",  "call",   "next",  "week"};

QString spaceOf(int index)
{
    return QStringLiteral("spaces/search%1").arg(index);
}

// The same sequence of messages for the same seed.
class MessageMaker {
public:
    MessageMaker(unsigned seed, Timestamp origin)
        : m_random(seed)
        , m_origin(origin)
    {
        std::vector<double> weights;
        for (qsizetype rank = 1; rank <= kCommonWords.size(); ++rank) {
            weights.push_back(1.0 / double(rank));
        }
        m_commonWord = std::discrete_distribution<int>(weights.begin(), weights.end());
    }

    ChatMessage make(int number)
    {
        ChatMessage message;
        message.spaceID = number % kLargeSpaceEvery == 0 ? spaceOf(0) : spaceOf(1 + number % (kSpaceCount - 1));
        message.id = QStringLiteral("%1/messages/%2").arg(message.spaceID).arg(number);
        message.senderID = QStringLiteral("users/%1").arg(number % 23);
        message.senderName = QStringLiteral("Member %1").arg(number % 23);
        QStringList words;
        for (int word = m_wordCount(m_random); word > 0; --word) {
            words.append(m_rare(m_random) ? QStringLiteral("term%1").arg(m_rareTerm(m_random))
                                          : kCommonWords.at(m_commonWord(m_random)));
        }
        if (m_link(m_random)) {
            words.append(QStringLiteral("https://example.com/d/%1").arg(number));
        }
        if (m_attachment(m_random)) {
            message.attachments.append(MessageAttachment{QStringLiteral("att-%1").arg(number), QStringLiteral("notes.pdf"),
                                                         QStringLiteral("application/pdf"), std::nullopt, std::nullopt,
                                                         std::nullopt});
        }
        message.text = words.join(u' ');
        message.createdAt = m_origin.addingSeconds(kSpacing * number);
        return message;
    }

    QList<ChatMessage> batch(int first)
    {
        QList<ChatMessage> messages;
        for (int number = first; number < first + kBatchSize; ++number) {
            messages.append(make(number));
        }
        return messages;
    }

private:
    std::mt19937 m_random;
    Timestamp m_origin;
    std::discrete_distribution<int> m_commonWord;
    std::uniform_int_distribution<int> m_rareTerm{0, 49'999};
    std::uniform_int_distribution<int> m_wordCount{4, 16};
    std::bernoulli_distribution m_rare{0.15};
    std::bernoulli_distribution m_link{0.05};
    std::bernoulli_distribution m_attachment{0.03};
};

QString cacheFileIn(const QString &folder)
{
    return QDir(folder).filePath(CacheDatabase::hashAccount(kAccount) + QStringLiteral(".sqlite"));
}

// On disk before the run starts, as a file written by an earlier session is: otherwise the run's
// first commit would also write out the whole copy.
void copyFile(const QString &from, const QString &to)
{
    QFile::remove(to);
    QFile copy(to);
    if (!QFile::copy(from, to) || !copy.open(QIODevice::ReadWrite) || ::fsync(copy.handle()) != 0) {
        qFatal("cannot copy %s", qPrintable(from));
    }
}

SqliteConnection::Options keyed()
{
    SqliteConnection::Options options;
    options.onOpen = [](SqliteConnection &connection) { connection.key(kKey); };
    return options;
}

// name → statement of every index and trigger of a file.
QHash<QString, QString> indexesAndTriggers(SqliteConnection &db)
{
    QHash<QString, QString> found;
    db.forEachRow(QStringLiteral("SELECT name,sql FROM sqlite_master WHERE type IN ('index','trigger') AND sql IS NOT NULL"),
                  {}, [&](const SqliteRow &row) { found.insert(row.text(0), row.text(1)); });
    return found;
}

// Turns a copy of the cache file back into what the version before the newest migration wrote:
// its indexes and triggers as a file migrated that far has them, the newest identifier
// forgotten, and the file compacted. Returns the newest migration's identifier.
QString rewindNewestMigration(const QString &path, const QString &scratchFolder)
{
    const qsizetype previous = CacheSchema::migrations().size() - 1;
    SqliteConnection scratch(QDir(scratchFolder).filePath(QStringLiteral("previous.sqlite")), keyed());
    SqliteMigrator migrator;
    CacheSchema::registerMigrations(migrator, 0, previous);
    migrator.migrate(scratch);
    const QHash<QString, QString> wanted = indexesAndTriggers(scratch);

    SqliteConnection db(path, keyed());
    const QHash<QString, QString> present = indexesAndTriggers(db);
    db.write([&](SqliteConnection &block) {
        for (auto item = present.cbegin(); item != present.cend(); ++item) {
            if (wanted.value(item.key()) != item.value()) {
                const bool trigger = item.value().startsWith(QLatin1String("CREATE TRIGGER"));
                block.execute(QStringLiteral("DROP %1 \"%2\"").arg(trigger ? "TRIGGER" : "INDEX", item.key()));
            }
        }
        for (auto item = wanted.cbegin(); item != wanted.cend(); ++item) {
            if (present.value(item.key()) != item.value()) {
                block.execute(item.value());
            }
        }
        block.execute(QStringLiteral("DELETE FROM %1 WHERE identifier=?").arg(QLatin1String(SqliteMigrator::tableName)),
                   {CacheSchema::migrations().at(previous).identifier});
    });
    db.execute(QStringLiteral("VACUUM"));
    return CacheSchema::migrations().at(previous).identifier;
}

struct Workspace {
    QTemporaryDir folder;
    Timestamp now = Timestamp::systemNow();
    Timestamp origin = now.addingSeconds(-kHistoryLength);
    std::unique_ptr<EncryptedRepository> repository;

    Workspace()
    {
        reopen();
        for (int space = 0; space < kSpaceCount; ++space) {
            QCoro::waitFor(repository->validateLease(spaceOf(space), std::nullopt, now));
        }
        MessageMaker maker(20240501, origin);
        for (int first = 0; first < kMessageCount; first += kBatchSize) {
            QCoro::waitFor(repository->storeMessages(maker.batch(first), {}));
        }
    }

    // As the application does at its next start: the page cache starts empty.
    void reopen()
    {
        repository.reset();
        repository = std::make_unique<EncryptedRepository>(kAccount, folder.path(), kKey);
    }

    [[nodiscard]] QString file() const { return cacheFileIn(folder.path()); }
};

Workspace &workspace()
{
    static Workspace shared;
    return shared;
}

// The QA gate's cache: its fixture stored as the QA launch stores it (every conversation's access
// confirmed, the list, then the messages), and the gate's search terms.
struct QAGateWorkspace {
    QTemporaryDir folder;
    std::unique_ptr<EncryptedRepository> repository;
    QStringList terms;

    QAGateWorkspace()
    {
        const Timestamp now = Timestamp::systemNow();
        const QAScaleFixture fixture = QCoro::waitFor(
            QAScaleFixture::generate(QAScaleConfiguration::load(QUrl::fromLocalFile(QStringLiteral(ORVANE_QA_BENCHMARK_CONFIG))),
                                     100'000, now, CancelToken::none()));
        repository = std::make_unique<EncryptedRepository>(kAccount, folder.path(), kKey);
        QStringList spaces;
        for (const Conversation &conversation : fixture.conversations) {
            spaces.append(conversation.id);
        }
        const QHash<QString, qint64> generations =
            QCoro::waitFor(repository->captureGenerationsAndValidateLeases(spaces, now));
        QCoro::waitFor(repository->saveConversations(fixture.conversations));
        for (qsizetype start = 0; start < fixture.messages.size(); start += kQABatchSize) {
            QCoro::waitFor(repository->storeMessages(fixture.messages.mid(start, kQABatchSize), generations));
        }
        // The gate searches after switching between the first two conversations, the second one last.
        QStringList texts;
        for (const ChatMessage &message : fixture.messages.toList()) {
            if (message.spaceID == fixture.conversations.at(1).id) {
                texts.append(message.text);
            }
        }
        terms = QAInteractionBenchmark::searchTerms(texts).mid(0, 2);
    }
};

QAGateWorkspace &qaGate()
{
    static QAGateWorkspace shared;
    return shared;
}

// Each repetition runs once: the terms alternate across repetitions, as the gate's do.
void searchQAGateTerms(benchmark::State &state, const QStringList &terms)
{
    static qsizetype searches = 0;
    qsizetype found = 0;
    for (auto _ : state) {
        SearchFilter filter;
        filter.text = terms.at(searches++ % terms.size());
        const QList<ChatMessage> messages = QCoro::waitFor(qaGate().repository->search(filter));
        found = messages.size();
        benchmark::DoNotOptimize(messages);
    }
    state.counters["results"] = double(found);
    state.SetLabel(terms.join(u' ').toStdString());
}

void search(benchmark::State &state, const SearchFilter &filter, bool afterOpening)
{
    Workspace &shared = workspace();
    qsizetype found = 0;
    for (auto _ : state) {
        if (afterOpening) {
            state.PauseTiming();
            shared.reopen();
            // The first search is typed a moment after the window shows, when the worker, free
            // since the opening, has read ahead for it.
            QThread::msleep(kTypingDelayMs);
            state.ResumeTiming();
        }
        const QList<ChatMessage> messages = QCoro::waitFor(shared.repository->search(filter));
        found = messages.size();
        benchmark::DoNotOptimize(messages);
    }
    state.counters["results"] = double(found);
}

void registerSearch(const char *name, const SearchFilter &filter, bool afterOpening = false)
{
    timeSingleRuns(benchmark::RegisterBenchmark(
                       name, [filter, afterOpening](benchmark::State &state) { search(state, filter, afterOpening); }),
                   afterOpening ? kSearchesPerCase / 10 : kSearchesPerCase)
        // The search runs on the repository's thread: its CPU time stands beside the wall time,
        // which other work on the machine stretches.
        ->MeasureProcessCPUTime();
}

// `terms` is called when the case runs, so that the gate's cache is made only for its cases.
void registerQAGateSearch(const char *name, QStringList (*terms)())
{
    timeSingleRuns(benchmark::RegisterBenchmark(name, [terms](benchmark::State &state) { searchQAGateTerms(state, terms()); }),
                   kSearchesPerCase)
        ->MeasureProcessCPUTime();
}

SearchFilter textFilter(const QString &text)
{
    SearchFilter filter;
    filter.text = text;
    return filter;
}

// Opening a copy of the full cache as the previous version left it, so that the newest migration
// runs over 100,000 messages.
void openFullCacheOfThePreviousVersion(benchmark::State &state)
{
    QTemporaryDir scratch;
    const QString previous = QDir(scratch.path()).filePath(QStringLiteral("previous-full.sqlite"));
    copyFile(workspace().file(), previous);
    const QString migration = rewindNewestMigration(previous, scratch.path());
    qint64 bytesBefore = QFileInfo(previous).size();
    qint64 bytesAfter = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir target;
        copyFile(previous, cacheFileIn(target.path()));
        state.ResumeTiming();
        auto repository = std::make_unique<EncryptedRepository>(kAccount, target.path(), kKey);
        state.PauseTiming();
        repository.reset();
        bytesAfter = QFileInfo(cacheFileIn(target.path())).size();
        state.ResumeTiming();
    }
    state.counters["MB_before"] = double(bytesBefore) / 1e6;
    state.counters["MB_after"] = double(bytesAfter) / 1e6;
    state.SetLabel(("newest migration: " + migration).toStdString());
}

// Opening a copy of the full cache as this version leaves it: what opening costs without a
// migration (deriving the key, reading the schema), to set beside the migration's run.
void openFullCache(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir target;
        copyFile(workspace().file(), cacheFileIn(target.path()));
        state.ResumeTiming();
        auto repository = std::make_unique<EncryptedRepository>(kAccount, target.path(), kKey);
        state.PauseTiming();
        repository.reset();
        state.ResumeTiming();
    }
}

// Batches of 1,000 newer messages into a copy of the full cache, each batch trimming as many of
// the oldest, with the cache's page cache cold at the start as after a restart.
void storeIntoAFullCache(benchmark::State &state)
{
    Workspace &shared = workspace();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir target;
        copyFile(shared.file(), cacheFileIn(target.path()));
        auto repository = std::make_unique<EncryptedRepository>(kAccount, target.path(), kKey);
        MessageMaker maker(7, shared.origin);
        QList<QList<ChatMessage>> batches;
        for (int batch = 0; batch < kStoredBatchesPerRun; ++batch) {
            batches.append(maker.batch(kMessageCount + batch * kBatchSize));
        }
        state.ResumeTiming();
        for (const QList<ChatMessage> &batch : batches) {
            QCoro::waitFor(repository->storeMessages(batch, {}));
        }
        state.PauseTiming();
        repository.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kStoredBatchesPerRun * kBatchSize);
    state.counters["MB_file"] = double(QFileInfo(shared.file()).size()) / 1e6;
}

void registerSearches()
{
    const Workspace &shared = workspace();
    // A word in about a third of the messages walks the time index; a rare one starts from its matches.
    registerSearch("oneCommonWord", textFilter(QStringLiteral("plan")));
    registerSearch("oneRareWord", textFilter(QStringLiteral("term4242")));
    registerSearch("twoWords", textFilter(QStringLiteral("budget review")));
    // A common word from one sender, then narrowed to one conversation and the last 60 days.
    SearchFilter fromSender = textFilter(QStringLiteral("meeting"));
    fromSender.senderID = QStringLiteral("users/5");
    registerSearch("senderFilteredWord", fromSender);
    SearchFilter filtered = textFilter(QStringLiteral("meeting"));
    filtered.spaceID = spaceOf(42);
    filtered.senderID = QStringLiteral("users/5");
    filtered.after = shared.now.addingSeconds(-60.0 * 86'400);
    registerSearch("filteredWord", filtered);
    SearchFilter links;
    links.hasLink = true;
    registerSearch("linksWithoutText", links);
    SearchFilter linkFromSender = textFilter(QStringLiteral("meeting"));
    linkFromSender.hasLink = true;
    linkFromSender.senderID = QStringLiteral("users/5");
    registerSearch("wordLinkSender", linkFromSender);
    SearchFilter largeSpace = textFilter(QStringLiteral("meeting"));
    largeSpace.spaceID = spaceOf(0);
    registerSearch("wordInLargeSpace", largeSpace);
    SearchFilter withFile = textFilter(QStringLiteral("notes"));
    withFile.hasAttachment = true;
    registerSearch("wordWithAttachment", withFile);
    registerSearch("firstSearchAfterOpening", textFilter(QStringLiteral("meeting")), true);
    // The gate's terms are rare; a word of every synthetic message walks the newest ones instead.
    registerQAGateSearch("qaGateTerms", [] { return qaGate().terms; });
    registerQAGateSearch("qaGateCommonWord", [] { return QStringList{QStringLiteral("synthetic")}; });

    timeSingleRuns(benchmark::RegisterBenchmark("openFullCache", openFullCache), 5);
    timeSingleRuns(benchmark::RegisterBenchmark("openFullCacheOfThePreviousVersion", openFullCacheOfThePreviousVersion),
                   5);
    timeSingleRuns(benchmark::RegisterBenchmark("storeIntoAFullCache", storeIntoAFullCache), 3);
}

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv, registerSearches);
}
