// The relay client's per-poll work on the main thread: decoding and checking a full batch of 100
// events, and signing one request proof.
#include "Relay/RelayClient.h"

#include "QtBenchmarkMain.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

// Times two client calls, each on input built once before its timed loop, so that making the input
// is not measured. One loop hands the same serialized batch to a static check; the other signs the
// same text through a client whose store lives in memory. Both inputs start from this cursor: the
// batch's events are numbered just above it, and the proof text contains it.
constexpr qint64 kCursor = 41'000;

QByteArray fullBatch() {
    QJsonArray events;
    for (qint64 i = 1; i <= 100; ++i) {
        // Numbers run without gaps from 41,001 to 41,100, so the last event matches the cursor
        // that closes the batch.
        events.append(RelayEvent{kCursor + i,
                                 QStringLiteral("google.workspace.chat.message.v1.created"),
                                 {QStringLiteral("spaces/AAAAbench/messages/m%1.t%1").arg(i)},
                                 QStringLiteral("subscriptions/chat-bench-0123456789"),
                                 QStringLiteral("event-%1").arg(i),
                                 QStringLiteral("2024-05-01T10:00:00.123456Z"),
                                 1714557600123.0 + double(i),
                                 1715162400123.0}
                          .toJson());
    }
    return QJsonDocument(QJsonObject{{"cursor", kCursor + 100}, {"gap", false}, {"more", true}, {"events", events}})
        .toJson(QJsonDocument::Compact);
}

void decodeAndCheckBatch(benchmark::State &state) {
    const QByteArray body = fullBatch();
    for (auto _ : state)
        benchmark::DoNotOptimize(RelayClient::checkedBatch(body, kCursor));
}
BENCHMARK(decodeAndCheckBatch)->Unit(benchmark::kMicrosecond)->Repetitions(20)->ReportAggregatesOnly(true);

// Keeps the device record in memory, so that setting up the client touches no keychain.
struct MemoryStore final : RelayLocalStore {
    // Empty until the first save, so an early load returns nullopt, which differs from a saved but
    // empty record.
    std::optional<QByteArray> record;
    std::optional<QByteArray> load() override { return record; }
    void save(const QByteArray &bytes) override { record = bytes; }
    void remove() override { record.reset(); }
};

void signProof(benchmark::State &state) {
    // The co_return makes the lambda a coroutine that finishes with default tokens, without any
    // request.
    const auto client = RelayClient::create(
        QUrl(QStringLiteral("https://relay.example.com")), std::nullopt, RelayClient::allSpacesTarget(),
        [](CancelToken) -> QCoro::Task<RelayTokens> { co_return RelayTokens{}; }, std::make_shared<MemoryStore>());
    // Six fields separated by newlines, the second being 64 letters long.
    const QString proof = QStringList{QStringLiteral("orvane-events-v1"), QString(64, u'a'), client->deviceID(),
                                      QString::number(kCursor), QStringLiteral("0b6f1d8e-3c1a-4a57-9a56-1f0e2d3c4b5a"),
                                      QStringLiteral("1714557600")}
                              .join(u'\n');
    for (auto _ : state)
        benchmark::DoNotOptimize(client->signProof(proof));
}
BENCHMARK(signProof)->Unit(benchmark::kMicrosecond)->Repetitions(20)->ReportAggregatesOnly(true);

} // namespace

// The BENCHMARK macros register both cases before main starts, so no registration function is
// passed.
int main(int argc, char **argv) {
    return runBenchmarks(argc, argv);
}
