/*
 * Uses ownership of a bus name as the lock between launches. claim() either takes the name and
 * exports an object whose Activate call emits activated(), or sends that call to the current
 * owner. release(), also run by the destructor, undoes a successful claim.
 */
#include "Platform/SingleInstance.h"
#include "Platform/SingleInstanceAdaptor_p.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

#include <qcoro/qcorodbuspendingcall.h>

namespace orvane {

SingleInstance::SingleInstance(QString busName, QDBusConnection bus, QObject *parent)
    : QObject(parent), m_busName(std::move(busName)), m_bus(std::move(bus)) {}

SingleInstance::~SingleInstance() {
    release();
}

void SingleInstance::release() {
    if (!m_registered)
        return;
    m_registered = false;
    m_bus.unregisterObject(objectPath(m_busName));
    m_bus.unregisterService(m_busName);
}

QString SingleInstance::objectPath(const QString &busName) {
    // "com.example.my-app" becomes "/com/example/my_app", since D-Bus object paths allow no
    // hyphens.
    QString path = u'/' + busName;
    path.replace(u'.', u'/');
    path.replace(u'-', u'_');
    return path;
}

QCoro::Task<SingleInstance::Role> SingleInstance::claim() {
    if (!m_bus.isConnected() || !m_bus.interface())
        co_return Role::alone;
    const auto reply = m_bus.interface()->registerService(m_busName, QDBusConnectionInterface::DontQueueService,
                                                          QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        // Owned by this object as its child, and created before registerObject() so that
        // ExportAdaptors has it to publish.
        new ActivationAdaptor(this);
        if (!m_bus.registerObject(objectPath(m_busName), this, QDBusConnection::ExportAdaptors)) {
            // A name kept without its object would leave later launches calling an owner that
            // cannot answer.
            m_bus.unregisterService(m_busName);
            co_return Role::alone;
        }
        m_registered = true;
        co_return Role::primary;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(m_busName, objectPath(m_busName),
                                                       QString::fromLatin1(kInterface), QStringLiteral("Activate"));
    call << QVariantMap();
    const QDBusPendingCall pending = m_bus.asyncCall(call, 5000);
    const QDBusMessage answer = co_await pending;
    // An error, or no answer within 5000 ms, gives alone, so an unresponsive owner does not hold
    // this launch up for good.
    co_return answer.type() == QDBusMessage::ReplyMessage ? Role::secondary : Role::alone;
}

} // namespace orvane
