#pragma once

#include "App/AppModel/Metrics/QABenchmarkViews.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace orvane {

// Makes the settings window's content for the model, inside `parent`.
using SettingsViewFactory = std::function<QWidget *(AppModel &model, QWidget *parent)>;

// The running app's views for the QA interaction benchmark: the drivers that the command palette
// and the table timeline registered, and the benchmark's own settings window.
class QABenchmarkViewDrivers final : public QABenchmarkViews {
public:
    static constexpr QSize kSettingsWindowSize{540, 720};

    // `settingsView` makes the settings window's content; without one the window stays empty and
    // no settings driver is ever registered.
    explicit QABenchmarkViewDrivers(SettingsViewFactory settingsView);
    ~QABenchmarkViewDrivers() override;

    std::function<void(const QString &)> paletteDriver() override;
    std::function<void(bool toBottom)> timelineDriver() override;
    std::function<void(const SettingsBenchmarkAction &)> settingsDriver() override;
    void clearSettingsDriver() override;
    void openSettingsWindow(AppModel &model) override;
    void closeSettingsWindow() override;

    [[nodiscard]] QWidget *settingsWindow() const { return m_window; }

private:
    SettingsViewFactory m_settingsView;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_previouslyActive;
};

} // namespace orvane
