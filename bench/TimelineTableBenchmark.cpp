// The timeline's table layer with rows of known, varied heights: scrolling from the top to the
// bottom one page at a time, where one frame is the scroll, the layout of the cells and the
// painting of the viewport into the window. Reports the frame times (p95 and worst), the most
// cells the table held, and how much the resident memory grew from before the table was built
// (rss_growth_kB) and while scrolling past the first pages (rss_scroll_kB); cells and memory
// should not grow with the rows.
#include "App/Timeline/Table/NativeTableCellView.h"
#include "App/Timeline/Table/NativeTableDataSource.h"
#include "App/Timeline/Table/NativeTableView.h"

#include "QtBenchmarkMain.h"
#include "ResidentMemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace orvane;

namespace {

const QString kIdentifier = QStringLiteral("message");

// Draws about what a message row draws: a name, a time and a few lines of text.
class BenchCell final : public NativeTableCellView {
public:
    int row = 0;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), row % 2 ? QColor(0xf4, 0xf6, 0xfa) : Qt::white);
        painter.setPen(Qt::black);
        painter.drawText(QRect(48, 6, width() - 64, 18), QStringLiteral("Sender %1 · 10:%2").arg(row % 97).arg(row % 60, 2, 10, QChar(u'0')));
        painter.drawText(QRect(48, 26, width() - 64, height() - 32), Qt::TextWordWrap,
                         QStringLiteral("Message %1 with some words that wrap onto further lines when the row is tall enough to hold them.").arg(row));
    }
};

// Heights from 44 to 204 points that follow no simple pattern; nothing is stored per row.
class BenchRows final : public NativeTableDataSource {
public:
    explicit BenchRows(int count) : m_count(count) {}

    int numberOfRows(NativeTableView &) override { return m_count; }
    int heightOfRow(NativeTableView &, int row) override { return 44 + int((quint64(row) * 2654435761u) % 161); }
    NativeTableCellView *viewForRow(NativeTableView &table, int row) override {
        auto *cell = static_cast<BenchCell *>(table.dequeueReusableCell(kIdentifier));
        if (!cell) {
            cell = new BenchCell;
            cell->setIdentifier(kIdentifier);
        }
        cell->row = row;
        cell->update();
        return cell;
    }

private:
    int m_count;
};

void BM_TableScrollPageByPage(benchmark::State &state) {
    const qint64 residentBefore = residentKilobytes();
    BenchRows rows(int(state.range(0)));
    NativeTableView table;
    table.resize(720, 900);
    table.setDataSource(&rows);
    table.show();
    QCoreApplication::processEvents();

    std::vector<double> frameMilliseconds;
    int mostCells = 0;
    qint64 residentAfterFirstPages = 0;
    for (auto _ : state) {
        frameMilliseconds.clear();
        table.scrollToOffset(0);
        QElapsedTimer timer;
        while (true) {
            // What the event loop does between two frames (posted updates, deferred deletes).
            QCoreApplication::processEvents();
            const int top = table.visibleRect().top();
            timer.start();
            table.scrollToOffset(top + table.visibleRect().height());
            table.layoutIfNeeded();
            table.viewport()->repaint();
            frameMilliseconds.push_back(double(timer.nsecsElapsed()) / 1e6);
            mostCells = std::max(mostCells, table.cellCount());
            if (frameMilliseconds.size() == 20)
                residentAfterFirstPages = residentKilobytes();
            if (table.visibleRect().top() == top)
                break;
        }
    }
    std::sort(frameMilliseconds.begin(), frameMilliseconds.end());
    state.counters["frames"] = double(frameMilliseconds.size());
    state.counters["p95_ms"] = frameMilliseconds[std::size_t(double(frameMilliseconds.size() - 1) * 0.95)];
    state.counters["max_ms"] = frameMilliseconds.back();
    state.counters["cells"] = mostCells;
    state.counters["rss_growth_kB"] = double(residentKilobytes() - residentBefore);
    state.counters["rss_scroll_kB"] = double(residentKilobytes() - residentAfterFirstPages);
}
BENCHMARK(BM_TableScrollPageByPage)->Arg(1'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // Measured without a display server, the same on every machine.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return runBenchmarks<QApplication>(argc, argv);
}
