/*
 * Turns the portal's raw colour-scheme value into a preference and announces it only when it
 * differs from the last one. DesktopPortalSetting does the D-Bus work; its valueChanged goes
 * through preferenceFor and then apply, which stores and emits. Nothing is read before start.
 */
#include "Platform/DesktopColorScheme.h"

namespace orvane {

namespace {

const QString kAppearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");

} // namespace

DesktopColorScheme::DesktopColorScheme(QObject *parent)
    : DesktopColorScheme(QDBusConnection::sessionBus(), QString::fromLatin1(DesktopPortalSetting::kPortalService),
                         parent) {}

DesktopColorScheme::DesktopColorScheme(const QDBusConnection &bus, const QString &service, QObject *parent)
    : QObject(parent), m_setting(bus, service, kAppearanceNamespace, kColorSchemeKey) {
    connect(&m_setting, &DesktopPortalSetting::valueChanged, this,
            [this](const QVariant &value) { apply(preferenceFor(value)); });
}

void DesktopColorScheme::start() { m_setting.start(); }

void DesktopColorScheme::apply(Preference preference) {
    // Different values can mean the same preference: 0 and 7 both give none, so a first answer of
    // 0 emits nothing.
    if (preference == m_preference)
        return;
    m_preference = preference;
    Q_EMIT preferenceChanged(preference);
}

DesktopColorScheme::Preference DesktopColorScheme::preferenceFor(const QVariant &value) {
    const QVariant inner = DesktopPortalSetting::unwrapped(value);
    // The portal sends an unsigned 32-bit number; a signed one is read the same way.
    if (inner.metaType() != QMetaType::fromType<uint>() && inner.metaType() != QMetaType::fromType<int>())
        return Preference::none;
    // The 64-bit form holds both types unchanged, so a signed -1 reaches the default instead of
    // wrapping.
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
