// The encrypted cache under the load of a history sync: 10,000 messages stored in pages of 100,
// each page awaited from the main thread as the app model does, and a conversation's newest 100
// read back.
#include "Chat/ChatMessage.h"
#include "Platform/Timestamp.h"
#include "Store/EncryptedRepository.h"

#include "QtBenchmarkMain.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <memory>

using namespace orvane;

namespace {

constexpr int kMessageCount = 10'000;
constexpr int kBatchSize = 100;

const QByteArray kKey(32, 'b');

QString spaceOf(int batch)
{
    return QStringLiteral("spaces/bench%1").arg(batch);
}

// One page of one conversation, newest last, all within the last days.
QList<ChatMessage> page(int batch, Timestamp now)
{
    QList<ChatMessage> messages;
    messages.reserve(kBatchSize);
    for (int index = 0; index < kBatchSize; ++index) {
        const int number = batch * kBatchSize + index;
        ChatMessage message;
        message.id = QStringLiteral("%1/messages/%2").arg(spaceOf(batch)).arg(number);
        message.spaceID = spaceOf(batch);
        message.senderID = QStringLiteral("users/%1").arg(number % 17);
        message.senderName = QStringLiteral("Member %1").arg(number % 17);
        message.text = QStringLiteral("Message %1 about the quarterly plan, see https://example.com/doc/%1 for details")
                           .arg(number);
        message.createdAt = now.addingSeconds(-double(kMessageCount - number) * 30);
        messages.append(message);
    }
    return messages;
}

struct Cache {
    QTemporaryDir folder;
    std::unique_ptr<EncryptedRepository> repository =
        std::make_unique<EncryptedRepository>(QStringLiteral("users/bench"), folder.path(), kKey);

    void fill(Timestamp now)
    {
        for (int batch = 0; batch < kMessageCount / kBatchSize; ++batch) {
            QCoro::waitFor(repository->storeMessages(page(batch, now), {}));
        }
    }
};

void storeTenThousandMessagesInPagesOfAHundred(benchmark::State &state)
{
    const Timestamp now = Timestamp::systemNow();
    for (auto _ : state) {
        state.PauseTiming();
        Cache cache;
        state.ResumeTiming();
        cache.fill(now);
    }
    state.SetItemsProcessed(state.iterations() * kMessageCount);
    state.SetLabel("items = messages stored");
}
BENCHMARK(storeTenThousandMessagesInPagesOfAHundred)->Unit(benchmark::kMillisecond)->UseRealTime();

void readAConversationsNewestHundred(benchmark::State &state)
{
    const Timestamp now = Timestamp::systemNow();
    Cache cache;
    cache.fill(now);
    const QString space = spaceOf(kMessageCount / kBatchSize - 1);
    QCoro::waitFor(cache.repository->validateLease(space, std::nullopt, now));
    for (auto _ : state) {
        const QList<ChatMessage> messages = QCoro::waitFor(cache.repository->messages(space, std::nullopt));
        if (messages.size() != kBatchSize) {
            state.SkipWithError("the conversation did not read back whole");
            break;
        }
        benchmark::DoNotOptimize(messages);
    }
    state.SetItemsProcessed(state.iterations() * kBatchSize);
}
BENCHMARK(readAConversationsNewestHundred)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    return runBenchmarks(argc, argv);
}
