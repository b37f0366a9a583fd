// One relay batch applied at QA scale: 100 events (new messages over 50 conversations, ten of them
// in the selected conversation, edits, reactions, deletions and one membership change) against
// 100,000 listed conversations, a real encrypted cache and a back end that answers at once, with
// the selected conversation holding 10,000 cached messages. Each repetition applies one batch and
// reports the main thread's processor time for it and, as "longest_slice_ms", the longest single
// event the main thread handled meanwhile. Goal: both within one 60 Hz frame (16 ms) at the 95th
// percentile.
#include "App/AppModel/AppModel.h"
#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"
#include "Relay/RelayBatch.h"
#include "Store/EncryptedRepository.h"

#include "BenchModelEnvironment.h"
#include "QAScaleConversations.h"
#include "QAScaleMessages.h"
#include "QtBenchmarkMain.h"
#include "SingleRunStatistics.h"
#include "ThreadCPUTime.h"
#include "tests/support/UnusedChatService.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace orvane;

namespace {

constexpr qint64 kConversationCount = 100'000;
constexpr qint64 kSelectedMessages = 10'000;
constexpr int kRunsPerCase = 30;

// Times every event the main thread handles while `recording` is set.
class SliceTimingApplication final : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;

    static inline bool recording = false;
    static inline double longestSlice = 0;

    bool notify(QObject *receiver, QEvent *event) override {
        if (!recording || m_depth > 0)
            return QCoreApplication::notify(receiver, event);
        ++m_depth;
        const auto start = std::chrono::steady_clock::now();
        const bool handled = QCoreApplication::notify(receiver, event);
        longestSlice = std::max(longestSlice, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        --m_depth;
        return handled;
    }

private:
    int m_depth = 0;
};

// Answers every fetch at once with a message of that name, and every history page empty.
class InstantService final : public UnusedChatService {
public:
    QCoro::Task<ChatMessage> message(QString name, CancelToken) override {
        const QStringList pieces = name.split(u'/');
        ChatMessage message;
        message.id = name;
        message.spaceID = pieces.at(0) + u'/' + pieces.at(1);
        message.senderID = QStringLiteral("users/2");
        message.senderName = QStringLiteral("Bo");
        message.text = QStringLiteral("A new message that live sync brought in.");
        message.createdAt = Clock::system().wallNow();
        co_return message;
    }
    QCoro::Task<Page<ChatMessage>> messages(QString, std::optional<QString>, std::optional<QString>,
                                            CancelToken) override {
        co_return Page<ChatMessage>{};
    }
    QCoro::Task<QList<ChatMember>> members(QString, CancelToken) override { co_return QList<ChatMember>{}; }
};

RelayEvent event(const QString &type, const QString &name) {
    RelayEvent made;
    made.type = QStringLiteral("google.workspace.chat.") + type;
    made.resourceNames = {name};
    made.timestamp = QStringLiteral("2024-05-01T10:00:00Z");
    made.receivedAt = Clock::system().wallNow().secondsSince1970() * 1000;
    return made;
}

struct Bench {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath("settings.json")};
    bench::NoUrlOpener urlOpener;
    std::unique_ptr<AppModel> model;
    const QList<Conversation> conversations = bench::qaScaleConversations(kConversationCount);
    const QString selectedID = conversations.first().id;
    QList<ChatMessage> selected;
    qint64 run = 0;

    Bench() {
        model = bench::signedInModel(folder.path(), defaults, urlOpener);
        model->service = std::make_shared<InstantService>();
        model->setConversations(conversations);
        // The benchmark conversation's messages, moved into the selected conversation.
        for (ChatMessage message : bench::qaScaleMessages(kSelectedMessages)) {
            message.id = selectedID + QStringLiteral("/messages/") + message.id.section(u'/', -1);
            message.spaceID = selectedID;
            message.threadID.reset();
            selected.append(message);
        }
        for (qsizetype index = 0; index <= 50; ++index) {
            const QString spaceID = conversations.at(index * 997).id;
            const qint64 generation = QCoro::waitFor(model->repository->accessGeneration(spaceID));
            QCoro::waitFor(model->repository->validateLease(spaceID, generation, Clock::system().wallNow()));
            if (spaceID == selectedID)
                QCoro::waitFor(model->repository->storeMessages(selected, {{spaceID, generation}}));
        }
        model->setSelectedID(selectedID);
        model->setMessages(selected);
        model->lastReconciliation = Clock::system().wallNow();
    }

    // 100 events: 50 new messages over 50 conversations and 10 more in the selected one, 10 edits,
    // 20 reactions, 9 deletions and one membership change.
    RelayBatch nextBatch() {
        ++run;
        QList<RelayEvent> events;
        for (qsizetype index = 0; index < 50; ++index) {
            const QString spaceID = conversations.at((index + 1) * 997).id;
            events.append(event("message.v1.created", QStringLiteral("%1/messages/live-%2-%3").arg(spaceID).arg(run).arg(index)));
        }
        for (qsizetype index = 0; index < 10; ++index)
            events.append(event("message.v1.created", QStringLiteral("%1/messages/live-%2-s%3").arg(selectedID).arg(run).arg(index)));
        for (qsizetype index = 0; index < 10; ++index)
            events.append(event("message.v1.updated", selected.at(selected.size() - 1 - index).id));
        for (qsizetype index = 0; index < 20; ++index)
            events.append(event("reaction.v1.created", selected.at(selected.size() - 20 - index).id + QStringLiteral("/reactions/r")));
        for (qsizetype index = 0; index < 9; ++index)
            events.append(event("message.v1.deleted", selected.at(std::size_t(run * 9 + index) % selected.size()).id));
        events.append(event("membership.v1.created", conversations.at(3 * 997).id + QStringLiteral("/members/u")));
        return RelayBatch{run, false, false, events};
    }
};

void applyBatch(benchmark::State &state) {
    Bench &bench = bench::sharedFixture<Bench>();
    for (auto _ : state) {
        const RelayBatch batch = bench.nextBatch();
        SliceTimingApplication::longestSlice = 0;
        SliceTimingApplication::recording = true;
        const double start = threadCPUSeconds();
        QCoro::waitFor(bench.model->applyRelayBatch(batch, bench.model->repository, bench.model->sessionVersion));
        const double used = threadCPUSeconds() - start;
        SliceTimingApplication::recording = false;
        state.SetIterationTime(used);
        state.counters["longest_slice_ms"] = SliceTimingApplication::longestSlice * 1000;
    }
}

} // namespace

BENCHMARK(applyBatch)->Apply([](benchmark::internal::Benchmark *b) { timeSingleRunsManually(b, kRunsPerCase); });

int main(int argc, char **argv) {
    return runBenchmarks<SliceTimingApplication>(argc, argv);
}
