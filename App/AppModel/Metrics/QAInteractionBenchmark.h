#pragma once

#include "Platform/CancelToken.h"
#include "Platform/Clock.h"
#include "Platform/LaunchEnvironment.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <map>
#include <optional>

namespace orvane {

class AppModel;
class QABenchmarkViews;

// The QA interaction benchmark: in the QA build started with "--qa-benchmark" it waits for the
// harness's start marker, drives the palette, conversation switches, scrolling, the cached search
// and four settings changes through the real views, and writes a summary of the durations. Only a
// build whose identifier begins with "com.tamsel.orvane.qa." (the dot included) can be driven.
class QAInteractionBenchmark final {
public:
    QAInteractionBenchmark() = delete;

    static constexpr int kRepetitions = 20;
    // Seconds.
    static constexpr double kDurationTimeout = 2.0;
    static constexpr double kStartMarkerDeadline = 30.0;
    static constexpr double kStartMarkerPoll = 0.025;
    static constexpr double kSettlePause = 0.3;
    static constexpr double kSettingsDriverPoll = 0.002;

    struct Summary {
        struct Metric {
            QString name;
            qint64 samples = 0;
            double medianMS = 0.0;
            double p95MS = 0.0;
            double maximumMS = 0.0;
            double thresholdMS = 100.0;
            double targetMS = 50.0;
            bool targetMet = false;
            bool passed = false;

            friend bool operator==(const Metric &, const Metric &) = default;
        };

        // What every sample spans; a harness reads it verbatim.
        static constexpr const char *kBoundary =
            "app_state_to_first_appkit_draw_excludes_keyboard_ax_treewalk_compositor_display";

        QString boundary = QString::fromLatin1(kBoundary);
        qint64 repetitions = kRepetitions;
        bool passed = false;
        QList<Metric> metrics;

        // The run that ended before measuring at the step `name` names.
        [[nodiscard]] static Summary failure(const QString &name);
        // Compact JSON with the keys in the document's order.
        [[nodiscard]] QByteArray encoded() const;
        [[nodiscard]] static std::optional<Summary> decoded(const QByteArray &json);

        friend bool operator==(const Summary &, const Summary &) = default;
    };

    // Durations in milliseconds by action name, in the order collected.
    using Samples = std::map<QString, QList<double>>;

    enum class Mode { conversationOnly, scrollOnly, full };

    // Where the run takes its switches, variables, identity and time from, and what ends it.
    struct Context {
        LaunchEnvironment launch;
        QString bundleIdentifier;
        Clock *clock = nullptr;
        // Cancelled when the model the run drives goes away: the run then stops at its next wait
        // and touches neither the model nor the views again.
        CancelToken token = CancelToken::none();

        // This process's, ending with `model`.
        [[nodiscard]] static Context current(const QObject &model);
    };

    // A token that is cancelled when `owner` is destroyed.
    [[nodiscard]] static CancelToken tokenEndingWith(const QObject &owner);

    // Worked out anew from the process's arguments and this build's identifier at every call.
    [[nodiscard]] static bool isEnabled();
    [[nodiscard]] static bool isEnabled(const LaunchEnvironment &launch, const QString &bundleIdentifier);

    [[nodiscard]] static Mode mode(const LaunchEnvironment &launch);
    // The names a run of `mode` measures, each of which the summary reports.
    [[nodiscard]] static QStringList names(Mode mode);

    // True once the regular file at ORVANE_BENCHMARK_START_PATH (absolute, not a link) was seen
    // and removed; false when the path is unusable, the deadline passed or the wait was cancelled.
    static QCoro::Task<bool> waitForStartMarker(Context context);

    // The whole run; nothing when the benchmark is not enabled. Every other path writes and
    // returns a summary, and puts the palette, the search and `online` back as they were.
    static QCoro::Task<std::optional<Summary>> run(AppModel &model, QABenchmarkViews &views, Context context);
    // Switches between the first two conversations; false when a switch was not measured or
    // `ended` was cancelled.
    static QCoro::Task<bool> runConversationPhase(AppModel &model, int repetitions, Samples &samples, Clock &clock,
                                                  CancelToken ended);
    // Measures four kinds of settings change in a settings window of its own; the five settings it
    // may touch and the active window are put back on every path.
    static QCoro::Task<void> openSettingsWindow(AppModel &model, int repetitions, Samples &samples,
                                                QABenchmarkViews &views, Context context);
    static void restore(AppModel &model, bool online);

    // The search terms the cached-search phase alternates between: the distinct words of at least
    // three characters of `texts`, sorted.
    [[nodiscard]] static QStringList searchTerms(const QStringList &texts);

    // The duration of the measurement last started under `name`, waited for up to 2 s; nothing on
    // a timeout or when none was ever started.
    static QCoro::Task<std::optional<double>> latestDuration(QString name, Clock &clock);
    // Sleeps `seconds` on `clock`; false when `token` cancelled the sleep.
    static QCoro::Task<bool> pause(double seconds, Clock &clock, CancelToken token);

    // Medians, 95th percentiles and pass results of `samples`; written to ORVANE_BENCHMARK_PATH.
    static Summary summarize(const Samples &samples, qint64 repetitions, const LaunchEnvironment &launch);
    // Writes the summary when ORVANE_BENCHMARK_PATH is absolute and no link stands there; any
    // failure ends the write silently.
    static void writeSummary(const Summary &summary, const LaunchEnvironment &launch);
};

} // namespace orvane
