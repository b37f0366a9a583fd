// The QA scale fixture at growing sizes: building it, and loading the largest conversation
// from the demo service built over it. Each cost should grow no faster than the workspace.
#include "Demo/DemoChatService.h"
#include "Demo/QAScaleFixture.h"
#include "Demo/QAScenarioChatService.h"

#include "QtBenchmarkMain.h"


#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

// A fixed time, so that what the fixture is built from does not change between runs.
const Timestamp kNow = Timestamp::fromSecondsSince1970(1'700'000'000);
// Equal to the message count configured at the largest size registered below. Raise the two
// together, so that no size asks for more messages than this.
constexpr qint64 kMessageLimit = 100'000;

// As many messages as conversations, a tenth of them in the largest conversation.
QAScaleConfiguration configurationFor(qint64 conversations) {
    // Only the totals scale: 1,000 conversations ask for 100 messages in the largest one and
    // 100,000 ask for 10,000, while the four cached counts stay the same at each size.
    QAScaleConfiguration configuration;
    configuration.conversationCount = conversations;
    configuration.conversationKinds = {{"DIRECT_MESSAGE", conversations / 2}, {"SPACE", conversations / 4}};
    configuration.benchmarkMessageCount = conversations;
    configuration.largestObservedConversationMessageCount = conversations / 10;
    configuration.cachedConversationMessageCountsAscending = {5, 20, 80, 320};
    return configuration;
}

QAScaleFixture fixtureFor(qint64 conversations) {
    return QCoro::waitFor(
        QAScaleFixture::generate(configurationFor(conversations), kMessageLimit, kNow, CancelToken::none()));
}

void BM_BuildFixtureAndService(benchmark::State &state) {
    const QAScaleConfiguration configuration = configurationFor(state.range(0));
    for (auto _ : state) {
        QAScaleFixture fixture =
            QCoro::waitFor(QAScaleFixture::generate(configuration, kMessageLimit, kNow, CancelToken::none()));
        // The lists are moved in, so no copy of them is timed. Both objects are local to the
        // iteration, so their destruction is timed too.
        DemoChatService demo(std::move(fixture.conversations), std::move(fixture.messages));
        benchmark::DoNotOptimize(demo.history().size());
    }
    // The fit against N needs this value: N is the number of conversations, not of messages
    // loaded.
    state.SetComplexityN(state.range(0));
}

// A fresh service's first load indexes the whole workspace once.
void BM_FirstLoadOfLargestConversation(benchmark::State &state) {
    const QAScaleFixture fixture = fixtureFor(state.range(0));
    // Relies on the fixture listing its largest conversation first; in another order the benchmark
    // would time a smaller one without any error.
    const QString largest = fixture.conversations.first().id;
    for (auto _ : state) {
        // Built inside the loop because a kept service would already have its index from the
        // second iteration on. The fixture is passed without a move, as the next iteration needs
        // it again.
        DemoChatService demo(fixture.conversations, fixture.messages);
        const Page<ChatMessage> page =
            QCoro::waitFor(demo.messages(largest, std::nullopt, std::nullopt, CancelToken::none()));
        benchmark::DoNotOptimize(page.values.size());
    }
    state.SetComplexityN(state.range(0));
}

// Later loads only copy the conversation's own messages.
void BM_LaterLoadOfLargestConversation(benchmark::State &state) {
    const QAScaleFixture fixture = fixtureFor(state.range(0));
    const QString largest = fixture.conversations.first().id;
    DemoChatService demo(fixture.conversations, fixture.messages);
    // This untimed load does the indexing, which would otherwise fall into the first timed
    // iteration.
    QCoro::waitFor(demo.messages(largest, std::nullopt, std::nullopt, CancelToken::none()));
    for (auto _ : state) {
        const Page<ChatMessage> page =
            QCoro::waitFor(demo.messages(largest, std::nullopt, std::nullopt, CancelToken::none()));
        benchmark::DoNotOptimize(page.values.size());
    }
    state.SetComplexityN(state.range(0));
}

// The first page of 100 the QA scenario service cuts, without its delays.
void BM_QAScenarioFirstPage(benchmark::State &state) {
    const QAScaleFixture fixture = fixtureFor(state.range(0));
    const QString largest = fixture.conversations.first().id;
    for (auto _ : state) {
        // The demo service is new each time, so its first-load indexing is timed along with
        // cutting the page.
        QAScenarioChatService service(std::make_shared<DemoChatService>(fixture.conversations, fixture.messages),
                                      QAScenarioChatService::Configuration::immediate());
        const Page<ChatMessage> page =
            QCoro::waitFor(service.messages(largest, std::nullopt, std::nullopt, CancelToken::none()));
        benchmark::DoNotOptimize(page.values.size());
    }
    state.SetComplexityN(state.range(0));
}

} // namespace

// Runs at 1,000, 10,000 and 100,000. The linear fit is only reported: growth faster than linear
// shows as a poor fit and does not fail the run.
BENCHMARK(BM_BuildFixtureAndService)->RangeMultiplier(10)->Range(1'000, 100'000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_FirstLoadOfLargestConversation)->RangeMultiplier(10)->Range(1'000, 100'000)
    ->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_LaterLoadOfLargestConversation)->RangeMultiplier(10)->Range(1'000, 100'000)
    ->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_QAScenarioFirstPage)->RangeMultiplier(10)->Range(1'000, 100'000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

int main(int argc, char **argv) {
    // No registration function is passed, as the BENCHMARK macros above register the cases before
    // main starts.
    return runBenchmarks(argc, argv);
}
