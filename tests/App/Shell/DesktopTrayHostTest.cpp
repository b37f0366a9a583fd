#include "ShellTestSupport.h"

#include "App/Shell/DesktopTrayHost.h"
#include "App/Shell/TrayItem.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>

namespace orvane::shelltest {
namespace {

// The desktop's tray host as a panel that starts late would offer it, on the test's private bus.
class LateStatusNotifierWatcher final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)

public:
    // Read over D-Bus through the property above; true tells clients that a panel is there to show
    // items.
    [[nodiscard]] bool isHostRegistered() const { return true; }

    // The object is exported before the name is claimed, so whoever reacts to the name can read
    // the property straight away. stop goes the other way round and gives up the name first.
    bool start() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this, QDBusConnection::ExportAllProperties) &&
               bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    void stop() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }
};

TEST(DesktopTrayHost, NoticesAWatcherWithAHostComingAndGoing) {
    DesktopTrayHost host;
    QSignalSpy changed(&host, &DesktopTrayHost::changed);
    EXPECT_FALSE(host.hasStatusNotifierHost());
    LateStatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.start());
    // News from the bus arrives through the event loop, which wait keeps running until the signal
    // comes or the time is up.
    ASSERT_TRUE(changed.wait());
    EXPECT_TRUE(host.hasStatusNotifierHost());
    watcher.stop();
    ASSERT_TRUE(changed.wait());
    EXPECT_FALSE(host.hasStatusNotifierHost());
}

class LateTray : public ShellTest {};

TEST_F(LateTray, TheTrayItemAppearsWhenTheDesktopsTrayStartsAfterTheApplication) {
    DesktopTrayHost host;
    trayHost = &host;
    makeApplication();
    model().setKeepInMenuBar(true);
    // The setting alone is not enough: without a tray to hold it, the item stays hidden.
    EXPECT_FALSE(application->tray().isShown());

    LateStatusNotifierWatcher watcher;
    // Set before the watcher starts, so the new value already stands when the host reports the
    // change. The way back below keeps the same order.
    trayAvailable = true;
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(waitUntil([&] { return application->tray().isShown(); }));

    trayAvailable = false;
    watcher.stop();
    ASSERT_TRUE(waitUntil([&] { return !application->tray().isShown(); }));
}

} // namespace
} // namespace orvane::shelltest

#include "DesktopTrayHostTest.moc"
