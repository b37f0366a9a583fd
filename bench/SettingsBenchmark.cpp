// The settings window's four timed changes in the running shell at 100,000 conversations (the QA
// scale): from the start of the change, before the model is written, to the end of the settings
// window's next paint, as the window's own probe measures it. "settled_ms" adds the rest of the
// application's answer (the sidebar's rebuild, the main window's repaint). Goal: p95 within one
// 60 Hz frame, 16 ms.
#include "App/AppModel/AppModel.h"
#include "App/AppModel/Metrics/InteractionMetrics.h"
#include "App/AppModel/Metrics/LocalInteractionStats.h"
#include "App/Settings/ChatSettings.h"
#include "App/Shell/OrvaneApplication.h"
#include "App/Shell/SettingsScene.h"
#include "Platform/UserDefaults.h"

#include "BenchModelEnvironment.h"
#include "QAScaleConversations.h"
#include "QtBenchmarkMain.h"
#include "SingleRunStatistics.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <functional>

using namespace orvane;

namespace {

constexpr qint64 kConversationCount = 100'000;

struct Bench {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath("settings.json")};
    bench::NoUrlOpener urlOpener;
    std::unique_ptr<OrvaneApplication> application;
    ChatSettings *view = nullptr;

    Bench() {
        ShellEnvironment environment;
        environment.model = bench::modelEnvironment(folder.path(), defaults, urlOpener);
        environment.trayAvailable = [] { return false; };
        environment.updateDockBadge = [](qint64) {};
        environment.terminate = [] {};
        application = std::make_unique<OrvaneApplication>(std::move(environment));
        AppModel &model = application->model();
        model.setAccount(ChatAccount{QStringLiteral("users/1"), QStringLiteral("ann@example.com"),
                                     QStringLiteral("Ann"), std::nullopt});
        const QList<Conversation> conversations = bench::qaScaleConversations(kConversationCount);
        model.setConversations(conversations);
        model.setSelectedID(conversations.first().id);
        application->showMainWindow();
        application->settingsScene()->show();
        view = application->settingsScene()->window()->findChild<ChatSettings *>();
        settle();
        LocalInteractionStats::shared().setEnabled(true);
    }

    // The statistics outlive the application object: no save may still be waiting for it.
    ~Bench() { LocalInteractionStats::shared().setEnabled(false); }

    static void settle() {
        for (int pass = 0; pass < 4; ++pass) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }
};

Bench &bench() {
    return bench::sharedFixture<Bench>();
}

// One change per run, worked out from the model's current value as the QA benchmark does.
void measure(benchmark::State &state, const QString &action,
             const std::function<SettingsBenchmarkAction(const AppModel &)> &next) {
    Bench &shared = bench();
    AppModel &model = shared.application->model();
    for (auto _ : state) {
        QElapsedTimer settled;
        settled.start();
        shared.view->perform(next(model));
        const quint64 ticket = InteractionMetrics::openTickets({action}).value(action);
        const std::optional<double> drawn =
            QCoro::waitFor(InteractionMetrics::waitForDuration(action, ticket, 2.0));
        Bench::settle();
        if (!drawn) {
            state.SkipWithError("the settings window did not draw the change");
            return;
        }
        state.SetIterationTime(*drawn / 1000.0);
        state.counters["settled_ms"] = double(settled.nsecsElapsed()) / 1e6;
    }
}

void BM_Toggle(benchmark::State &state) {
    measure(state, QStringLiteral("settings_toggle"),
            [](const AppModel &model) { return SettingsBenchmarkAction::sendOnReturn(!model.sendOnReturn()); });
}

void BM_Theme(benchmark::State &state) {
    measure(state, QStringLiteral("settings_theme"), [](const AppModel &model) {
        return SettingsBenchmarkAction::lightTheme(model.lightThemeID() == QStringLiteral("graphite")
                                                       ? QStringLiteral("dracula")
                                                       : QStringLiteral("graphite"));
    });
}

void BM_Appearance(benchmark::State &state) {
    measure(state, QStringLiteral("settings_appearance"), [](const AppModel &model) {
        return SettingsBenchmarkAction::appearance(model.appearance() == QStringLiteral("light")
                                                       ? QStringLiteral("dark")
                                                       : QStringLiteral("light"));
    });
}

void BM_Spaces(benchmark::State &state) {
    measure(state, QStringLiteral("settings_spaces"), [](const AppModel &model) {
        return SettingsBenchmarkAction::visibleSpaceLimit(model.visibleSpaceLimit() == 5 ? 12 : 5);
    });
}

} // namespace

int main(int argc, char **argv) {
    // The statistics' switch stays in a folder of the run's own.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    return runBenchmarks<QApplication>(argc, argv, [] {
        for (const auto &[name, function] : {std::pair{"settings/toggle100k", &BM_Toggle},
                                             std::pair{"settings/theme100k", &BM_Theme},
                                             std::pair{"settings/appearance100k", &BM_Appearance},
                                             std::pair{"settings/spaces100k", &BM_Spaces}})
            timeSingleRunsManually(benchmark::RegisterBenchmark(name, function), 40);
    });
}
