/*
 * Measures settings changes through a settings window opened for the purpose. openSettingsWindow()
 * notes the current values, opens the window, lets measureSettings() drive it, and then puts the
 * values back and closes the window. measureSettings() first waits for the new view to register
 * its driver, then applies changes one by one and appends each duration to the shared samples. It
 * reports no result of its own: stopping early simply leaves fewer samples.
 */
#include "App/AppModel/Metrics/QAInteractionBenchmark.h"

#include "App/AppModel/AppModel.h"
#include "App/AppModel/Metrics/QABenchmarkViews.h"

namespace orvane {

namespace {

// The values before the first change, copied so that they outlast everything the driver does to
// the model.
struct RememberedSettings {
    bool sendOnReturn;
    QString appearance;
    QString lightThemeID;
    QString darkThemeID;
    qint64 visibleSpaceLimit;
};

// The change of `name` that flips the model's current value, as the setting's control would.
SettingsBenchmarkAction changeFor(const QString &name, const AppModel &model) {
    if (name == QLatin1String("settings_toggle"))
        return SettingsBenchmarkAction::sendOnReturn(!model.sendOnReturn());
    // Any theme other than "graphite" counts as the other side: the first change goes to
    // "graphite", the next to "dracula". This relies on the driver having updated the model before
    // the next change is worked out.
    if (name == QLatin1String("settings_theme"))
        return SettingsBenchmarkAction::lightTheme(model.lightThemeID() == QLatin1String("graphite")
                                                       ? QStringLiteral("dracula")
                                                       : QStringLiteral("graphite"));
    if (name == QLatin1String("settings_appearance"))
        return SettingsBenchmarkAction::appearance(model.appearance() == QLatin1String("light") ? QStringLiteral("dark")
                                                                                               : QStringLiteral("light"));
    // Taken for every name not matched above. A limit of 7 goes to 5, then 12, then 5 again.
    return SettingsBenchmarkAction::visibleSpaceLimit(model.visibleSpaceLimit() == 5 ? 12 : 5);
}

// Waits for the settings view to register its driver; empty after the timeout or a cancel.
QCoro::Task<std::function<void(const SettingsBenchmarkAction &)>> registeredDriver(QABenchmarkViews &views,
                                                                                  QAInteractionBenchmark::Context context) {
    const double deadline = context.clock->monotonicNow() + QAInteractionBenchmark::kDurationTimeout;
    for (;;) {
        // Looked for before the deadline is tested, so a driver that is already there is returned
        // without a wait.
        if (auto driver = views.settingsDriver())
            co_return driver;
        if (context.clock->monotonicNow() >= deadline)
            co_return {};
        if (!co_await QAInteractionBenchmark::pause(QAInteractionBenchmark::kSettingsDriverPoll, *context.clock,
                                                    context.token))
            co_return {};
    }
}

QCoro::Task<void> measureSettings(AppModel &model, int repetitions, QAInteractionBenchmark::Samples &samples,
                                  QABenchmarkViews &views, QAInteractionBenchmark::Context context) {
    const auto driver = co_await registeredDriver(views, context);
    if (!driver)
        co_return;
    // Sets a known starting point without recording it: the light theme is changed while the light
    // appearance is chosen, and the first measured appearance change goes to dark.
    driver(SettingsBenchmarkAction::appearance(QStringLiteral("light")));
    if (!co_await QAInteractionBenchmark::latestDuration(QStringLiteral("settings_appearance"), *context.clock))
        co_return;
    // Appearance comes after the theme so that its flips do not disturb the light state set above.
    for (const char *measured : {"settings_toggle", "settings_theme", "settings_appearance", "settings_spaces"}) {
        const QString name = QString::fromLatin1(measured);
        for (int i = 0; i < repetitions; ++i) {
            // Tested before changeFor() reads the model, which may have gone during the previous
            // wait.
            if (context.token.isCancelled())
                co_return;
            driver(changeFor(name, model));
            const std::optional<double> duration = co_await QAInteractionBenchmark::latestDuration(name, *context.clock);
            if (!duration)
                co_return;
            samples[name].append(*duration);
        }
    }
}

} // namespace

QCoro::Task<void> QAInteractionBenchmark::openSettingsWindow(AppModel &model, int repetitions, Samples &samples,
                                                             QABenchmarkViews &views, Context context) {
    const RememberedSettings remembered{model.sendOnReturn(), model.appearance(), model.lightThemeID(),
                                        model.darkThemeID(), model.visibleSpaceLimit()};
    // Has to come before the window opens: a driver left by an earlier settings view would
    // otherwise be picked up at once, while clearing later could drop the new view's own.
    views.clearSettingsDriver();
    views.openSettingsWindow(model);
    co_await measureSettings(model, repetitions, samples, views, context);
    // Cancelled: the model has gone, and the settings view with it.
    if (context.token.isCancelled())
        co_return;
    // Reached after a timeout or a missing driver as well, since measureSettings() just returns in
    // those cases.
    model.setSendOnReturn(remembered.sendOnReturn);
    model.setAppearance(remembered.appearance);
    model.setLightThemeID(remembered.lightThemeID);
    model.setDarkThemeID(remembered.darkThemeID);
    model.setVisibleSpaceLimit(remembered.visibleSpaceLimit);
    views.closeSettingsWindow();
    // Cleared after closing, so that no driver for the deleted window stays registered.
    views.clearSettingsDriver();
}

} // namespace orvane
