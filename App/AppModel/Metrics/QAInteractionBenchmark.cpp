/*
 * Decides whether and in which mode the benchmark runs, and holds the run back until a marker file
 * appears. The switches, the environment and the bundle identifier all come from a
 * LaunchEnvironment and a Context, so a caller can pass its own instead of the process's. The
 * token made here follows a QObject's lifetime and ends the marker wait early.
 */
#include "App/AppModel/Metrics/QAInteractionBenchmark.h"

#include "Platform/BundleIdentity.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

QAInteractionBenchmark::Context QAInteractionBenchmark::Context::current(const QObject &model) {
    return Context{LaunchEnvironment::current(), bundle::identifier(), &Clock::system(), tokenEndingWith(model)};
}

CancelToken QAInteractionBenchmark::tokenEndingWith(const QObject &owner) {
    // The lambda's copy and the returned one must share a single state. QObject emits destroyed
    // from its own destructor, when the derived parts of `owner` are already gone, so code resumed
    // after that may only look at the token.
    const CancelToken ending;
    QObject::connect(&owner, &QObject::destroyed, [ending] { ending.cancel(); });
    return ending;
}

bool QAInteractionBenchmark::isEnabled() {
    return isEnabled(LaunchEnvironment::current(), bundle::identifier());
}

bool QAInteractionBenchmark::isEnabled(const LaunchEnvironment &launch, const QString &bundleIdentifier) {
    return launch.hasSwitch(QStringLiteral("--qa-benchmark"))
        && bundleIdentifier.startsWith(QStringLiteral("com.tamsel.orvane.qa."));
}

QAInteractionBenchmark::Mode QAInteractionBenchmark::mode(const LaunchEnvironment &launch) {
    // Conversation-only wins when both switches are given.
    if (launch.hasSwitch(QStringLiteral("--qa-benchmark-conversation-only")))
        return Mode::conversationOnly;
    if (launch.hasSwitch(QStringLiteral("--qa-benchmark-scroll-only")))
        return Mode::scrollOnly;
    return Mode::full;
}

QStringList QAInteractionBenchmark::names(Mode mode) {
    switch (mode) {
    case Mode::conversationOnly:
        return {QStringLiteral("conversation_cached")};
    case Mode::scrollOnly:
        return {QStringLiteral("timeline_scroll")};
    case Mode::full:
        break;
    }
    // These strings must equal the keys the phases record under, since run() creates one entry for
    // each before measuring.
    return {QStringLiteral("palette_open"),        QStringLiteral("palette_filter"),   QStringLiteral("conversation_cached"),
            QStringLiteral("cached_search"),       QStringLiteral("timeline_scroll"),  QStringLiteral("settings_toggle"),
            QStringLiteral("settings_theme"),      QStringLiteral("settings_appearance"), QStringLiteral("settings_spaces")};
}

QCoro::Task<bool> QAInteractionBenchmark::waitForStartMarker(Context context) {
    const std::optional<QString> path = context.launch.environmentValue(QStringLiteral("ORVANE_BENCHMARK_START_PATH"));
    // A missing or relative path fails at once, without a single poll.
    if (!path || !path->startsWith(u'/'))
        co_return false;
    const QByteArray marker = QFile::encodeName(*path);
    const double deadline = context.clock->monotonicNow() + kStartMarkerDeadline;
    // A folder or a link at the path does not end the wait; polling goes on until a regular file
    // stands there. With 30 s and 0.025 s between looks that is at most about 1200 looks.
    while (context.clock->monotonicNow() < deadline) {
        struct stat item{};
        // lstat: a link is reported as a link, never as the file it points to.
        if (::lstat(marker.constData(), &item) == 0 && S_ISREG(item.st_mode)) {
            ::unlink(marker.constData());
            co_return true;
        }
        if (!co_await pause(kStartMarkerPoll, *context.clock, context.token))
            co_return false;
    }
    co_return false;
}

} // namespace orvane
