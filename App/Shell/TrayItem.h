#pragma once

#include <QObject>

#include <functional>

class QMenu;
class QSystemTrayIcon;

namespace orvane {

class AppModel;

// The application's item in the desktop's tray, there exactly while the "keepInMenuBar" setting
// is on and the desktop has a tray. A left click shows the window; its menu shows the window,
// jumps to a conversation or quits.
class TrayItem final : public QObject {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> showMainWindow;
        std::function<void()> jumpToConversation;
        std::function<void()> quit;
    };

    // `trayAvailable` tells whether the desktop shows tray items.
    TrayItem(AppModel &model, Actions actions, std::function<bool()> trayAvailable, QObject *parent = nullptr);
    ~TrayItem() override;

    [[nodiscard]] bool isShown() const;
    [[nodiscard]] QMenu *menu() const { return m_menu.get(); }
    [[nodiscard]] QSystemTrayIcon *icon() const { return m_icon; }

    // Shows or removes the item as the setting and the desktop's tray now say; the setting's
    // changes come by themselves, the tray's through the shell.
    void follow();

private:

    AppModel &m_model;
    Actions m_actions;
    std::function<bool()> m_trayAvailable;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_icon = nullptr;
};

} // namespace orvane
