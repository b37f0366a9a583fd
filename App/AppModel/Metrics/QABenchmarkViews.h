#pragma once

#include "App/AppModel/Metrics/SettingsBenchmarkAction.h"

#include <QString>

#include <functional>

namespace orvane {

class AppModel;

// The views that the QA interaction benchmark acts on, as their drivers registered them; the
// shell gives the running app's, tests give their own. Main thread only.
class QABenchmarkViews {
public:
    virtual ~QABenchmarkViews() = default;

    // The command palette's: sets its query and redraws it. Empty until a palette registered one.
    [[nodiscard]] virtual std::function<void(const QString &)> paletteDriver() = 0;
    // The table timeline's: starts "timeline_scroll" and scrolls to the bottom (true) or one page
    // above it. Empty while no timeline is attached.
    [[nodiscard]] virtual std::function<void(bool toBottom)> timelineDriver() = 0;
    // The settings view's: applies one change and starts its measurement. Empty while no settings
    // view is on screen.
    [[nodiscard]] virtual std::function<void(const SettingsBenchmarkAction &)> settingsDriver() = 0;
    virtual void clearSettingsDriver() = 0;

    // Remembers the active window, then opens the benchmark's own settings window over `model`,
    // centred, active and in front.
    virtual void openSettingsWindow(AppModel &model) = 0;
    // Closes and deletes that window and gives the remembered window the focus back.
    virtual void closeSettingsWindow() = 0;

protected:
    QABenchmarkViews() = default;
};

} // namespace orvane
