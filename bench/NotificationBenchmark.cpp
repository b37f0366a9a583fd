// The alert decision for one relay batch of 100 new messages in 20 spaces, against a Google
// client whose network answers at once, a real SQLCipher cache for the thread lookups and a
// desktop that shows at once: the main thread's CPU time per message and the longest stretch it
// went without serving its event loop (which must stay under one 16 ms frame). Also cutting a
// 10,000-character message to its preview and escaping it for a server that reads markup.
#include "App/AppModel/AppModel.h"
#include "App/AppModel/Notifications/ChatNotifications.h"
#include "Google/GoogleChatService.h"
#include "Platform/FreedesktopNotificationCenter.h"
#include "Platform/RecordingNotificationCenter.h"
#include "Platform/Text.h"
#include "Store/EncryptedRepository.h"

#include "BenchModelEnvironment.h"
#include "QtBenchmarkMain.h"
#include "SingleRunStatistics.h"
#include "ThreadCPUTime.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

using namespace orvane;

namespace {

constexpr int kMessages = 100;
constexpr int kSpaces = 20;

// A complete 200 answer, delivered from the event loop.
class InstantReply final : public QNetworkReply {
public:
    InstantReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, QByteArray body, QObject *parent)
        : QNetworkReply(parent), m_body(std::move(body)) {
        setOperation(operation);
        setRequest(request);
        setUrl(request.url());
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        setRawHeader("Content-Type", "application/json");
        // QIODevice refuses reads on a device that is not open. Unbuffered keeps it from reading
        // ahead into a buffer of its own, so m_offset alone tells how much has been consumed.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        // The caller can connect to the reply only after createRequest has returned it, so signals
        // emitted straight from the constructor would be lost. Queuing them lets the caller
        // connect first, and passing this as the context drops the call if the reply is deleted
        // before the event loop reaches it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                Q_EMIT metaDataChanged();
                Q_EMIT readyRead();
                setFinished(true);
                Q_EMIT finished();
            },
            Qt::QueuedConnection);
    }

    void abort() override {}
    // The unread part of the body plus whatever the base class holds: with 60 bytes of which 20
    // are read, 40 remain.
    qint64 bytesAvailable() const override { return m_body.size() - m_offset + QNetworkReply::bytesAvailable(); }

protected:
    // Copies no more than what is left and moves the offset on, so the next read continues there;
    // once the body is used up, count is 0 and nothing is copied.
    qint64 readData(char *data, qint64 maxSize) override {
        const qint64 count = std::min(maxSize, m_body.size() - m_offset);
        std::memcpy(data, m_body.constData() + m_offset, size_t(count));
        m_offset += count;
        return count;
    }

private:
    QByteArray m_body;
    qint64 m_offset = 0;
};

// Google's answers about a space's notification setting and read state, at once.
class InstantGoogle final : public QNetworkAccessManager {
public:
    explicit InstantGoogle(QString lastReadTime) : m_lastReadTime(std::move(lastReadTime)) {}

protected:
    // The end of the path picks the answer: /spaceNotificationSetting gets the setting, any other
    // path the read time. The operation and the outgoing data play no part. The manager is the
    // reply's parent, so a reply that nobody deletes goes with it.
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *) override {
        const QString path = request.url().path();
        const QByteArray body = path.endsWith(QStringLiteral("/spaceNotificationSetting"))
                                    ? QByteArray(R"({"notificationSetting":"ALL","muteSetting":"UNMUTED"})")
                                    : QStringLiteral(R"({"lastReadTime":"%1"})").arg(m_lastReadTime).toUtf8();
        return new InstantReply(operation, request, body, this);
    }

private:
    QString m_lastReadTime;
};

