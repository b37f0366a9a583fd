// Installing a 100 MB release from a local HTTPS update host: how long the main thread ever waits
// (goal: never a 16 ms frame) and how much the process's memory grows (goal: flat, the archive
// never held whole). The host runs in a child process, so its copy of the archive is not counted.

#include "QtBenchmarkMain.h"
#include "ResidentMemory.h"
#include "SingleRunStatistics.h"
#include "ThreadCPUTime.h"

#include "Platform/Clock.h"
#include "Platform/Crypto.h"
#include "Platform/HttpClient.h"
#include "Platform/UserDefaults.h"
#include "Updater/Signing/ReleaseSigner.h"
#include "Updater/Updater.h"
#include "support/HttpsTestServer.h"
#include "support/TestNetwork.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <qcoro/qcorotask.h>

namespace {

using namespace orvane;

// Shared by both processes: the child hands it to its server, and the benchmark routes it to the
// child's port and builds the feed and archive URLs from it.
constexpr const char *kHost = "updates.velquor.test";
constexpr qint64 kPayloadBytes = 100LL << 20;

// Ends the process on a failed open or a short write, so no later step runs on a half-written tree
// or feed.
void writeFile(const QString &path, const QByteArray &contents) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A file that cannot be opened gives the same empty array as an empty file, so callers cannot tell
// the two apart.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the payload in 1 MiB blocks, so its size is rounded up to whole blocks: 1 << 20 gives
// one, 100LL << 20 gives a hundred. The bytes are random because random data does not compress,
// which keeps the packed archive about as large as the tree.
QString makeTree(const QString &path, const QByteArray &program, qint64 payload) {
    QDir().mkpath(path + QStringLiteral("/bin"));
    writeFile(path + QStringLiteral("/bin/velquor"), program);
    // setPermissions replaces the whole set, so the present permissions are read first and the
    // owner's execute bit is added to them.
    QFile::setPermissions(path + QStringLiteral("/bin/velquor"), QFile::permissions(path + QStringLiteral("/bin/velquor")) |
                                                                      QFileDevice::ExeOwner);
    QFile data(path + QStringLiteral("/payload.bin"));
    data.open(QIODevice::WriteOnly);
    for (qint64 written = 0; written < payload; written += 1 << 20)
        data.write(crypto::randomBytes(1 << 20));
    return path;
}

// The child: serves every file of a folder under "/velquor/" until it is killed; prints its port
// and its authority's certificate.
int serveFolder(int argc, char **argv, const QString &folder) {
    QCoreApplication application(argc, argv);
    HttpsTestServer server({QString::fromLatin1(kHost)});
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        // Each file is read into memory once, before the port is printed. The handler captures the
        // response by value because this local is gone when the loop moves on.
        const HttpsTestServer::Response response{HttpsTestServer::Response::Kind::answer, 200, {},
                                                 readFile(QDir(folder).filePath(name))};
        server.setHandler("GET", QStringLiteral("/velquor/") + name,
                          [response](const HttpsTestServer::RecordedRequest &) { return response; });
    }
    QTextStream out(stdout);
    // The parent relies on this order: one line with the port, then the certificate. The flush is
    // needed because exec() keeps running, and unflushed text would not reach the pipe.
    out << server.port() << '\n' << TestCertificateAuthority::shared().certificate().toPem();
    out.flush();
    return QCoreApplication::exec();
}

// Members are destroyed in reverse order, so the folder, declared first, outlives the process that
// serves from it.
struct UpdateHost {
    QTemporaryDir folder;
    ReleaseSigner signer;
    QProcess server;
    quint16 port = 0;
    QByteArray authority;

    UpdateHost() {
        const QString published = folder.filePath(QStringLiteral("published"));
        QDir().mkpath(published);
        const QString tree = makeTree(folder.filePath(QStringLiteral("new/velquor")), "new program", kPayloadBytes);
        signer.signTree(tree, QStringLiteral("2.0"), QStringLiteral("200"));
        const QString archive = published + QStringLiteral("/velquor-2.0.tar.gz");
        ReleaseSigner::packTree(tree, archive);
        QDir(folder.filePath(QStringLiteral("new"))).removeRecursively();
        // The whole archive is in this process's memory here, but only until the constructor
        // returns, and the benchmark takes its memory baseline after that.
        const QByteArray bytes = readFile(archive);
        const QByteArray feed = ReleaseSigner::feed(
            QStringLiteral("2.0"), 200, QUrl(QStringLiteral("https://") + QString::fromLatin1(kHost) + QStringLiteral("/velquor/velquor-2.0.tar.gz")),
            crypto::sha256Hex(bytes), bytes.size());
        // The signature covers the exact bytes of the feed, so one array is both written and
        // signed.
        writeFile(published + QStringLiteral("/latest.json"), feed);
        writeFile(published + QStringLiteral("/latest.json.sig"), signer.sign(feed));
        // Runs this same executable again; main() sees the flag and turns that process into the
        // server.
        server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve-update"), published});
        server.waitForStarted();
        while (!server.canReadLine())
            server.waitForReadyRead(60000);
        port = quint16(server.readLine().trimmed().toUShort());
        // The certificate comes without a length and the child keeps its output open, so 200 ms
        // without new data counts as its end.
        while (server.waitForReadyRead(200))
            ;
        authority = server.readAll();
    }
    ~UpdateHost() {
        server.kill();
        server.waitForFinished();
    }
};

