/*
 * Times named actions with a steady clock. start opens a measurement under its name and issues a
 * ticket; finish turns it into milliseconds, which go to LocalInteractionStats, to a map that
 * waitForDuration takes from by ticket, and, when there is a metrics path, to a queue that appends
 * a JSON line. The maps live in one shared state without a lock, so only appendRecord may run off
 * the main thread, and it works on copied values alone.
 */
#include "App/AppModel/Metrics/InteractionMetrics.h"

#include "App/AppModel/Metrics/LocalInteractionStats.h"
#include "App/AppModel/Metrics/QAInteractionBenchmark.h"
#include "Platform/AsyncSleep.h"
#include "Platform/BundleIdentity.h"
#include "Platform/Json.h"
#include "Platform/LaunchEnvironment.h"
#include "Platform/PosixIo.h"
#include "Platform/SerialQueue.h"

#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>

#include <chrono>
#include <map>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// Durations nobody waits for would otherwise pile up for the life of the process.
constexpr std::size_t kFinishedDurationsKept = 512;
constexpr double kWaitPollSeconds = 0.002;

struct OpenMeasurement {
    quint64 ticket = 0;
    std::chrono::steady_clock::time_point started;
};

// At most one measurement is open per name, while finished durations are keyed by ticket, so
// several runs of one action can be held at once. latestTickets keeps its value after a
// measurement ends.
struct MetricsState {
    QHash<QString, OpenMeasurement> open;
    QHash<QString, quint64> latestTickets;
    // Ordered by ticket, so the oldest are pruned first.
    std::map<quint64, double> finished;
    quint64 ticketCounter = 0;
};

MetricsState &state() {
    static MetricsState shared;
    return shared;
}

// One thread, so records are appended in the order they finished; what is queued at exit is still
// written.
SerialQueue &metricsQueue() {
    static SerialQueue queue("orvane.qa.metrics");
    return queue;
}

void end(const QString &name, const OpenMeasurement &measurement) {
    MetricsState &metrics = state();
    metrics.open.remove(name);
    const auto elapsed = std::chrono::steady_clock::now() - measurement.started;
    // Counted in nanoseconds and then divided, which keeps the fraction: 1,500,000 ns becomes 1.5
    // ms.
    const double milliseconds = double(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1e6;
    LocalInteractionStats::shared().recordDuration(name, milliseconds);
    metrics.finished[measurement.ticket] = milliseconds;
    // Tickets only grow, so the first key is the oldest: adding a 513th duration drops the one
    // with the lowest ticket.
    while (metrics.finished.size() > kFinishedDurationsKept)
        metrics.finished.erase(metrics.finished.begin());
    if (const std::optional<QString> &path = InteractionMetrics::metricsPath()) {
        // Everything is captured by value, since the job runs later on the queue's thread.
        metricsQueue().submit([path = *path, name, ticket = measurement.ticket, milliseconds] {
            InteractionMetrics::appendRecord(path, name, ticket, milliseconds);
        });
    }
}

} // namespace

std::optional<quint64> InteractionMetrics::start(const QString &name) {
    if (!isQAMetricsEnabled() && !LocalInteractionStats::shared().enabled())
        return std::nullopt;
    if (!isAcceptedName(name))
        return std::nullopt;
    // Counted at the start, so an action that never finishes still shows in the count. With only
    // the QA metrics on, the statistics ignore this call themselves.
    LocalInteractionStats::shared().recordCount(name);
    MetricsState &metrics = state();
    const quint64 ticket = ++metrics.ticketCounter;
    // Replaces an open measurement of the same name. If the first start gave ticket 7 and the
    // second 8, finishing with 7 does nothing and no duration is ever stored for it.
    metrics.open.insert(name, OpenMeasurement{ticket, std::chrono::steady_clock::now()});
    metrics.latestTickets.insert(name, ticket);
    return ticket;
}

void InteractionMetrics::finish(const QString &name, quint64 ticket) {
    const auto open = state().open.constFind(name);
    if (open == state().open.constEnd() || open->ticket != ticket)
        return;
    end(name, *open);
}