// A signed-in model over a fresh cache, with a batch in which every fifth message is a reply in a
// thread the user wrote in.
struct AlertBatch {
    // Member order matters, as members are built from top to bottom and destroyed in reverse: the
    // settings file and the cache need the folder, the network needs now, http points to network,
    // and the model is given a plain pointer to notifications and so must go before it.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath("settings.json")};
    bench::NoUrlOpener urlOpener;
    RecordingNotificationCenter desktop;
    const Timestamp now = Timestamp::systemNow();
    // Read up to long before any run's messages.
    InstantGoogle network{rfc3339::format(now.addingSeconds(-60), 6)};
    HttpClient http{&network};
    std::shared_ptr<GoogleChatService> google = std::make_shared<GoogleChatService>(
        []() -> QCoro::Task<QString> { co_return QStringLiteral("token"); }, http,
        GoogleChatService::RefreshCallback());
    std::unique_ptr<ChatNotifications> notifications;
    std::unique_ptr<AppModel> model;
    QList<AppModel::IncomingMessage> batch;

    AlertBatch() {
        defaults.setBool(QStringLiteral("notificationsEnabled"), true);
        defaults.setBool(QStringLiteral("notificationPreviews"), true);
        notifications = std::make_unique<ChatNotifications>(defaults, desktop, Clock::system());
        AppModelEnvironment environment = bench::modelEnvironment(folder.path(), defaults, urlOpener);
        environment.notifications = notifications.get();
        model = std::make_unique<AppModel>(environment);
        const ChatAccount account{QStringLiteral("users/bench"), QStringLiteral("bench@example.com"),
                                  QStringLiteral("Bench"), std::nullopt};
        model->setAccount(account);
        EncryptedRepository::Environment cacheEnvironment;
        cacheEnvironment.keychain = std::make_shared<InMemoryKeychain>();
        model->repository = std::make_shared<EncryptedRepository>(account.id, folder.filePath("cache"),
                                                                  QByteArray(32, 'k'), cacheEnvironment);

        QList<ChatMessage> threads;
        for (int index = 0; index < kMessages; ++index) {
            const QString space = QStringLiteral("spaces/S%1").arg(index % kSpaces);
            Conversation conversation;
            conversation.id = space;
            conversation.title = QStringLiteral("Space %1").arg(index % kSpaces);
            ChatMessage message;
            message.id = space + QStringLiteral("/messages/m%1").arg(index);
            message.spaceID = space;
            message.senderID = QStringLiteral("users/other");
            message.senderName = QStringLiteral("Other");
            message.text = QStringLiteral("A message about <the plan> & what comes next, number %1").arg(index);
            message.createdAt = now.addingSeconds(-1 - index * 0.01);
            // Picks 0, 5, up to 95, which makes 20 replies. As the number of spaces is a multiple
            // of 5, they land in just four of them, S0, S5, S10 and S15, with five in each.
            if (index % 5 == 0) {
                message.isThreadReply = true;
                message.threadID = space + QStringLiteral("/threads/t%1").arg(index);
                // The root starts as a copy so that it shares the reply's space and thread ID,
                // then becomes the user's own message from ten minutes earlier. Only roots are
                // stored in the cache, so the user's part in a thread has to be looked up there
                // and can't be seen in the batch.
                ChatMessage root = message;
                root.id = space + QStringLiteral("/messages/root%1").arg(index);
                root.isThreadReply = false;
                root.isOwn = true;
                root.senderID = account.id;
                root.createdAt = now.addingSeconds(-600);
                threads.append(root);
            }
            batch.append({message, conversation});
        }
        QHash<QString, qint64> generations;
        for (int space = 0; space < kSpaces; ++space) {
            const QString id = QStringLiteral("spaces/S%1").arg(space);
            // The same generation number serves the lease and, through the map, the storing of the
            // messages, so it is read first.
            const qint64 generation = QCoro::waitFor(model->repository->accessGeneration(id));
            // Cached as conversations the user may still read, as a running session leaves them.
            QCoro::waitFor(model->repository->validateLease(id, generation, now));
            generations.insert(id, generation);
        }
        QCoro::waitFor(model->repository->storeMessages(threads, generations));
    }
};

