/*
 * Keeps one portal setting current over D-Bus. After start, the value arrives on two paths, the
 * reply to a read and the SettingChanged signal; both end in apply, which stores it and emits only
 * on a change. A read tries ReadOne and falls back to Read at most once.
 */
#include "Platform/DesktopPortalSetting.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace orvane {

namespace {

const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

} // namespace

DesktopPortalSetting::DesktopPortalSetting(const QDBusConnection &bus, const QString &service,
                                           QString settingsNamespace, QString key, QObject *parent)
    : QObject(parent), m_bus(bus), m_service(service), m_namespace(std::move(settingsNamespace)),
      m_key(std::move(key)) {}

DesktopPortalSetting::DesktopPortalSetting(QString settingsNamespace, QString key, QObject *parent)
    : DesktopPortalSetting(QDBusConnection::sessionBus(), QString::fromLatin1(kPortalService), std::move(settingsNamespace),
                           std::move(key), parent) {}

void DesktopPortalSetting::start() {
    if (m_started)
        return;
    // Set before the bus is checked, so an object started without a bus keeps its invalid value
    // and a later start does not try again.
    m_started = true;
    if (!m_bus.isConnected())
        return;
    // The bus finds the slot's argument types by name; without this registration it refuses the
    // connection silently in a process that has not used the type yet.
    qRegisterMetaType<QDBusVariant>();
    // Subscribed before the read is sent: a change made while the read is under way is then heard.
    m_bus.connect(m_service, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(QStringLiteral("ReadOne"));
}

void DesktopPortalSetting::read(const QString &method) {
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, kPortalPath, kSettingsInterface, method);
    call << m_namespace << m_key;
    // As a child of this object the watcher goes with it, so no reply is handled after
    // destruction.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, method](QDBusPendingCallWatcher *finished) { readFinished(finished, method); });
}

void DesktopPortalSetting::readFinished(QDBusPendingCallWatcher *watcher, const QString &method) {
    watcher->deleteLater();
    const QDBusPendingReply<QDBusVariant> reply = *watcher;
    if (reply.isError()) {
        // Portals before version 2 only have the older Read.
        if (method == QStringLiteral("ReadOne") && reply.error().type() == QDBusError::UnknownMethod)
            read(QStringLiteral("Read"));
        // Other errors, and a failure of Read itself, end here and leave the stored value as it
        // was.
        return;
    }
    apply(unwrapped(reply.argumentAt(0)));
}

void DesktopPortalSetting::settingChanged(const QString &settingsNamespace, const QString &key,
                                          const QDBusVariant &value) {
    // The signal reports changes of other settings too.
    if (settingsNamespace != m_namespace || key != m_key)
        return;
    apply(unwrapped(value.variant()));
}

void DesktopPortalSetting::apply(const QVariant &value) {
    // QVariant compares numbers across types, so int 1 equals uint 1; the type is checked as well
    // to let such a change through.
    if (value == m_value && value.metaType() == m_value.metaType())
        return;
    m_value = value;
    Q_EMIT valueChanged(m_value);
}

QVariant DesktopPortalSetting::unwrapped(const QVariant &value) {
    QVariant inner = value;
    // Read's answer may be a variant in a variant around uint 1: two rounds reach the number. A
    // plain value passes through untouched.
    while (inner.metaType() == QMetaType::fromType<QDBusVariant>())
        inner = inner.value<QDBusVariant>().variant();
    return inner;
}

} // namespace orvane