// Where runs of one action can overlap, use the form with a ticket: this one ends whichever run is
// open, even a newer one.
void InteractionMetrics::finish(const QString &name) {
    const auto open = state().open.constFind(name);
    if (open != state().open.constEnd())
        end(name, *open);
}

// Reads the latest tickets and not the open measurements, so an action that ended before the call
// can still be passed to waitForDuration.
QHash<QString, quint64> InteractionMetrics::openTickets(const QStringList &names) {
    QHash<QString, quint64> tickets;
    for (const QString &name : names) {
        const auto latest = state().latestTickets.constFind(name);
        if (latest != state().latestTickets.constEnd())
            tickets.insert(name, latest.value());
    }
    return tickets;
}

QCoro::Task<std::optional<double>> InteractionMetrics::waitForDuration(QString name, quint64 ticket, double timeout,
                                                                       Clock &clock) {
    const double deadline = clock.monotonicNow() + timeout;
    auto take = [ticket]() -> std::optional<double> {
        const auto found = state().finished.find(ticket);
        if (found == state().finished.end())
            return std::nullopt;
        const double milliseconds = found->second;
        state().finished.erase(found);
        return milliseconds;
    };
    for (;;) {
        // Finished durations are looked up before the open measurements, because ending moves a
        // ticket from one to the other; the reverse order would miss a measurement that has just
        // ended. At the deadline take() is still tried, so a timeout of 0 returns a duration that
        // is already there.
        if (clock.monotonicNow() >= deadline || state().finished.count(ticket) != 0)
            co_return take();
        const auto open = state().open.constFind(name);
        // Neither finished nor open under this ticket: it was replaced, taken or pruned, so no
        // duration can come and waiting on is pointless.
        if (open == state().open.constEnd() || open->ticket != ticket)
            co_return std::nullopt;
        // An interrupted sleep merely brings the next check forward; the deadline still ends the
        // loop.
        try {
            co_await clock.sleep(kWaitPollSeconds, CancelToken::none());
        } catch (const CancellationError &) {
        }
    }
}

bool InteractionMetrics::isQAMetricsEnabled() {
    static const bool enabled = [] {
        const LaunchEnvironment launch = LaunchEnvironment::current();
        if (launch.hasSwitch(QStringLiteral("--qa-e2e")))
            return true;
        return QAInteractionBenchmark::isEnabled(launch, bundle::identifier());
    }();
    return enabled;
}

const std::optional<QString> &InteractionMetrics::metricsPath() {
    static const std::optional<QString> path = []() -> std::optional<QString> {
        if (!isQAMetricsEnabled())
            return std::nullopt;
        const std::optional<QString> value =
            LaunchEnvironment::current().environmentValue(QStringLiteral("ORVANE_METRICS_PATH"));
        // A relative path would depend on the process's working directory.
        if (!value || !value->startsWith(u'/'))
            return std::nullopt;
        return value;
    }();
    return path;
}

bool InteractionMetrics::isAcceptedName(const QString &name) {
    static const QRegularExpression accepted(QStringLiteral("^[a-z_]{1,48}$"));
    return accepted.match(name).hasMatch();
}

void InteractionMetrics::appendRecord(const QString &path, const QString &name, quint64 operationID,
                                      double durationMS) {
    // QJsonValue has no unsigned 64-bit form, hence the cast of the ticket.
    QJsonObject record{{QStringLiteral("name"), name},
                       {QStringLiteral("operation_id"), qint64(operationID)},
                       {QStringLiteral("duration_ms"), durationMS}};
    QByteArray line;
    // Encoded before the file is opened, so a record that cannot be encoded does not create an
    // empty file.
    try {
        line = canonicalJson(record) + '\n';
    } catch (const JsonError &) {
        return;
    }
    // One open: a link put at the path between a check and the open could otherwise be written
    // through. O_NOFOLLOW refuses a link there, and O_CREAT makes no folder.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd < 0)
        return;
    // An existing file with wider permissions is narrowed.
    (void)::fchmod(fd, 0600);
    // A failed write is swallowed here so that the descriptor is still closed below.
    try {
        posix::writeAll(fd, line.constData(), std::size_t(line.size()), "metrics record");
    } catch (const std::system_error &) {
    }
    ::close(fd);
}

} // namespace orvane
