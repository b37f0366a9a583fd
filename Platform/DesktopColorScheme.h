#pragma once

#include "Platform/DesktopPortalSetting.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace orvane {

// The colour scheme the desktop asks applications to use, from the freedesktop settings portal
// ("color-scheme" of "org.freedesktop.appearance"): read once at start and followed through the
// portal's change signal. Without a portal, or while it has not answered, there is no preference.
// Main thread only.
class DesktopColorScheme final : public QObject {
    Q_OBJECT

public:
    enum class Preference { none, dark, light };
    Q_ENUM(Preference)

    // The settings portal of the session bus.
    explicit DesktopColorScheme(QObject *parent = nullptr);
    // The portal object that `service` (a well-known or unique name) offers on `bus`.
    DesktopColorScheme(const QDBusConnection &bus, const QString &service, QObject *parent = nullptr);

    // Follows the portal's changes, then asks it for the current value. A second start does nothing.
    void start();
    [[nodiscard]] Preference preference() const { return m_preference; }

    // The portal's value: 1 prefers dark, 2 prefers light, anything else (0 too) no preference.
    // Nested variants, as the portal's older Read method returns, are unwrapped.
    [[nodiscard]] static Preference preferenceFor(const QVariant &value);

Q_SIGNALS:
    void preferenceChanged(orvane::DesktopColorScheme::Preference preference);

private:
    void apply(Preference preference);

    DesktopPortalSetting m_setting;
    Preference m_preference = Preference::none;
};

} // namespace orvane
