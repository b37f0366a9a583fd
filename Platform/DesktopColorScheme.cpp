#include "Platform/DesktopColorScheme.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace orvane {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");

} // namespace

DesktopColorScheme::DesktopColorScheme(QObject *parent)
    : DesktopColorScheme(QDBusConnection::sessionBus(), kPortalService, parent) {}

DesktopColorScheme::DesktopColorScheme(const QDBusConnection &bus, const QString &service, QObject *parent)
    : QObject(parent), m_bus(bus), m_service(service) {}

void DesktopColorScheme::start() {
    if (m_started)
        return;
    m_started = true;
    if (!m_bus.isConnected())
        return;
    // The bus finds the slot's argument types by name; without this registration it refuses the
    // connection silently in a process that has not used the type yet.
    qRegisterMetaType<QDBusVariant>();
    m_bus.connect(m_service, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(QStringLiteral("ReadOne"));
}

void DesktopColorScheme::read(const QString &method) {
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, kPortalPath, kSettingsInterface, method);
    call << kAppearanceNamespace << kColorSchemeKey;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, method](QDBusPendingCallWatcher *finished) { readFinished(finished, method); });
}

void DesktopColorScheme::readFinished(QDBusPendingCallWatcher *watcher, const QString &method) {
    watcher->deleteLater();
    const QDBusPendingReply<QDBusVariant> reply = *watcher;
    if (reply.isError()) {
        // Portals before version 2 only have the older Read.
        if (method == QStringLiteral("ReadOne") && reply.error().type() == QDBusError::UnknownMethod)
            read(QStringLiteral("Read"));
        return;
    }
    apply(preferenceFor(reply.argumentAt(0)));
}

void DesktopColorScheme::settingChanged(const QString &settingsNamespace, const QString &key,
                                        const QDBusVariant &value) {
    if (settingsNamespace != kAppearanceNamespace || key != kColorSchemeKey)
        return;
    apply(preferenceFor(value.variant()));
}

void DesktopColorScheme::apply(Preference preference) {
    if (preference == m_preference)
        return;
    m_preference = preference;
    Q_EMIT preferenceChanged(preference);
}

DesktopColorScheme::Preference DesktopColorScheme::preferenceFor(const QVariant &value) {
    QVariant inner = value;
    while (inner.metaType() == QMetaType::fromType<QDBusVariant>())
        inner = inner.value<QDBusVariant>().variant();
    // The portal sends an unsigned 32-bit number; a signed one is read the same way.
    if (inner.metaType() != QMetaType::fromType<uint>() && inner.metaType() != QMetaType::fromType<int>())
        return Preference::none;
    switch (inner.toLongLong()) {
    case 1:
        return Preference::dark;
    case 2:
        return Preference::light;
    default:
        return Preference::none;
    }
}

} // namespace orvane
