// Link detection runs on every received message on the main thread, so text built to make it
// stumble must still take well under a frame: 100,000 characters of each shape that sends it
// down one long run of false starts or closing brackets.
#include "Platform/LinkDetector.h"

#include "QtBenchmarkMain.h"

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

constexpr qsizetype kLength = 100'000;

QString filled(const QString &prefix, const QString &repeated) {
    QString text = prefix;
    while (text.size() < kLength)
        text += repeated;
    return text;
}

void detect(benchmark::State &state, const QString &text) {
    for (auto _ : state)
        benchmark::DoNotOptimize(LinkDetector::matches(text));
    state.SetItemsProcessed(state.iterations() * text.size());
}

void falseSchemeStarts(benchmark::State &state) { detect(state, filled({}, QStringLiteral("!http://a"))); }
void unclosedHostBrackets(benchmark::State &state) { detect(state, filled({}, QStringLiteral("http://["))); }
void trailingClosingBrackets(benchmark::State &state) {
    detect(state, filled(QStringLiteral("http://a"), QStringLiteral(")")));
}
// For comparison: ordinary chat text with a link in every sentence.
void ordinaryText(benchmark::State &state) {
    detect(state, filled({}, QStringLiteral("See https://example.com/doc/42 and www.example.org, then reply. ")));
}

} // namespace

BENCHMARK(falseSchemeStarts)->Unit(benchmark::kMillisecond);
BENCHMARK(unclosedHostBrackets)->Unit(benchmark::kMillisecond);
BENCHMARK(trailingClosingBrackets)->Unit(benchmark::kMillisecond);
BENCHMARK(ordinaryText)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    return runBenchmarks(argc, argv);
}