// Holds both arguments by reference across the wait, so the caller must keep them alive until
// `done` is set. `done` tells that the check ended, not that it succeeded.
QCoro::Task<void> installOnce(Updater &updater, bool &done) {
    co_await updater.check(true);
    done = true;
}

void BM_InstallA100MegabyteRelease(benchmark::State &state) {
    UpdateHost &host = bench::sharedFixture<UpdateHost>();
    TestNetwork network(QSslCertificate(host.authority, QSsl::Pem));
    network.route(QString::fromLatin1(kHost), host.port);
    HttpClient http(&network);
    double worstStall = 0;
    double worstBusy = 0;
    qint64 growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir apps;
        // Each pass gets its own old tree, built while timing is paused, because the install
        // before it has already changed the last one.
        const QString installed = makeTree(apps.filePath(QStringLiteral("velquor")), "old program", 1 << 20);
        host.signer.signTree(installed, QStringLiteral("1.0"), QStringLiteral("100"));
        UserDefaults defaults(apps.filePath(QStringLiteral("defaults.json")));
        Updater::Environment environment;
        // The 100 here matches the one the installed tree was signed with and is below the feed's
        // 200, so there is an update to install.
        environment.channel = UpdateChannel{QUrl(QStringLiteral("https://") + QString::fromLatin1(kHost) + QStringLiteral("/velquor/latest.json")),
                                            host.signer.publicKey(), QStringLiteral("100")};
        environment.installedTree = installed;
        environment.program = installed + QStringLiteral("/bin/velquor");
        environment.http = &http;
        environment.clock = &Clock::system();
        environment.defaults = &defaults;
        Updater updater(environment);
        QString failure;
        updater.onMessage = [&failure](QString message) { failure = message; };
        const qint64 baseline = residentKilobytes();
        qint64 peak = baseline;
        // Between two ticks of a 1 ms timer: the wall time, which on a loaded machine also counts
        // the processor given to others, and the main thread's own processor time.
        QElapsedTimer sinceTick;
        double stall = 0;
        double busy = 0;
        double lastCPU = threadCPUSeconds();
        QTimer tick;
        // Keeps the largest gap, not the sum: gaps of 1, 19 and 2 ms give a stall of 19, and if
        // the thread computed for 5 ms of those 19, busy is at least 5. The timer's own interval
        // is part of the gap, so an idle thread reads about 1 ms, not 0.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            stall = std::max(stall, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
            const double cpu = threadCPUSeconds();
            busy = std::max(busy, (cpu - lastCPU) * 1e3);
            lastCPU = cpu;
            peak = std::max(peak, residentKilobytes());
        });
        state.ResumeTiming();
        bool done = false;
        // Started before the check, so work the check does before its first suspension falls into
        // the first gap.
        sinceTick.start();
        tick.start(1);
        // A QCoro task starts running when called and goes on without its Task object, so `done`
        // is the only sign of its end. The 1 ms timer also keeps waking the loop below to look at
        // it.
        installOnce(updater, done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        tick.stop();
        state.PauseTiming();
        // An empty message alone would also fit a check that installed nothing, so a program to
        // relaunch is required too.
        if (!failure.isEmpty() || !updater.relaunchProgram())
            state.SkipWithError(qPrintable(QStringLiteral("the update did not install: ") + failure));
        worstStall = std::max(worstStall, stall);
        worstBusy = std::max(worstBusy, busy);
        growth = std::max(growth, peak - baseline);
        // The temporary folder deletes itself at the end of the pass, after timing has resumed, so
        // these folders are removed while it is still paused.
        QDirIterator leftovers(apps.path(), {QStringLiteral("velquor-update-*")}, QDir::Dirs);
        while (leftovers.hasNext())
            QDir(leftovers.next()).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["worst_main_thread_stall_ms"] = worstStall;
    state.counters["worst_main_thread_busy_ms"] = worstBusy;
    state.counters["rss_growth_MB"] = double(growth) / 1024.0;
}
BENCHMARK(BM_InstallA100MegabyteRelease)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)
    ->ComputeStatistics("p95", percentile95);

} // namespace

int main(int argc, char **argv) {
    // The flag counts only with a folder after it, and it is looked for before the benchmark
    // library sees the arguments.
    for (int index = 1; index + 1 < argc; ++index) {
        if (QByteArray(argv[index]) == "--serve-update")
            return serveFolder(argc, argv, QString::fromLocal8Bit(argv[index + 1]));
    }
    return runBenchmarks(argc, argv);
}
