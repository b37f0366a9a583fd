#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariant>

class QDBusVariant;
class QDBusPendingCallWatcher;

namespace orvane {

// One setting of the freedesktop settings portal: read once at start and followed through the
// portal's change signal. The value comes with nested variants unwrapped; it is invalid without
// a portal, while the portal has not answered, or when it has no such setting. Main thread only.
class DesktopPortalSetting final : public QObject {
    Q_OBJECT

public:
    // The settings portal's well-known name.
    static constexpr const char *kPortalService = "org.freedesktop.portal.Desktop";

    // The portal object that `service` (a well-known or unique name) offers on `bus`.
    DesktopPortalSetting(const QDBusConnection &bus, const QString &service, QString settingsNamespace, QString key,
                         QObject *parent = nullptr);
    // The settings portal of the session bus.
    DesktopPortalSetting(QString settingsNamespace, QString key, QObject *parent = nullptr);

    // Follows the portal's changes, then asks it for the current value. A second start does nothing.
    void start();
    [[nodiscard]] const QVariant &value() const { return m_value; }

    // The value inside any number of nested D-Bus variants, as the portal's older Read returns.
    [[nodiscard]] static QVariant unwrapped(const QVariant &value);

Q_SIGNALS:
    void valueChanged(const QVariant &value);

private Q_SLOTS:
    void settingChanged(const QString &settingsNamespace, const QString &key, const QDBusVariant &value);

private:
    void read(const QString &method);
    void readFinished(QDBusPendingCallWatcher *watcher, const QString &method);
    void apply(const QVariant &value);

    QDBusConnection m_bus;
    QString m_service;
    const QString m_namespace;
    const QString m_key;
    QVariant m_value;
    bool m_started = false;
};

} // namespace orvane
