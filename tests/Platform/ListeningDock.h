/*
 * Opens a session-bus connection of its own, subscribes to one signal of the launcher-entry
 * interface and appends each message heard to a public list, which fills only while the owning
 * thread's event loop runs.
 */
#pragma once

#include "Platform/LauncherEntry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QUuid>

namespace orvane {

// A dock listening on the bus: records every Update it hears.
class ListeningDock final : public QObject {
    Q_OBJECT

public:
    ListeningDock()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QUuid::createUuid().toString())) {
        // The null service and path leave sender and object unfiltered, so interface and signal
        // name alone select what is heard.
        m_bus.connect(QString(), QString(), QString::fromLatin1(LauncherEntry::kInterface), QStringLiteral("Update"),
                      this, SLOT(heard(QDBusMessage)));
    }
    QList<QDBusMessage> updates;

public Q_SLOTS:
    void heard(const QDBusMessage &message) { updates.append(message); }

private:
    QDBusConnection m_bus;
};

} // namespace orvane
