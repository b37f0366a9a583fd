/*
 * Plays the desktop notification service on its own session bus connection. The constructor
 * exports the object and may claim a name; client calls then arrive as slots, which record them.
 * Slots that produce a result switch off the automatic D-Bus reply and pass a message to answer(),
 * which sends it or queues it until releaseReplies(). Signals go out over the same connection when
 * a test calls the methods that emit them.
 */
#include "FakeNotificationServer.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusError>

#include <gtest/gtest.h>

#include <utility>

namespace orvane {

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// One counter for the whole process numbers both service names and connections. If the first
// server uses its own name, the service takes 0 and the connection 1.
int nextNumber() {
    static QAtomicInt counter;
    return counter.fetchAndAddRelaxed(1);
}

} // namespace

QString FakeNotificationServer::unusedServiceName() {
    return QStringLiteral("org.velquor.test.Notifications.p%1.n%2")
        .arg(QCoreApplication::applicationPid())
        .arg(nextNumber());
}

FakeNotificationServer::FakeNotificationServer(Naming naming)
    : FakeNotificationServer(naming == Naming::ownName ? unusedServiceName() : QString()) {}

// A fresh connection name makes Qt open a new connection instead of sharing one, so the server and
// the client under test are different senders.
FakeNotificationServer::FakeNotificationServer(const QString &service)
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                          QStringLiteral("fake-notification-server-%1").arg(nextNumber()))),
      m_service(service) {
    EXPECT_TRUE(m_bus.isConnected()) << "the tests run in a private D-Bus session";
    // The object is exported before the name is claimed, so a client that sees the name appear can
    // already call it.
    EXPECT_TRUE(m_bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    if (!m_service.isEmpty()) {
        // Being valid means only that the bus answered the request. A queued claim passes too,
        // while another connection still owns the name.
        EXPECT_TRUE(m_bus.interface()->registerService(m_service, QDBusConnectionInterface::QueueService,
                                                      QDBusConnectionInterface::DontAllowReplacement)
                        .isValid());
    }
}

FakeNotificationServer::~FakeNotificationServer() {
    m_bus.unregisterObject(kPath);
    // This drops Qt's named entry; the connection closes once m_bus, the remaining reference here,
    // is destroyed.
    QDBusConnection::disconnectFromBus(m_bus.name());
}

void FakeNotificationServer::releaseName() {
    m_bus.interface()->unregisterService(m_service);
}

void FakeNotificationServer::answer(const QDBusMessage &reply) {
    if (holdsReplies)
        m_heldReplies.append(reply);
    else
        m_bus.send(reply);
}

void FakeNotificationServer::releaseReplies() {
    // Clearing the flag first lets later calls be answered at once; the held replies then go out
    // in order of arrival.
    holdsReplies = false;
    for (const QDBusMessage &reply : std::exchange(m_heldReplies, {}))
        m_bus.send(reply);
}

QStringList FakeNotificationServer::GetCapabilities() {
    ++capabilityReads;
    // Without this, Qt would send the slot's return value as a second reply, even while replies
    // are held.
    setDelayedReply(true);
    if (failsCapabilities) {
        answer(message().createErrorReply(QDBusError::Failed, QStringLiteral("Not today.")));
        return {};
    }
    answer(message().createReply(QVariant(capabilities)));
    return {};
}

uint FakeNotificationServer::Notify(const QString &appName, uint replacesID, const QString &appIcon,
                                    const QString &summary, const QString &body, const QStringList &actions,
                                    const QVariantMap &hints, int expireTimeout) {
    setDelayedReply(true);
    // A refused notification is neither recorded nor given an id.
    if (failsNotify) {
        answer(message().createErrorReply(QDBusError::Failed, QStringLiteral("Notifications are off.")));
        return 0;
    }
    // Ids start at 1. replacesID is only recorded, so a replacing call gets a new id too.
    const uint id = ++m_lastID;
    notifications.append({appName, replacesID, appIcon, summary, body, actions, hints, expireTimeout, id});
    answer(message().createReply(QVariant(id)));
    return id;
}

// Only records the id. Qt sends the empty reply itself, so holdsReplies does not delay it, and no
// NotificationClosed follows.
void FakeNotificationServer::CloseNotification(uint id) {
    closed.append(id);
}

QString FakeNotificationServer::GetServerInformation(QString &vendor, QString &version, QString &specVersion) {
    ++serverInformationReads;
    setDelayedReply(true);
    if (failsServerInformation) {
        answer(message().createErrorReply(QDBusError::Failed, QStringLiteral("Not today.")));
        return {};
    }
    vendor = QStringLiteral("Velquor tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    // With the automatic reply off, the out parameters are not sent for us, so the message must
    // carry all four strings in signature order.
    answer(message().createReply(
        QVariantList{QStringLiteral("fake"), vendor, version, specVersion}));
    return {};
}

void FakeNotificationServer::click(uint id, const QString &actionKey) {
    Q_EMIT ActionInvoked(id, actionKey);
}

void FakeNotificationServer::sendActivationToken(uint id, const QString &token) {
    Q_EMIT ActivationToken(id, token);
}

void FakeNotificationServer::closeByUser(uint id) {
    // 2: dismissed by the user.
    Q_EMIT NotificationClosed(id, 2);
}

} // namespace orvane
