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
// Each title runs on to the one ")" at the very end.
void titlesClosedAtTheEnd(benchmark::State &state) { render(state, filled({}, QStringLiteral("[](a (")).left(kLength - 1) + u')'); }
// Each "](" opens one more "(" for every address before it.
void openingAddresses(benchmark::State &state) { render(state, filled({}, QStringLiteral("[]("))); }
void unmatchedCodeRuns(benchmark::State &state) { render(state, filled({}, QStringLiteral("`a``b```c"))); }
// Every run is longer than the one before, so none finds a closer.
void growingCodeRuns(benchmark::State &state) {
    QString text;
    for (qsizetype length = 1; text.size() < kLength; ++length)
        text += QString(length, u'`') + u'a';
    render(state, text.left(kLength));
}
void unclosedAutolinks(benchmark::State &state) { render(state, filled({}, QStringLiteral("<a:b"))); }
// Emphasis nested as deep as the text allows, one marker and then all four.
void nestedEmphasis(benchmark::State &state) {
    render(state, filled({}, QStringLiteral("*a ")).left(kLength / 2) + filled({}, QStringLiteral(" a*")).left(kLength / 2));
}
void nestedMixedEmphasis(benchmark::State &state) {
    render(state, filled({}, QStringLiteral("*a _b **c ~~d ")).left(kLength / 2)
                      + filled({}, QStringLiteral("d~~ c** b_ a* ")).left(kLength / 2));
}
// Runs that can both open and close, and runs the rule of three keeps apart.
void bothFlankingRuns(benchmark::State &state) { render(state, filled({}, QStringLiteral("a*"))); }
void ruleOfThreeRuns(benchmark::State &state) { render(state, filled({}, QStringLiteral("a**b*"))); }
void unclosedOpenersOfEveryKind(benchmark::State &state) { render(state, filled({}, QStringLiteral("*_~~**__"))); }
void openBrackets(benchmark::State &state) { render(state, QString(kLength, u'[')); }
void escapes(benchmark::State &state) { render(state, filled({}, QStringLiteral("\\*\\[\\a"))); }
void linksInsideEmphasis(benchmark::State &state) { render(state, filled({}, QStringLiteral("*[a](b)"))); }
void emphasisInsideLinks(benchmark::State &state) { render(state, filled({}, QStringLiteral("[*a](https://a.example) "))); }
void codeSpans(benchmark::State &state) { render(state, filled({}, QStringLiteral("`x` "))); }
// For comparison: ordinary chat text with some styling and a link in every sentence, and prose.
void ordinaryText(benchmark::State &state) {
    render(state, filled({}, QStringLiteral("See *the notes* at https://example.com/doc/42 and [the plan](https://example.org). ")));
}
void plainProse(benchmark::State &state) {
    render(state, filled({}, QStringLiteral("The quick brown fox jumps over the lazy dog, again and again. ")));
}

} // namespace

BENCHMARK(unclosedTitles)->Unit(benchmark::kMillisecond);
BENCHMARK(unclosedQuotedTitles)->Unit(benchmark::kMillisecond);
BENCHMARK(balancedAddresses)->Unit(benchmark::kMillisecond);
BENCHMARK(openBracketsThenLinks)->Unit(benchmark::kMillisecond);
BENCHMARK(emphasisThenLinks)->Unit(benchmark::kMillisecond);
BENCHMARK(titlesClosedAtTheEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(openingAddresses)->Unit(benchmark::kMillisecond);
BENCHMARK(unmatchedCodeRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(growingCodeRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(unclosedAutolinks)->Unit(benchmark::kMillisecond);
BENCHMARK(nestedEmphasis)->Unit(benchmark::kMillisecond);
BENCHMARK(nestedMixedEmphasis)->Unit(benchmark::kMillisecond);
BENCHMARK(bothFlankingRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(ruleOfThreeRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(unclosedOpenersOfEveryKind)->Unit(benchmark::kMillisecond);
BENCHMARK(openBrackets)->Unit(benchmark::kMillisecond);
BENCHMARK(escapes)->Unit(benchmark::kMillisecond);
BENCHMARK(linksInsideEmphasis)->Unit(benchmark::kMillisecond);
BENCHMARK(emphasisInsideLinks)->Unit(benchmark::kMillisecond);
BENCHMARK(codeSpans)->Unit(benchmark::kMillisecond);
BENCHMARK(ordinaryText)->Unit(benchmark::kMillisecond);
BENCHMARK(plainProse)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    return runBenchmarks<QGuiApplication>(argc, argv);
}
