// One avatar painted as a row paints it, at 32 and 64 pixels: a person's initials, a space's number
// sign and a space's mosaic of four, into an image the size of a list row; and a person's avatar the
// first time it is drawn, before its placeholder is kept.
#include "App/Theme/Appearance.h"
#include "App/Widgets/Avatar.h"

#include "QtBenchmarkMain.h"
#include "SingleRunStatistics.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

enum Kind { person, space, mosaic };

// The mosaic case leaves the switch and goes on to build members, while the other two return with
// an empty list. Five names are given, so there is one more member than the four the mosaic shows.
Avatar avatarOf(Kind kind, double size) {
    switch (kind) {
    case person:
        return Avatar{QStringLiteral("Nola Brisk"), size, false, std::nullopt, {}};
    case space:
        return Avatar{QStringLiteral("Design review"), size, true, std::nullopt, {}};
    case mosaic:
        break;
    }
    QList<ChatMember> members;
    for (const char *name : {"Ada Byrne", "Bo Chen", "Cai Dunn", "Dee Ekko", "Eli Fenn"}) {
        ChatMember member;
        member.name = QString::fromLatin1(name);
        members.append(member);
    }
    return Avatar{QStringLiteral("Design review"), size, true, std::nullopt, members};
}

void BM_AvatarPaint(benchmark::State &state) {
    // Arguments arrive by position: range(0) is the size and range(1) is cast back to Kind, so the
    // lists in ArgsProduct have to keep this order.
    const double size = double(state.range(0));
    const Avatar avatar = avatarOf(Kind(state.range(1)), size);
    // Painting at y = 4 in a row 8 pixels taller than the avatar leaves 4 pixels above and below:
    // a 32 pixel avatar gets a 40 pixel row.
    QImage row(400, int(size) + 8, QImage::Format_ARGB32_Premultiplied);
    row.fill(Qt::white);
    // Opened once, so the loop doesn't time starting a painter. It is declared after the image so
    // that it is destroyed first, as a painter must end before its device goes.
    QPainter painter(&row);
    for (auto _ : state) {
        avatar.paint(painter, QPointF(8, 4), Appearance::light);
        benchmark::DoNotOptimize(row.constBits());
    }
}
BENCHMARK(BM_AvatarPaint)
    ->ArgNames({"size", "kind"})
    ->ArgsProduct({{32, 64}, {person, space, mosaic}})
    ->Repetitions(20)
    ->ComputeStatistics("p95", percentile95)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

void BM_AvatarFirstPaint(benchmark::State &state) {
    const double size = double(state.range(0));
    const Avatar avatar = avatarOf(person, size);
    QImage row(400, int(size) + 8, QImage::Format_ARGB32_Premultiplied);
    row.fill(Qt::white);
    QPainter painter(&row);
    for (auto _ : state) {
        state.PauseTiming();
        // Empties the application's whole pixmap cache with the clock stopped, so the timed paint
        // can't find a placeholder kept by an earlier iteration.
        QPixmapCache::clear();
        state.ResumeTiming();
        avatar.paint(painter, QPointF(8, 4), Appearance::light);
        benchmark::DoNotOptimize(row.constBits());
    }
}
BENCHMARK(BM_AvatarFirstPaint)
    ->ArgName("size")
    ->Arg(32)
    ->Arg(64)
    ->Repetitions(20)
    ->ComputeStatistics("p95", percentile95)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    // Has to run before the QApplication exists, which reads the variable when constructed. A
    // platform already named in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return runBenchmarks<QApplication>(argc, argv);
}
