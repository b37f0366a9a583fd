// Attachment thumbnails and member photos as the window uses them: decoding a 24-megapixel JPEG
// and PNG into a thumbnail (on the worker that runs it, and what the main thread spends meanwhile),
// a thumbnail the controller already holds, scrolling the message list through 2,000 rows that
// each show an image card, 1,000 member avatars painted from the photo cache with the memory it
// holds, and the main thread's longest stall while a damaged 200 MiB PDF and one of 5,000 pages
// open in the preview. Times are in milliseconds unless a name says otherwise; 16 ms is one frame.
#include "App/AppModel/AppModel.h"
#include "App/AppModel/Attachments/AttachmentPreviewController.h"
#include "App/Attachments/AttachmentCard.h"
#include "App/Attachments/AttachmentThumbnail.h"
#include "App/Attachments/PdfPagesProcess.h"
#include "App/Attachments/PdfPagesView.h"
#include "App/Attachments/PreviewWidget.h"
#include "App/Theme/Appearance.h"
#include "App/Timeline/NativeTableTimelineCoordinator.h"
#include "App/Timeline/NativeTimelineTableView.h"
#include "App/Timeline/TimelineMessagesView.h"
#include "App/Widgets/AppAvatarPhotoCache.h"
#include "App/Widgets/Avatar.h"
#include "App/Widgets/ThumbnailDecoder.h"
#include "Platform/BackgroundWork.h"
#include "Platform/HttpClient.h"
#include "Platform/Paths.h"

#include "BenchModelEnvironment.h"
#include "QtBenchmarkMain.h"
#include "ResidentMemory.h"
#include "SingleRunStatistics.h"
#include "ThreadCPUTime.h"
#include "tests/support/UnusedChatService.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QLinearGradient>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPixmapCache>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <benchmark/benchmark.h>

#include <cstring>

#include <unistd.h>

using namespace orvane;

namespace {

constexpr int kRows = 2'000;
constexpr int kAvatars = 1'000;

void reportMilliseconds(benchmark::State &state, const std::vector<double> &times, const char *prefix = "") {
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    state.counters[std::string(prefix) + "median_ms"] = sorted[sorted.size() / 2];
    state.counters[std::string(prefix) + "p95_ms"] = percentile95(times);
    state.counters[std::string(prefix) + "max_ms"] = sorted.back();
}

QImage photograph(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(20, 90, 160));
    gradient.setColorAt(0.5, QColor(230, 190, 80));
    gradient.setColorAt(1, QColor(40, 140, 70));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 400; ++i)
        painter.fillRect((i * 7919) % width, (i * 104729) % height, 60, 40, QColor::fromHsv((i * 37) % 360, 160, 200));
    return image;
}

// The 24-megapixel pictures, written once.
struct LargePictures {
    QTemporaryDir folder;
    QString jpeg = folder.filePath(QStringLiteral("large.jpg"));
    QString png = folder.filePath(QStringLiteral("large.png"));
    LargePictures() {
        const QImage image = photograph(6'000, 4'000);
        image.save(jpeg, "JPEG", 90);
        image.save(png, "PNG");
    }
};

const QString &largePicture(int format) {
    LargePictures &pictures = bench::sharedFixture<LargePictures>();
    return format == 0 ? pictures.jpeg : pictures.png;
}

// Serves every attachment from one file, copied off the main thread as the demo back end does.
class FileChatService final : public UnusedChatService {
public:
    explicit FileChatService(QString source) : m_source(std::move(source)) {}

    QCoro::Task<> downloadPreview(MessageAttachment, QUrl destination, qint64, CancelToken) override {
        const QFuture<void> copying = inBackground([source = m_source, target = destination.toLocalFile()] {
            if (!QFile::copy(source, target))
                throw ChatError::network();
        });
        co_await copying;
    }

private:
    QString m_source;
};

QCoro::Task<void> awaitThumbnail(AttachmentPreviewController &previews, MessageAttachment attachment, bool &done) {
    co_await previews.thumbnail(std::move(attachment), CancelToken());
    done = true;
}

MessageAttachment imageAttachment(const QString &id) {
    return {id, QStringLiteral("photo.jpg"), QStringLiteral("image/jpeg"), std::nullopt,
            QStringLiteral("media/") + id, std::nullopt};
}

struct Previews {
    QTemporaryDir folder;
    ThumbnailDecoder decoder;
    AttachmentPreviewController controller;
    std::shared_ptr<FileChatService> service;

    explicit Previews(const QString &source)
        : controller(Clock::system(), folder.filePath(QStringLiteral("previews")), 2, &decoder),
          service(std::make_shared<FileChatService>(source)) {
        controller.bind(QStringLiteral("users/1"), service);
    }
};

