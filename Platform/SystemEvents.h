#pragma once

#include <QDBusConnection>
#include <QObject>

namespace orvane {

// What the system tells the application about itself: the machine woke from sleep, and the
// application is about to quit. Wakes come from logind's PrepareForSleep(false) on the system
// bus; without a system bus (a container, a minimal session) no wake is ever reported. Created
// quiet: nothing is watched until start(). Main thread only.
class SystemEvents : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kLogindService = "org.freedesktop.login1";
    static constexpr const char *kLogindPath = "/org/freedesktop/login1";
    static constexpr const char *kLogindManager = "org.freedesktop.login1.Manager";

    // `bus` carries logind's signals: the system bus, unless a test hands in another.
    explicit SystemEvents(QDBusConnection bus = QDBusConnection::systemBus(), QObject *parent = nullptr);

    // Watches from now on; a second start does nothing.
    virtual void start();
    [[nodiscard]] bool isStarted() const { return m_started; }

Q_SIGNALS:
    void didWake();
    void willTerminate();

protected:
    void markStarted() { m_started = true; }

private Q_SLOTS:
    void prepareForSleep(bool sleeping);

private:
    QDBusConnection m_bus;
    bool m_started = false;
};

} // namespace orvane
