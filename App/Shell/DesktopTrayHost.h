#pragma once

#include <QDBusConnection>
#include <QObject>

namespace orvane {

// Whether the desktop shows tray items, with word when that may have changed: a
// StatusNotifierWatcher with a host on the session bus (the tray of most desktops), else an X11
// system tray (the older XEmbed kind). A tray host that starts after the application is noticed
// through the watcher's registration and through its host's. Main thread only.
class DesktopTrayHost final : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kWatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char *kWatcherPath = "/StatusNotifierWatcher";

    explicit DesktopTrayHost(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    // A tray is there and Qt can put an item into it.
    [[nodiscard]] bool isAvailable() const;
    [[nodiscard]] bool hasStatusNotifierHost() const;

Q_SIGNALS:
    // The watcher came or went, or a host registered with it.
    void changed();

private:
    QDBusConnection m_bus;
};

} // namespace orvane
