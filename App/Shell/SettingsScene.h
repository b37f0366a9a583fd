#pragma once

#include "App/Shell/ShellViews.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace orvane {

class AppModel;

// The settings window: one top-level window of its own, made with the settings view on first
// show and reused after, shown and brought to the front by File → Settings… and the sidebar's
// settings link. Closing it hides it: Ctrl+W, Escape when no control inside takes it (an open
// list keeps it), or the title bar; the keyboard then goes back to the main window's composer.
// Made before the main window's views, which ask whether it exists. Main thread only.
class SettingsScene final : public QObject {
    Q_OBJECT

public:
    // `mainWindow` takes the keyboard back when the settings close.
    SettingsScene(AppModel &model, ShellViews::Factory view, QWidget &mainWindow, QObject *parent = nullptr);
    ~SettingsScene() override;

    void show();
    // Null until first shown.
    [[nodiscard]] QWidget *window() const { return m_window.get(); }

    // Whether the running application has a settings window, and showing it; nothing while
    // there is none.
    [[nodiscard]] static bool exists() { return current(); }
    static void showCurrent();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    [[nodiscard]] static QPointer<SettingsScene> &current();
    void returnToMainWindow();

    AppModel &m_model;
    ShellViews::Factory m_view;
    QWidget &m_mainWindow;
    std::unique_ptr<QWidget> m_window;
};

} // namespace orvane
