// Attachment thumbnails and member photos as the window uses them: decoding a 24-megapixel JPEG
// and PNG into a thumbnail (on the worker that runs it, and what the main thread spends meanwhile),
// a thumbnail the controller already holds, scrolling the message list through 2,000 rows that
// each show an image card, and 1,000 member avatars painted from the photo cache with the memory
// it holds. Times are in milliseconds unless a name says otherwise; 16 ms is one frame.
#include "App/AppModel/AppModel.h"
#include "App/AppModel/Attachments/AttachmentPreviewController.h"
#include "App/Attachments/AttachmentCard.h"
#include "App/Attachments/AttachmentThumbnail.h"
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

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return runBenchmarks<QApplication>(argc, argv);
}
