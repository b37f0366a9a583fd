#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QHash>
#include <QPair>
#include <QObject>

#include <optional>

namespace orvane {

// A freedesktop settings portal of the test session bus, on a bus connection of its own, so its
// unique name is the service to ask. Answers "color-scheme" of "org.freedesktop.appearance" with
// the value it is given, through ReadOne or, as portals before version 2 do, only through Read.
class FakeSettingsPortal final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    enum class Version { current, withoutReadOne };

    explicit FakeSettingsPortal(Version version = Version::current);
    ~FakeSettingsPortal() override;

    [[nodiscard]] QString service() const { return m_bus.baseService(); }
    // Nothing makes reads fail as an unknown setting does.
    void setColorScheme(std::optional<QVariant> value) { m_colorScheme = std::move(value); }
    // Any other setting it answers.
    void setSetting(const QString &settingsNamespace, const QString &key, const QVariant &value) {
        m_settings.insert({settingsNamespace, key}, value);
    }
    // Emits SettingChanged.
    void announce(const QString &settingsNamespace, const QString &key, const QVariant &value);
    [[nodiscard]] int reads() const { return m_reads; }

public Q_SLOTS:
    QDBusVariant ReadOne(const QString &settingsNamespace, const QString &key);
    QDBusVariant Read(const QString &settingsNamespace, const QString &key);

Q_SIGNALS:
    void SettingChanged(const QString &settingsNamespace, const QString &key, const QDBusVariant &value);

private:
    std::optional<QVariant> lookUp(const QString &settingsNamespace, const QString &key);

    QDBusConnection m_bus;
    Version m_version;
    std::optional<QVariant> m_colorScheme;
    QHash<QPair<QString, QString>, QVariant> m_settings;
    int m_reads = 0;
};

} // namespace orvane
