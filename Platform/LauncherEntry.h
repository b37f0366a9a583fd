#pragma once

#include <QDBusConnection>
#include <QString>

namespace orvane {

// The count on the application's launcher icon, where the desktop's dock or panel shows one:
// com.canonical.Unity.LauncherEntry's Update signal for the application's desktop file. Docks
// that do not listen simply show nothing.
class LauncherEntry final {
public:
    static constexpr const char *kInterface = "com.canonical.Unity.LauncherEntry";
    static constexpr const char *kObjectPath = "/com/canonical/unity/launcherentry/velquor";

    // `applicationUri` names the desktop file: "application://velquor.desktop".
    explicit LauncherEntry(QString applicationUri, QDBusConnection bus = QDBusConnection::sessionBus());

    // Shows the count when it is 1 or more, and hides it otherwise. Returns whether the signal
    // was sent.
    bool setCount(qint64 count);

private:
    QString m_applicationUri;
    QDBusConnection m_bus;
};

} // namespace orvane
