// Seeding the encrypted cache from the checked-in QA scale workspace (100,000 conversations and
// messages) as the QA launch does: the leases in one transaction, the conversation list, then the
// messages in batches (of 2,000 as the launch does, and larger, for the cost of each commit
// against the longest wait a read would have behind one batch). Once into an empty cache, and
// again into the cache it left, as a later launch with the same fixture does. Beside it, what the
// launch does before seeding: making the workspace, and the stored form of every message, written
// directly and through a JSON object. The message stage reports its processor time as well.
#include "Chat/CanonicalRecordJson.h"
#include "Demo/QAScaleFixture.h"
#include "Platform/Timestamp.h"
#include "Store/EncryptedRepository.h"

#include "QtBenchmarkMain.h"
#include "ThreadCPUTime.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <memory>

using namespace orvane;

namespace {

constexpr qsizetype kLaunchBatch = 2'000;
const QByteArray kKey(32, 'q');

QAScaleFixture generateFixture() {
    QAScaleConfiguration configuration;
    configuration.conversationCount = 100'000;
    configuration.conversationKinds = {{"SPACE", 34'000}, {"DIRECT_MESSAGE", 50'000}, {"GROUP_CHAT", 16'000}};
    configuration.benchmarkMessageCount = 100'000;
    configuration.largestObservedConversationMessageCount = 12'000;
    configuration.cachedConversationMessageCountsAscending = {5, 10, 20, 40, 80, 150, 300, 600, 1200, 2400, 12000};
    configuration.sampledConversationMessageCountsAscending = {1, 1, 2, 3, 5, 8, 13, 40, 120, 400};
    return QCoro::waitFor(
        QAScaleFixture::generate(configuration, 100'000, Timestamp::systemNow(), CancelToken::none()));
}

const QAScaleFixture &fixture() {
    static const QAScaleFixture made = generateFixture();
    return made;
}

// Seconds spent on each stage of one seeding.
struct Stages {
    double leases = 0;
    double list = 0;
    double messages = 0;
    double messagesCPU = 0;
    double longestBatch = 0;
};

Stages seed(EncryptedRepository &repository, qsizetype batch) {
    Stages stages;
    QElapsedTimer timer;
    timer.start();
    QStringList spaces;
    for (const Conversation &conversation : fixture().conversations)
        spaces.append(conversation.id);
    const QHash<QString, qint64> generations =
        QCoro::waitFor(repository.captureGenerationsAndValidateLeases(spaces, Timestamp::systemNow()));
    stages.leases = double(timer.restart()) / 1000;
    QCoro::waitFor(repository.saveConversations(fixture().conversations));
    stages.list = double(timer.restart()) / 1000;
    const QAScaleHistory &messages = fixture().messages;
    const double cpuBefore = processCPUSeconds();
    QElapsedTimer batchTimer;
    for (qsizetype start = 0; start < messages.size(); start += batch) {
        batchTimer.start();
        QCoro::waitFor(repository.storeMessages(messages.mid(start, batch), generations));
        stages.longestBatch = std::max(stages.longestBatch, double(batchTimer.elapsed()) / 1000);
    }
    stages.messages = double(timer.restart()) / 1000;
    stages.messagesCPU = processCPUSeconds() - cpuBefore;
    return stages;
}

void report(benchmark::State &state, const Stages &stages) {
    state.counters["leases_s"] = stages.leases;
    state.counters["list_s"] = stages.list;
    state.counters["messages_s"] = stages.messages;
    state.counters["messages_cpu_s"] = stages.messagesCPU;
    state.counters["longest_batch_s"] = stages.longestBatch;
}

void seedAnEmptyCache(benchmark::State &state) {
    fixture();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        auto repository = std::make_unique<EncryptedRepository>(QStringLiteral("demo-account"), folder.path(), kKey);
        state.ResumeTiming();
        report(state, seed(*repository, state.range(0)));
    }
}
BENCHMARK(seedAnEmptyCache)
    ->Arg(kLaunchBatch)
    ->Arg(5'000)
    ->Arg(10'000)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

void seedTheCacheItLeft(benchmark::State &state) {
    fixture();
    QTemporaryDir folder;
    auto repository = std::make_unique<EncryptedRepository>(QStringLiteral("demo-account"), folder.path(), kKey);
    seed(*repository, kLaunchBatch);
    for (auto _ : state)
        report(state, seed(*repository, kLaunchBatch));
}
BENCHMARK(seedTheCacheItLeft)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void generateTheWorkspace(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(generateFixture());
}
BENCHMARK(generateTheWorkspace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void encodeEveryMessageDirectly(benchmark::State &state) {
    for (auto _ : state) {
        for (const ChatMessage &message : fixture().messages.toList())
            benchmark::DoNotOptimize(canonicalJson(message));
    }
}
BENCHMARK(encodeEveryMessageDirectly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void encodeEveryMessageThroughAnObject(benchmark::State &state) {
    for (auto _ : state) {
        for (const ChatMessage &message : fixture().messages.toList())
            benchmark::DoNotOptimize(canonicalJson(message.toJson()));
    }
}
BENCHMARK(encodeEveryMessageThroughAnObject)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv) {
    return runBenchmarks(argc, argv);
}
