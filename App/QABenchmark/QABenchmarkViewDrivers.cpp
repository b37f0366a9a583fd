/*
 * Gives the benchmark the app's live views and a settings window of its own. The driver getters
 * ask the view classes anew on each call, so nothing is held here that could go stale. Opening and
 * closing the window share two guarded pointers, which turn null by themselves when their widget
 * is destroyed; closing hands activation back to the window that had it before.
 */
#include "App/QABenchmark/QABenchmarkViewDrivers.h"

#include "App/Palette/CommandPalette.h"
#include "App/Settings/ChatSettings.h"
#include "App/Timeline/NativeTableTimeline.h"

#include <QApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace orvane {

QABenchmarkViewDrivers::QABenchmarkViewDrivers(SettingsViewFactory settingsView)
    : m_settingsView(std::move(settingsView)) {}

// Frees a window that is still open, or closed but waiting for its deferred deletion; once that
// has run, the pointer is null and the delete does nothing.
QABenchmarkViewDrivers::~QABenchmarkViewDrivers() {
    delete m_window;
}

std::function<void(const QString &)> QABenchmarkViewDrivers::paletteDriver() {
    return CommandPalette::benchmarkDriver();
}

std::function<void(bool)> QABenchmarkViewDrivers::timelineDriver() {
    return NativeTableTimeline::benchmarkDriver();
}

std::function<void(const SettingsBenchmarkAction &)> QABenchmarkViewDrivers::settingsDriver() {
    return ChatSettings::benchmarkDriver();
}

void QABenchmarkViewDrivers::clearSettingsDriver() {
    ChatSettings::benchmarkDriver() = nullptr;
}

void QABenchmarkViewDrivers::openSettingsWindow(AppModel &model) {
    // Read before the new window is shown, since activating that one changes the answer.
    m_previouslyActive = QApplication::activeWindow();
    delete m_window;
    m_window = new QWidget(nullptr, Qt::Window);
    m_window->setWindowTitle(QStringLiteral("Settings · QA benchmark"));
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_settingsView)
        if (QWidget *view = m_settingsView(model, m_window))
            layout->addWidget(view);
    m_window->resize(kSettingsWindowSize);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), kSettingsWindowSize);
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void QABenchmarkViewDrivers::closeSettingsWindow() {
    if (m_window) {
        // Without a delete-on-close attribute, closing only hides the window; its deletion waits
        // for the event loop.
        m_window->close();
        m_window->deleteLater();
    }
    if (m_previouslyActive) {
        m_previouslyActive->raise();
        m_previouslyActive->activateWindow();
    }
}

} // namespace orvane