// What the worker spends decoding; the main thread never runs it.
void BM_ThumbnailDecodeOnWorker(benchmark::State &state) {
    const QString &path = largePicture(int(state.range(0)));
    const ThumbnailDecoder decoder;
    for (auto _ : state) {
        const PreviewImagePointer image = decoder.decodeFile(path, AttachmentPreviewController::kThumbnailPixelSize);
        benchmark::DoNotOptimize(image.get());
    }
}
BENCHMARK(BM_ThumbnailDecodeOnWorker)->ArgName("png")->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

// A whole thumbnail request: download, decode and cache. The main thread's processor time is what
// it spends; the rest runs in the pool while the event loop turns.
void BM_ThumbnailRequest(benchmark::State &state) {
    Previews previews(largePicture(int(state.range(0))));
    std::vector<double> mainThread;
    int request = 0;
    for (auto _ : state) {
        bool done = false;
        const double start = threadCPUSeconds();
        awaitThumbnail(previews.controller, imageAttachment(QStringLiteral("a%1").arg(++request)), done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        mainThread.push_back((threadCPUSeconds() - start) * 1e3);
    }
    reportMilliseconds(state, mainThread, "main_cpu_");
}
BENCHMARK(BM_ThumbnailRequest)->ArgName("png")->Arg(0)->Arg(1)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ThumbnailCacheHit(benchmark::State &state) {
    Previews previews(largePicture(0));
    bool done = false;
    awaitThumbnail(previews.controller, imageAttachment(QStringLiteral("hit")), done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (auto _ : state) {
        bool hit = false;
        awaitThumbnail(previews.controller, imageAttachment(QStringLiteral("hit")), hit);
        if (!hit)
            state.SkipWithError("not answered from the cache");
    }
}
BENCHMARK(BM_ThumbnailCacheHit)->Unit(benchmark::kMicrosecond);

// The message list of a conversation whose 2,000 messages each carry a picture, thumbnails loading
// as their cards come into view.
struct CardTimeline {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    bench::NoUrlOpener urlOpener;
    ThumbnailDecoder decoder;
    QString picture = folder.filePath(QStringLiteral("photo.jpg"));
    AppModel model{[this] {
        AppModelEnvironment environment = bench::modelEnvironment(folder.path(), defaults, urlOpener);
        environment.previewImageDecoder = &decoder;
        return environment;
    }()};
    std::unique_ptr<TimelineMessagesView> view;

    CardTimeline() {
        photograph(1'600, 1'000).save(picture, "JPEG", 85);
        model.attachments->bind(QStringLiteral("users/1"), std::make_shared<FileChatService>(picture));
        QList<ChatMessage> messages;
        for (int i = 0; i < kRows; ++i) {
            ChatMessage message;
            message.id = QStringLiteral("spaces/A/messages/%1").arg(i);
            message.spaceID = QStringLiteral("spaces/A");
            message.senderID = QStringLiteral("users/%1").arg(i % 7);
            message.senderName = QStringLiteral("Person %1").arg(i % 7);
            message.text = QStringLiteral("Picture number %1").arg(i);
            message.createdAt = Timestamp{700'000'000.0 + i * 60};
            message.attachments = {imageAttachment(QStringLiteral("picture-%1").arg(i))};
            messages.append(message);
        }
        MessageRowServices services;
        services.urlOpener = &urlOpener;
        services.accessories.attachmentCard = [this](const ChatMessage &, const MessageAttachment &attachment,
                                                     QWidget *parent) -> QWidget * {
            return new AttachmentCard(attachment, *model.attachments, {}, {}, parent);
        };
        model.setMessages({messages.first()});
        view = std::make_unique<TimelineMessagesView>(model, 0, services);
        view->resize(720, 900);
        view->show();
        model.setConversationSelectionRevision(1);
        view->setSelectionRevision(1);
        model.setTimeline(TimelineSnapshot(messages, {}));
        settle();
    }
    void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

void BM_ImageCardScrollSteps(benchmark::State &state) {
    CardTimeline &shown = bench::sharedFixture<CardTimeline>();
    NativeTableTimeline::Coordinator &coordinator = shown.view->coordinator();
    NativeTimelineTableView &table = shown.view->table();
    std::vector<double> steps;
    std::vector<double> arrivals;
    for (auto _ : state) {
        coordinator.benchmarkScroll(true);
        shown.settle();
        for (int step = 0; step < 40; ++step) {
            QElapsedTimer timer;
            timer.start();
            coordinator.benchmarkScroll(false);
            table.layoutIfNeeded();
            table.viewport()->repaint();
            steps.push_back(double(timer.nsecsElapsed()) / 1e6);
            // Thumbnails arriving for the cards now in view, each turn timed as a frame.
            for (int turn = 0; turn < 8; ++turn) {
                QElapsedTimer arrival;
                arrival.start();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 8);
                table.viewport()->repaint();
                arrivals.push_back(double(arrival.nsecsElapsed()) / 1e6);
            }
        }
    }
    state.counters["rows"] = kRows;
    reportMilliseconds(state, steps);
    reportMilliseconds(state, arrivals, "arrival_");
}
BENCHMARK(BM_ImageCardScrollSteps)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// Answers every request with the same small photo, as a photo host would, without a network.
class PhotoReply final : public QNetworkReply {
public:
    PhotoReply(const QNetworkRequest &request, QByteArray body, QObject *parent)
        : QNetworkReply(parent), m_body(std::move(body)) {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        setRawHeader("Content-Type", "image/png");
        setRawHeader("Content-Length", QByteArray::number(m_body.size()));
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QTimer::singleShot(0, this, [this] {
            Q_EMIT metaDataChanged();
            Q_EMIT readyRead();
            Q_EMIT downloadProgress(m_body.size(), m_body.size());
            setFinished(true);
            Q_EMIT finished();
        });
    }
    void abort() override {}
    [[nodiscard]] qint64 bytesAvailable() const override { return m_body.size() - m_offset; }
    [[nodiscard]] bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override {
        const qint64 count = std::min(maxSize, m_body.size() - m_offset);
        std::memcpy(data, m_body.constData() + m_offset, std::size_t(count));
        m_offset += count;
        return count;
    }

private:
    QByteArray m_body;
    qint64 m_offset = 0;
};

class PhotoNetwork final : public QNetworkAccessManager {
public:
    explicit PhotoNetwork(QByteArray photo) : m_photo(std::move(photo)) {}

protected:
    QNetworkReply *createRequest(Operation, const QNetworkRequest &request, QIODevice *) override {
        return new PhotoReply(request, m_photo, this);
    }

private:
    QByteArray m_photo;
};

QByteArray photoBytes() {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    photograph(400, 400).save(&buffer, "PNG");
    return buffer.data();
}

QUrl photoURL(int person) {
    return QUrl(QStringLiteral("https://lh3.googleusercontent.com/a/person-%1=s256").arg(person));
}

QCoro::Task<void> loadPhoto(AppAvatarPhotoCache &cache, QUrl url, int &left) {
    co_await cache.image(std::move(url));
    --left;
}

// 1,000 people's photos loaded through the cache, then their avatars painted as rows paint them.
void BM_AvatarPhotoPaints(benchmark::State &state) {
    PhotoNetwork network(photoBytes());
    HttpClient http(&network);
    AppAvatarPhotoCache cache(&http, Clock::system(), GoogleEndpoints{});
    AvatarPhotoSource::install(&cache);
    const qint64 before = residentKilobytes();
    int left = kAvatars;
    for (int person = 0; person < kAvatars; ++person) {
        // Past 64 pending loads the cache starts none; rows ask again when they next paint.
        while (cache.pendingCount() >= AppAvatarPhotoCache::kMostPending)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        loadPhoto(cache, photoURL(person), left);
    }
    while (left > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    state.counters["cached_photos"] = double(cache.cachedCount());
    state.counters["held_kib"] = double(residentKilobytes() - before);

    QImage row(400, 40, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&row);
    int person = kAvatars - 1;
    for (auto _ : state) {
        // The newest 256 photos are the ones kept; the rest paint their placeholder.
        const Avatar avatar{QStringLiteral("Person"), 28, false, photoURL(person), {}};
        avatar.paint(painter, QPointF(8, 6), Appearance::light);
        person = person == kAvatars - 256 ? kAvatars - 1 : person - 1;
    }
    AvatarPhotoSource::install(nullptr);
}
BENCHMARK(BM_AvatarPhotoPaints)->Unit(benchmark::kMicrosecond);

// Writes a PDF of `objects`, numbered from 1, and the cross-reference table that finds them. The
// last object may end in a stream of `noiseBytes` of noise, written a chunk at a time; a damaged
// file's table is not where the file says.
void writePdf(const QString &path, const QList<QByteArray> &objects, qint64 noiseBytes, bool damaged) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("%PDF-1.7\n");
    QList<qint64> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(file.pos());
        file.write(QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i));
        if (i + 1 == objects.size() && noiseBytes > 0) {
            QByteArray chunk(1'048'576, Qt::Uninitialized);
            quint64 noise = 0x9E3779B97F4A7C15ull;
            for (qint64 written = 0; written < noiseBytes; written += chunk.size()) {
                for (qsizetype at = 0; at + 8 <= chunk.size(); at += 8) {
                    noise ^= noise << 13;
                    noise ^= noise >> 7;
                    noise ^= noise << 17;
                    std::memcpy(chunk.data() + at, &noise, 8);
                }
                file.write(chunk.constData(), std::min<qint64>(chunk.size(), noiseBytes - written));
            }
            file.write("\nendstream");
        }
        file.write("\nendobj\n");
    }
    const qint64 table = file.pos();
    const QByteArray size = QByteArray::number(objects.size() + 1);
    file.write("xref\n0 " + size + "\n0000000000 65535 f \n");
    for (const qint64 offset : std::as_const(offsets))
        file.write(QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n");
    file.write("trailer\n<< /Size " + size + " /Root 1 0 R >>\nstartxref\n"
               + QByteArray::number(damaged ? table / 2 : table) + "\n%%EOF\n");
}

struct PdfFiles {
    QTemporaryDir folder;
    QString damaged = folder.filePath(QStringLiteral("damaged.pdf"));
    QString pages = folder.filePath(QStringLiteral("pages.pdf"));

    PdfFiles() {
        // One page and 200 MiB of noise in a stream whose length is wrong: the reader has to search
        // the whole file for its objects.
        writePdf(damaged,
                 {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                  "<< /Length 1000 >>\nstream\n"},
                 209'715'200, true);
        // 5,000 US-letter pages that share one line of text.
        constexpr int kPages = 5'000;
        const QByteArray content = "BT /F1 36 Tf 72 680 Td (A page of a long report) Tj ET";
        QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", {}};
        QByteArray kids;
        for (int page = 0; page < kPages; ++page) {
            kids += QByteArray::number(page + 3) + " 0 R ";
            objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents "
                           + QByteArray::number(kPages + 3) + " 0 R /Resources << /Font << /F1 "
                           + QByteArray::number(kPages + 4) + " 0 R >> >> >>");
        }
        objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(kPages) + " >>";
        objects.append("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
                       + "\nendstream");
        objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        writePdf(pages, objects, 0, false);
    }
};

