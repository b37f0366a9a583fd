/*
 * Broadcasts the count as a D-Bus signal, which gets no reply, so success says nothing about a
 * dock having shown it.
 */
#include "Platform/LauncherEntry.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace orvane {

LauncherEntry::LauncherEntry(QString applicationUri, QDBusConnection bus)
    : m_applicationUri(std::move(applicationUri)), m_bus(std::move(bus)) {}

bool LauncherEntry::setCount(qint64 count) {
    if (!m_bus.isConnected())
        return false;
    QDBusMessage update = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterface),
                                                     QStringLiteral("Update"));
    QVariantMap properties;
    // A count of -3 is sent as 0 with count-visible false. The explicit qint64 fixes the D-Bus
    // type as a 64-bit integer.
    properties.insert(QStringLiteral("count"), QVariant::fromValue<qint64>(std::max<qint64>(count, 0)));
    properties.insert(QStringLiteral("count-visible"), count >= 1);
    update << m_applicationUri << properties;
    return m_bus.send(update);
}

} // namespace orvane