void alertDecisionFor100MessagesIn20Spaces(benchmark::State &state) {
    AlertBatch &fixture = bench::sharedFixture<AlertBatch>();
    for (auto _ : state) {
        // The batch keeps its message ids from run to run, so what the previous run left in the
        // notifications and in the model's settings cache is cleared before the clock starts.
        fixture.notifications->reset();
        fixture.model->notificationSettingsCache.clear();
        // Fresh arrivals, however long the earlier runs took.
        const Timestamp now = Timestamp::systemNow();
        // Gives ages from 1.00 s for message 0 to 1.99 s for message 99, well after the fixture's
        // read time.
        for (int index = 0; index < kMessages; ++index)
            fixture.batch[index].message.createdAt = now.addingSeconds(-1 - index * 0.01);
        const int postedBefore = int(fixture.desktop.added.size());
        QElapsedTimer sinceTick;
        qint64 longestStall = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        // The timer fires from the main thread's event loop, so a blocked loop delays the next
        // tick: 7 ms without service shows as a gap of at least 7 ms, while an idle loop gives
        // about 1 ms. The ticker is declared after the variables its slot refers to, so it is
        // destroyed before them.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestStall = std::max(longestStall, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });

        QElapsedTimer timer;
        timer.start();
        // Thread time leaves out waiting and the work of other threads; the elapsed timer beside
        // it includes both.
        const double cpuBefore = threadCPUSeconds();
        sinceTick.start();
        ticker.start();
        // waitFor runs an event loop until the task ends, which lets the queued replies and the
        // ticker in while the decision is under way.
        QCoro::waitFor(fixture.model->notifyIncomingMessages(fixture.batch, fixture.google, fixture.model->repository,
                                                             fixture.model->sessionVersion));
        ticker.stop();
        const double cpu = threadCPUSeconds() - cpuBefore;
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // A run that dropped alerts would look fast, so it is reported as an error. SkipWithError
        // does not leave the function, hence the return.
        if (fixture.desktop.added.size() - postedBefore != kMessages) {
            state.SkipWithError("not every message was posted");
            return;
        }
        // For example, 0.05 s of CPU time for the batch gives 50 / 100 = 0.5 ms per message.
        state.counters["mainThreadMsPerMessage"] = cpu * 1000.0 / kMessages;
        state.counters["longestStallMs"] = double(longestStall) / 1e6;
    }
}

// 10,000 characters of chat text with markup characters, emoji and combining marks.
QString longMessage() {
    // Holds a joined emoji and an e with a separate accent, so the number of characters differs
    // from the number of UTF-16 units.
    const QString piece = QStringLiteral("Tom & Jerry <b>bold</b> 👩‍💻 café e\u0301 ");
    QString text;
    while (text::characterCount(text) < 10'000)
        text += piece;
    return text::prefixCharacters(text, 10'000);
}

// The cut comes before the escaping, so an escaped character can't be split at the limit, and the
// escaping handles just the preview's characters.
void previewOf10000Characters(benchmark::State &state) {
    const QString text = longMessage();
    for (auto _ : state)
        benchmark::DoNotOptimize(FreedesktopNotificationCenter::bodyText(
            text::prefixCharacters(text, ChatNotifications::kPreviewCharacters), true));
}

void escapingAll10000Characters(benchmark::State &state) {
    const QString text = longMessage();
    for (auto _ : state)
        benchmark::DoNotOptimize(FreedesktopNotificationCenter::bodyText(text, true));
}

void registerAll() {
    // The alert benchmark sets its own iteration time, which leaves the resetting and redating of
    // the batch uncounted, so it goes through the manual helper; the two text benchmarks use the
    // library's timing.
    timeSingleRunsManually(benchmark::RegisterBenchmark("alertDecisionFor100MessagesIn20Spaces",
                                                        alertDecisionFor100MessagesIn20Spaces),
                           10);
    benchmark::RegisterBenchmark("previewOf10000Characters", previewOf10000Characters)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("escapingAll10000Characters", escapingAll10000Characters)
        ->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char **argv) {
    return runBenchmarks(argc, argv, registerAll);
}