// The longest the main thread goes without turning its event loop, at a tick every millisecond,
// while the preview opens the PDF, lays out its pages and shows the first of them in a window
// that is asked to draw every 16 ms meanwhile. Goal: every stall under one frame (16 ms).
void BM_PdfPreviewOpenLongestStall(benchmark::State &state, bool damaged) {
    PdfFiles &files = bench::sharedFixture<PdfFiles>();
    const QString &path = damaged ? files.damaged : files.pages;
    std::vector<double> stalls;
    std::vector<double> cpuStalls;
    std::vector<double> opens;
    for (auto _ : state) {
        QWidget window;
        window.resize(900, 700);
        window.show();
        QCoreApplication::processEvents();
        QElapsedTimer sinceTick;
        QElapsedTimer opening;
        qint64 longest = 0;
        double cpuAtTick = 0;
        double longestCpu = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double cpu = threadCPUSeconds();
            longest = std::max(longest, sinceTick.nsecsElapsed());
            longestCpu = std::max(longestCpu, cpu - cpuAtTick);
            sinceTick.restart();
            cpuAtTick = cpu;
        });
        QTimer frames;
        frames.setInterval(16);
        QObject::connect(&frames, &QTimer::timeout, &window, [&window] { window.update(); });
        opening.start();
        sinceTick.start();
        cpuAtTick = threadCPUSeconds();
        ticker.start();
        frames.start();

        auto *preview = new PreviewWidget(path, QStringLiteral("report.pdf"), QStringLiteral("application/pdf"),
                                          &window);
        preview->setGeometry(window.rect());
        preview->show();
        const auto shown = [preview] {
            if (!preview->isLoaded())
                return false;
            const auto *pages = qobject_cast<const PdfPagesView *>(preview->content());
            return !pages || pages->isRendered(0);
        };
        while (!shown())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        opens.push_back(double(opening.nsecsElapsed()) / 1e6);
        // A few frames more: the tick after a stall is the one that measures it.
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ticker.stop();
        stalls.push_back(double(longest) / 1e6);
        cpuStalls.push_back(longestCpu * 1e3);
        const auto *pages = qobject_cast<const PdfPagesView *>(preview->content());
        state.counters["pages"] = pages ? double(pages->pageCount()) : 0.0;
    }
    const auto longestOf = [](const std::vector<double> &values) { return *std::max_element(values.begin(), values.end()); };
    state.counters["longest_stall_ms"] = longestOf(stalls);
    // The same gap in the main thread's own processor time, without the waits for a processor.
    state.counters["longest_stall_cpu_ms"] = longestOf(cpuStalls);
    state.counters["open_to_first_page_ms"] = longestOf(opens);
}
BENCHMARK_CAPTURE(BM_PdfPreviewOpenLongestStall, damaged200MiB, true)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PdfPreviewOpenLongestStall, pages5000, false)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The previews read PDFs with the program built beside the app.
    PdfPagesProcess::setCommand({QStringLiteral(ORVANE_PDF_PAGES_PROGRAM), {}});
    return runBenchmarks<QApplication>(argc, argv);
}
