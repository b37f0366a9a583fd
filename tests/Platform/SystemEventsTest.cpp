/*
 * These tests send PrepareForSleep signals over the session bus and check which of them
 * SystemEvents reports as didWake. A signal counts when it says sleep has ended, comes from the
 * owner of the logind name and carries the expected object path, and only once start() has been
 * called. Signals arrive through the event loop, so each check on the spy first lets pending
 * events run.
 */
#include "Platform/SystemEvents.h"
#include "support/AsyncTestHelpers.h"

#include <QDBusMessage>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Plays logind on the test session's bus: owns its name (unless told not to) and sends its
// sleep signal.
class FakeLogind {
public:
    // With ownName false, registerService() is never called, so the object can send the same
    // signal without being the name's owner.
    explicit FakeLogind(const QString &connection, bool ownName = true)
        : m_name(connection), m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection)) {
        m_owned = ownName && m_bus.registerService(QString::fromLatin1(SystemEvents::kLogindService));
    }
    // Gives up the name only if this object got it, then closes the named connection so that a
    // later object can open a new one under that name.
    ~FakeLogind() {
        if (m_owned)
            m_bus.unregisterService(QString::fromLatin1(SystemEvents::kLogindService));
        QDBusConnection::disconnectFromBus(m_name);
    }
    [[nodiscard]] bool owned() const { return m_owned; }

    // `sleeping` is the signal's single argument: true before the machine sleeps, false after it
    // has woken.
    void prepareForSleep(bool sleeping, const QString &path = QString::fromLatin1(SystemEvents::kLogindPath)) {
        QDBusMessage signal = QDBusMessage::createSignal(path, QString::fromLatin1(SystemEvents::kLogindManager),
                                                         QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        m_bus.send(signal);
    }

private:
    QString m_name;
    QDBusConnection m_bus;
    bool m_owned = false;
};

} // namespace

TEST(SystemEvents, OnlyTheEndOfASleepFromLogindIsAWake) {
    FakeLogind logind(QStringLiteral("fake-logind"));
    FakeLogind impostor(QStringLiteral("impostor"), false);
    ASSERT_TRUE(logind.owned());
    SystemEvents events(QDBusConnection::sessionBus());
    QSignalSpy wakes(&events, &SystemEvents::didWake);

    logind.prepareForSleep(false);
    runPendingEvents(20);
    EXPECT_EQ(wakes.count(), 0) << "nothing is watched before start()";

    events.start();
    // The second call must not subscribe again, or the one real wake below would be counted twice.
    events.start();
    // Three signals that must be ignored, each wrong in one way (argument, path, sender), go out
    // before the valid one.
    logind.prepareForSleep(true);
    logind.prepareForSleep(false, QStringLiteral("/org/freedesktop/login1/other"));
    impostor.prepareForSleep(false);
    logind.prepareForSleep(false);
    ASSERT_TRUE(waitUntil([&] { return wakes.count() >= 1; }));
    // The wait above stops at the first wake; this gives a wrongly accepted extra one time to show
    // up before the exact count.
    runPendingEvents(20);
    EXPECT_EQ(wakes.count(), 1) << "going to sleep, another path and a sender that is not logind are no wakes";
}

TEST(SystemEvents, WithoutABusNoWakeIsReported) {
    SystemEvents events(QDBusConnection(QStringLiteral("no-such-connection")));
    QSignalSpy wakes(&events, &SystemEvents::didWake);
    events.start();
    // start() marks the object as started even though there is no bus to listen on.
    EXPECT_TRUE(events.isStarted());
    runPendingEvents();
    EXPECT_EQ(wakes.count(), 0);
}
