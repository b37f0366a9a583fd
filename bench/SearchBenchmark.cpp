// Local search over a full cache: 100,000 messages in 100 conversations, all with a valid lease,
// searched through the repository as the model does it. Each repetition times one search, so the
// aggregates are the median and 95th percentile of single searches.
#include "Chat/ChatMessage.h"
#include "Chat/SearchFilter.h"
#include "Platform/Timestamp.h"
#include "Store/EncryptedRepository.h"

#include "QtBenchmarkMain.h"
#include "SingleRunStatistics.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace orvane;

namespace {

constexpr int kMessageCount = 100'000;
constexpr int kSpaceCount = 100;
constexpr int kBatchSize = 1'000;
constexpr int kSearchesPerCase = 200;

const QByteArray kKey(32, 's');

// Words of everyday chat, drawn with falling frequency, and a long tail of rare terms.
const QStringList kCommonWords{"the",   "plan",   "we",      "meeting", "review", "budget", "today", "team",
                               "draft", "update", "release", "design",  "notes",  "call",   "next",  "week"};

QString spaceOf(int index)
{
    return QStringLiteral("spaces/search%1").arg(index);
}

struct Workspace {
    QTemporaryDir folder;
    Timestamp now = Timestamp::systemNow();
    std::unique_ptr<EncryptedRepository> repository =
        std::make_unique<EncryptedRepository>(QStringLiteral("users/search-bench"), folder.path(), kKey);

    Workspace()
    {
        std::mt19937 random(20240501);
        std::vector<double> weights;
        for (qsizetype rank = 1; rank <= kCommonWords.size(); ++rank) {
            weights.push_back(1.0 / double(rank));
        }
        std::discrete_distribution<int> commonWord(weights.begin(), weights.end());
        std::uniform_int_distribution<int> rareTerm(0, 49'999);
        std::uniform_int_distribution<int> wordCount(4, 16);
        std::bernoulli_distribution rare(0.15);
        std::bernoulli_distribution link(0.05);

        for (int space = 0; space < kSpaceCount; ++space) {
            QCoro::waitFor(repository->validateLease(spaceOf(space), std::nullopt, now));
        }
        QList<ChatMessage> batch;
        for (int number = 0; number < kMessageCount; ++number) {
            ChatMessage message;
            message.spaceID = spaceOf(number % kSpaceCount);
            message.id = QStringLiteral("%1/messages/%2").arg(message.spaceID).arg(number);
            message.senderID = QStringLiteral("users/%1").arg(number % 23);
            message.senderName = QStringLiteral("Member %1").arg(number % 23);
            QStringList words;
            for (int word = wordCount(random); word > 0; --word) {
                words.append(rare(random) ? QStringLiteral("term%1").arg(rareTerm(random))
                                          : kCommonWords.at(commonWord(random)));
            }
            if (link(random)) {
                words.append(QStringLiteral("https://example.com/d/%1").arg(number));
            }
            message.text = words.join(u' ');
            // Spread over the last 80 days, newest last.
            message.createdAt = now.addingSeconds(-80.0 * 86'400 * (kMessageCount - number) / kMessageCount);
            batch.append(message);
            if (batch.size() == kBatchSize) {
                QCoro::waitFor(repository->storeMessages(batch, {}));
                batch.clear();
            }
        }
    }
};

Workspace &workspace()
{
    static Workspace shared;
    return shared;
}

void search(benchmark::State &state, const SearchFilter &filter)
{
    EncryptedRepository &repository = *workspace().repository;
    qsizetype found = 0;
    for (auto _ : state) {
        const QList<ChatMessage> messages = QCoro::waitFor(repository.search(filter));
        found = messages.size();
        benchmark::DoNotOptimize(messages);
    }
    state.counters["results"] = double(found);
}

SearchFilter textFilter(const QString &text)
{
    SearchFilter filter;
    filter.text = text;
    return filter;
}


void registerSearch(const char *name, const SearchFilter &filter)
{
    timeSingleRuns(benchmark::RegisterBenchmark(name, [filter](benchmark::State &state) { search(state, filter); }),
                   kSearchesPerCase);
}

void registerSearches()
{
    // A word in about a third of the messages walks the time index; a rare one starts from its matches.
    registerSearch("oneCommonWord", textFilter(QStringLiteral("plan")));
    registerSearch("oneRareWord", textFilter(QStringLiteral("term4242")));
    registerSearch("twoWords", textFilter(QStringLiteral("budget review")));
    // A common word from one sender, then narrowed to one conversation and the last 60 days: the
    // time index is walked until 500 rows qualify, so the narrower filter walks it all.
    SearchFilter fromSender = textFilter(QStringLiteral("meeting"));
    fromSender.senderID = QStringLiteral("users/5");
    registerSearch("senderFilteredWord", fromSender);
    SearchFilter filtered = textFilter(QStringLiteral("meeting"));
    filtered.spaceID = spaceOf(42);
    filtered.senderID = QStringLiteral("users/5");
    filtered.after = workspace().now.addingSeconds(-60.0 * 86'400);
    registerSearch("filteredWord", filtered);
    SearchFilter links;
    links.hasLink = true;
    registerSearch("linksWithoutText", links);
}

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv, registerSearches);
}
