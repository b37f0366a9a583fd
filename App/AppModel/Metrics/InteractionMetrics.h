#pragma once

#include "Platform/Clock.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace orvane {

// Times named user actions, from when they begin to when their result is on screen or in the
// model, in milliseconds. Measures only while the QA metrics or the local interaction statistics
// are on, and only names of 1 to 48 characters from "a" to "z" and "_". A finished measurement
// goes to the local statistics and, in the QA modes with a metrics path, as one JSON line to the
// metrics file. Process-wide state, main thread only.
class InteractionMetrics final {
public:
    InteractionMetrics() = delete;

    // Opens a measurement of `name`, replacing an open one, and counts the action; its ticket, or
    // nothing when timing is off or the name is not accepted. Tickets start at 1 and only grow.
    static std::optional<quint64> start(const QString &name);
    // Ends the open measurement of `name` if it carries `ticket`.
    static void finish(const QString &name, quint64 ticket);
    // Ends the open measurement of `name`, whatever its ticket.
    static void finish(const QString &name);
    // The latest ticket issued for each of `names` that was ever started, ended or not.
    [[nodiscard]] static QHash<QString, quint64> openTickets(const QStringList &names);
    // The duration of the measurement with `ticket`, once it has ended, taken so that it is given
    // only once; nothing when it was replaced, already taken, or not ended within `timeout`
    // seconds of `clock`.
    static QCoro::Task<std::optional<double>> waitForDuration(QString name, quint64 ticket, double timeout,
                                                              Clock &clock = Clock::system());

    // Whether the QA metrics are on: with "--qa-e2e", or with "--qa-benchmark" in the isolated QA
    // build. Worked out once per process.
    [[nodiscard]] static bool isQAMetricsEnabled();
    // The QA metrics file: ORVANE_METRICS_PATH when the QA metrics are on and it is absolute.
    [[nodiscard]] static const std::optional<QString> &metricsPath();

    [[nodiscard]] static bool isAcceptedName(const QString &name);
    // Appends one record to the metrics file; a link there is never written through and no
    // folder is made. Runs on the metrics writer's thread; failures drop the record.
    static void appendRecord(const QString &path, const QString &name, quint64 operationID, double durationMS);
};

} // namespace orvane
