// The offline queue's drain on a real SQLCipher file against a back end that answers at once:
// 1,000 prepared sends over 10 conversations, reported as the whole drain, the main thread's CPU
// time per send and the longest stretch the main thread went without serving its event loop
// (which must stay under one 16 ms frame), with and without one of the conversations open on a
// long history. Also the start-up step that shows 1,000 stored sends.
#include "App/AppModel/AppModel.h"
#include "Store/EncryptedRepository.h"

#include "BenchModelEnvironment.h"
#include "QtBenchmarkMain.h"
#include "SingleRunStatistics.h"
#include "ThreadCPUTime.h"
#include "tests/support/UnusedChatService.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace orvane;

namespace {

constexpr int kIntents = 1'000;
constexpr int kConversations = 10;

// Posts at once; nothing else is asked of it.
class InstantChatService final : public UnusedChatService {
public:
    QCoro::Task<ChatMessage> send(SendIntent intent, CancelToken) override {
        ChatMessage message;
        message.id = intent.target().spaceID + QStringLiteral("/messages/") + intent.id().toString(QUuid::WithoutBraces);
        message.spaceID = intent.target().spaceID;
        message.senderID = intent.target().accountID;
        message.text = intent.text();
        message.createdAt = intent.createdAt();
        message.isOwn = true;
        co_return message;
    }
};

// A signed-in model over a fresh cache holding 1,000 prepared sends.
struct QueuedSends {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath("settings.json")};
    bench::NoUrlOpener urlOpener;
    AppModel model{bench::modelEnvironment(folder.path(), defaults, urlOpener)};
    const ChatAccount account{QStringLiteral("users/bench"), QStringLiteral("bench@example.com"),
                              QStringLiteral("Bench"), std::nullopt};
    QList<SendIntent> intents;

    QueuedSends() {
        EncryptedRepository::Environment cacheEnvironment;
        cacheEnvironment.keychain = std::make_shared<InMemoryKeychain>();
        model.repository = std::make_shared<EncryptedRepository>(account.id, folder.filePath("cache"),
                                                                 QByteArray(32, 'b'), cacheEnvironment);
        model.service = std::make_shared<InstantChatService>();
        model.setAccount(account);
        // Written within the last hour, as a queue waiting for the network is: older messages
        // would fall outside the cache's window and every send would end in its failure path.
        const Timestamp firstWritten = Clock::system().wallNow().addingSeconds(-3600.0);
        for (int i = 0; i < kIntents; ++i) {
            const SendIntent intent(QUuid::createUuid(),
                                    ComposeTarget{account.id, QStringLiteral("spaces/B%1").arg(i % kConversations),
                                                  std::nullopt},
                                    QStringLiteral("Queued message %1").arg(i), std::nullopt, std::nullopt,
                                    firstWritten.addingSeconds(i), std::nullopt, SendIntent::State::prepared);
            QCoro::waitFor(model.repository->updateSendIntent(intent));
            intents.append(intent);
        }
    }
};

// The open conversation's history, older than every queued send.
QList<ChatMessage> openHistory(qint64 count, const QString &spaceID, Timestamp before) {
    QList<ChatMessage> history;
    history.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        ChatMessage message;
        message.id = spaceID + QStringLiteral("/messages/history-%1").arg(i);
        message.spaceID = spaceID;
        message.senderID = QStringLiteral("users/other");
        message.senderName = QStringLiteral("Other");
        message.text = QStringLiteral("Earlier message %1").arg(i);
        message.createdAt = before.addingSeconds(double(i - count));
        history.append(message);
    }
    return history;
}

// state.range(0): the messages of the open conversation (0: none open).
void drainOf1000Sends(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        QueuedSends fixture;
        fixture.model.setPendingOperations(fixture.intents);
        if (state.range(0) > 0) {
            const QString open = fixture.intents.constFirst().target().spaceID;
            fixture.model.setSelectedID(open);
            fixture.model.setMessages(openHistory(state.range(0), open, fixture.intents.constFirst().createdAt()));
        }
        QElapsedTimer sinceTick;
        qint64 longestStall = 0;
        double longestBusy = 0;
        double cpuAtTick = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestStall = std::max(longestStall, sinceTick.nsecsElapsed());
            const double cpuNow = threadCPUSeconds();
            longestBusy = std::max(longestBusy, cpuNow - cpuAtTick);
            cpuAtTick = cpuNow;
            sinceTick.restart();
        });
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = threadCPUSeconds();
        sinceTick.start();
        cpuAtTick = threadCPUSeconds();
        ticker.start();
        QCoro::waitFor(fixture.model.drainOfflineQueue());
        ticker.stop();
        const double cpu = threadCPUSeconds() - cpuBefore;
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!fixture.model.pendingOperations().isEmpty() || fixture.model.issue()) {
            state.SkipWithError("sends were left or failed");
            return;
        }
        state.counters["mainThreadMsPerSend"] = cpu * 1000.0 / kIntents;
        state.counters["longestStallMs"] = double(longestStall) / 1e6;
        state.counters["longestBusyMs"] = longestBusy * 1000.0;
    }
}

void showing1000StoredSends(benchmark::State &state) {
    QueuedSends fixture;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QList<SendIntent> stored = QCoro::waitFor(fixture.model.repository->sendIntents());
        fixture.model.publishStoredSendIntents(stored);
        fixture.model.setPendingOperations(stored);
        const QList<ChatMessage> page = fixture.model.mergeLocalSends({}, {}, QStringLiteral("spaces/B0"), std::nullopt);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (page.size() != kIntents / kConversations) {
            state.SkipWithError("the stored sends were not shown");
            return;
        }
    }
}

void registerDrains() {
    timeSingleRunsManually(benchmark::RegisterBenchmark("drain1000SendsOver10Conversations", drainOf1000Sends)->Arg(0),
                           3);
    timeSingleRunsManually(
        benchmark::RegisterBenchmark("drain1000SendsWithTheOpenConversationHolding", drainOf1000Sends)->Arg(10'000), 3);
    timeSingleRunsManually(benchmark::RegisterBenchmark("show1000StoredSends", showing1000StoredSends), 10);
}

} // namespace

int main(int argc, char **argv) {
    return runBenchmarks(argc, argv, registerDrains);
}
