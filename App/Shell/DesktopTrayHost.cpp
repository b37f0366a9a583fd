/*
 * Finds out whether the desktop has a tray, asking the StatusNotifierWatcher over D-Bus first and
 * the X server second. Nothing is cached here: each question is put afresh, and changed() only
 * tells listeners that it is worth asking again. Both D-Bus notices, the watcher's owner changing
 * and a host registering, are relayed through that one signal.
 */
#include "App/Shell/DesktopTrayHost.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QSystemTrayIcon>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace orvane {

namespace {

// The property call blocks the calling thread, so this bounds how long a watcher that does not
// answer can hold it up.
constexpr int kPropertyTimeoutMs = 500;

// An X11 tray owns the selection "_NET_SYSTEM_TRAY_S" and the screen's number.
bool hasXEmbedTray() {
    // Null when the application does not run on X11, for example on Wayland; there is then no
    // XEmbed tray to find.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    const QByteArray name = QByteArrayLiteral("_NET_SYSTEM_TRAY_S0");
    // xcb replies are allocated with malloc and belong to the caller, hence std::free as the
    // deleter.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()),
                              nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr),
        &std::free);
    return owner && owner->owner != XCB_NONE;
}

} // namespace

DesktopTrayHost::DesktopTrayHost(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus)) {
    auto *watcher = new QDBusServiceWatcher(QString::fromLatin1(kWatcherService), m_bus,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &DesktopTrayHost::changed);
    m_bus.connect(QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
                  QString::fromLatin1(kWatcherService), QStringLiteral("StatusNotifierHostRegistered"), this,
                  SIGNAL(changed()));
}

bool DesktopTrayHost::hasStatusNotifierHost() const {
    // Checked before the call, so that without a watcher the answer is no at once.
    if (!m_bus.isConnected() || !m_bus.interface() ||
        !m_bus.interface()->isServiceRegistered(QString::fromLatin1(kWatcherService)))
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(kWatcherService),
                                                      QString::fromLatin1(kWatcherPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QString::fromLatin1(kWatcherService) << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = m_bus.call(get, QDBus::Block, kPropertyTimeoutMs);
    // Properties.Get wraps its value in a variant, which has to be unpacked before the boolean can
    // be read. An error reply or a timeout counts as no host.
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

// Qt settles at its first check, for the life of the process, whether it talks to a
// StatusNotifierWatcher: asked before the desktop's tray host is up, it would never use it. So it
// is asked only once a tray is known to be there.
bool DesktopTrayHost::isAvailable() const {
    return (hasStatusNotifierHost() || hasXEmbedTray()) && QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace orvane
