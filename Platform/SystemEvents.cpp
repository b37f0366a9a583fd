/*
 * Turns two outside signals into this object's own: the application's aboutToQuit becomes
 * willTerminate, and logind's PrepareForSleep becomes didWake. Both connections are made in
 * start().
 */
#include "Platform/SystemEvents.h"

#include "Platform/Logging.h"

#include <QCoreApplication>

namespace orvane {

SystemEvents::SystemEvents(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus)) {}

void SystemEvents::start() {
    if (m_started)
        return;
    m_started = true;
    // The application object must exist by now: a later start() returns early and would not
    // connect it.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &SystemEvents::willTerminate);
    const bool watching =
        m_bus.isConnected()
        && m_bus.connect(QString::fromLatin1(kLogindService), QString::fromLatin1(kLogindPath),
                         QString::fromLatin1(kLogindManager), QStringLiteral("PrepareForSleep"), this,
                         SLOT(prepareForSleep(bool)));
    if (!watching)
        qCInfo(lcGeneral) << "No system bus to hear of wake-ups; none will be reported";
}

void SystemEvents::prepareForSleep(bool sleeping) {
    // logind sends true before suspending and false after resuming.
    if (!sleeping)
        Q_EMIT didWake();
}

} // namespace orvane
