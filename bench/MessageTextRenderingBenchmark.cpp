// Every row renders its message's text on the main thread, and a message is whatever its sender
// typed: 60,000 characters of each shape built to send the inline parser back over the text must
// render in about the time ordinary text of the same length takes.
#include "App/Timeline/Text/MessageTextRendering.h"

#include "QtBenchmarkMain.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

constexpr qsizetype kLength = 60'000;

QString filled(const QString &prefix, const QString &repeated) {
    QString text = prefix;
    while (text.size() < kLength)
        text += repeated;
    return text;
}

void render(benchmark::State &state, const QString &text) {
    for (auto _ : state)
        benchmark::DoNotOptimize(renderedMessageText(text));
    state.SetItemsProcessed(state.iterations() * text.size());
}

// Each "](" starts a link whose title never closes.
void unclosedTitles(benchmark::State &state) { render(state, filled({}, QStringLiteral("[](a ("))); }
void unclosedQuotedTitles(benchmark::State &state) { render(state, filled({}, QStringLiteral("[](a \""))); }
// Each address keeps its parentheses balanced, so it runs on through every later one.
void balancedAddresses(benchmark::State &state) { render(state, filled(QStringLiteral("[]("), QStringLiteral("[]((x)"))); }
// Many open brackets, then many links, each of which closes off every earlier bracket.
void openBracketsThenLinks(benchmark::State &state) {
    render(state, QString(kLength / 2, u'[') + filled({}, QStringLiteral("[]()")).left(kLength / 2));
}
// Many unmatched emphasis runs, then many links, each of which pairs the emphasis inside it.
void emphasisThenLinks(benchmark::State &state) {
    render(state, filled({}, QStringLiteral("*a ")).left(kLength / 2) + filled({}, QStringLiteral("[]()")).left(kLength / 2));
}
void unmatchedCodeRuns(benchmark::State &state) { render(state, filled({}, QStringLiteral("`a``b```c"))); }
void unclosedAutolinks(benchmark::State &state) { render(state, filled({}, QStringLiteral("<a:b"))); }
// For comparison: ordinary chat text with some styling and a link in every sentence.
void ordinaryText(benchmark::State &state) {
    render(state, filled({}, QStringLiteral("See *the notes* at https://example.com/doc/42 and [the plan](https://example.org). ")));
}

} // namespace

BENCHMARK(unclosedTitles)->Unit(benchmark::kMillisecond);
BENCHMARK(unclosedQuotedTitles)->Unit(benchmark::kMillisecond);
BENCHMARK(balancedAddresses)->Unit(benchmark::kMillisecond);
BENCHMARK(openBracketsThenLinks)->Unit(benchmark::kMillisecond);
BENCHMARK(emphasisThenLinks)->Unit(benchmark::kMillisecond);
BENCHMARK(unmatchedCodeRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(unclosedAutolinks)->Unit(benchmark::kMillisecond);
BENCHMARK(ordinaryText)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    return runBenchmarks<QGuiApplication>(argc, argv);
}
