/*
 * Answers settings reads over D-Bus from values held in memory. ReadOne and Read share lookUp(),
 * which counts the read and then either yields a value or sends the error reply itself; they
 * differ in how they wrap the result. The object stays registered on its own connection for its
 * whole life.
 */
#include "FakeSettingsPortal.h"

#include <QAtomicInt>
#include <QDBusError>

#include <gtest/gtest.h>

namespace orvane {

namespace {

// Qt hands back the existing connection when a name is reused, so each portal needs a fresh name
// to get its own unique bus name.
QString nextConnectionName() {
    static QAtomicInt counter;
    return QStringLiteral("fake-settings-portal-%1").arg(counter.fetchAndAddRelaxed(1));
}

} // namespace

FakeSettingsPortal::FakeSettingsPortal(Version version)
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, nextConnectionName())), m_version(version) {
    EXPECT_TRUE(m_bus.isConnected()) << "the tests run in a private D-Bus session";
    EXPECT_TRUE(m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
}

FakeSettingsPortal::~FakeSettingsPortal() {
    m_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    QDBusConnection::disconnectFromBus(m_bus.name());
}

void FakeSettingsPortal::announce(const QString &settingsNamespace, const QString &key, const QVariant &value) {
    Q_EMIT SettingChanged(settingsNamespace, key, QDBusVariant(value));
}

std::optional<QVariant> FakeSettingsPortal::lookUp(const QString &settingsNamespace, const QString &key) {
    ++m_reads;
    if (settingsNamespace == QStringLiteral("org.freedesktop.appearance") && key == QStringLiteral("color-scheme")
        && m_colorScheme)
        return m_colorScheme;
    // A color scheme that is not set also falls through to here.
    if (const auto setting = m_settings.constFind({settingsNamespace, key}); setting != m_settings.cend())
        return *setting;
    sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
    return std::nullopt;
}

QDBusVariant FakeSettingsPortal::ReadOne(const QString &settingsNamespace, const QString &key) {
    if (m_version == Version::withoutReadOne) {
        sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method ReadOne"));
        return {};
    }
    // After lookUp() has sent an error reply, Qt D-Bus drops the returned value, so the zero only
    // fills the return type.
    return QDBusVariant(lookUp(settingsNamespace, key).value_or(QVariant(0u)));
}

QDBusVariant FakeSettingsPortal::Read(const QString &settingsNamespace, const QString &key) {
    // The older method wraps the value in one more variant.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(lookUp(settingsNamespace, key).value_or(QVariant(0u)))));
}

} // namespace orvane
