// The encrypted cache under the load of a history sync: 10,000 messages stored in pages of 100,
// each page awaited from the main thread as the app model does, and a conversation's newest 100
// read back; and the snapshots of a switch between two conversations of 40,000 messages, read
// again unchanged and read after a message arrived, whole or only the first screen's newest rows.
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

constexpr int kLargeConversation = 40'000;

// Two conversations of 40,000 messages of the QA scale's lengths, every tenth with an attachment.
struct LargeConversations {
    QTemporaryDir folder;
    std::unique_ptr<EncryptedRepository> repository =
        std::make_unique<EncryptedRepository>(QStringLiteral("users/bench"), folder.path(), kKey);
    const QStringList spaces{QStringLiteral("spaces/large-a"), QStringLiteral("spaces/large-b")};

    explicit LargeConversations(Timestamp now)
    {
        for (const QString &space : spaces) {
            QCoro::waitFor(repository->validateLease(space, std::nullopt, now));
            QList<ChatMessage> messages;
            for (int number = 0; number < kLargeConversation; ++number) {
                messages.append(message(space, number, now));
                if (messages.size() == 1000) {
                    QCoro::waitFor(repository->storeMessages(messages, {}));
                    messages.clear();
                }
            }
        }
    }

    static ChatMessage message(const QString &space, int number, Timestamp now)
    {
        ChatMessage message;
        message.id = QStringLiteral("%1/messages/qa-scale-%2").arg(space).arg(number);
        message.spaceID = space;
        message.threadID = QStringLiteral("%1/threads/qa-scale-%2").arg(space).arg(number);
        message.senderID = QStringLiteral("users/%1").arg(number % 4);
        message.senderName = QStringLiteral("Member %1").arg(number % 4);
        message.text = QStringLiteral("This synthetic paragraph exercises variable message heights and wrapping. ")
                           .repeated(1 + number % 3);
        message.createdAt = now.addingSeconds(-double(kLargeConversation - number) * 5);
        if (number % 10 == 0) {
            message.attachments.append({QStringLiteral("qa-attachment-%1").arg(number),
                                        QStringLiteral("Synthetic note %1.txt").arg(number), QStringLiteral("text/plain"),
                                        std::nullopt, QStringLiteral("qa-scale/attachments/%1").arg(number),
                                        std::nullopt});
        }
        return message;
    }

    CachedConversationSnapshot snapshot(const QString &space, std::optional<qsizetype> newestRows = std::nullopt)
    {
        return QCoro::waitFor(
            repository->snapshot({QStringLiteral("users/bench"), space, std::nullopt}, std::nullopt, newestRows));
    }

    // Stores a new message in the conversation whose turn `arrived` gives, and names it.
    const QString &newMessageArrives(int &arrived, Timestamp now)
    {
        const QString &space = spaces.at(arrived % 2);
        ChatMessage newest = message(space, kLargeConversation + arrived++, now);
        newest.createdAt = now;
        QCoro::waitFor(repository->storeMessages({newest}, {}));
        return space;
    }
};

// Both were shown once before, as the conversations a user goes back and forth between.
void switchBetweenTwoLargeConversations(benchmark::State &state)
{
    LargeConversations cache(Timestamp::systemNow());
    for (const QString &space : cache.spaces) {
        benchmark::DoNotOptimize(cache.snapshot(space));
    }
    int switches = 0;
    for (auto _ : state) {
        const CachedConversationSnapshot shown = cache.snapshot(cache.spaces.at(switches++ % 2));
        if (shown.messages.size() != kLargeConversation) {
            state.SkipWithError("the conversation did not read back whole");
            break;
        }
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(switchBetweenTwoLargeConversations)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// Each switch follows a new message in the conversation switched to, so it is read afresh: whole,
// or as the selection reads it, the newest rows that fill the first screen (80, as the selection
// asks) with the rest read after the first draw.
void switchToALargeConversationWithANewMessage(benchmark::State &state, std::optional<qsizetype> firstScreenRows)
{
    const Timestamp now = Timestamp::systemNow();
    LargeConversations cache(now);
    int arrived = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString &space = cache.newMessageArrives(arrived, now);
        state.ResumeTiming();
        const CachedConversationSnapshot shown = cache.snapshot(space, firstScreenRows);
        if (firstScreenRows && !shown.olderMessagesLeft) {
            state.SkipWithError("the whole conversation was read for the first screen");
            break;
        }
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK_CAPTURE(switchToALargeConversationWithANewMessage, whole, std::nullopt)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);
BENCHMARK_CAPTURE(switchToALargeConversationWithANewMessage, firstScreen, qsizetype(80))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

} // namespace

int main(int argc, char **argv) {
    return runBenchmarks(argc, argv);
}
