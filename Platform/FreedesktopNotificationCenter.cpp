/*
 * Posts notifications to the desktop's server and routes its signals back to the notification they
 * concern. An add reads the capabilities, sends Notify and files the returned id in m_shown, where
 * later signals are matched by id and sender. A removal also withdraws adds that still wait for
 * their id. When the server's name changes owner, everything learnt from the old one is dropped.
 * The add and capability coroutines can outlive the object, so they check a QPointer after
 * waiting.
 */
#include "Platform/FreedesktopNotificationCenter.h"

#include "Platform/CancelToken.h"
#include "Platform/OneShot.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include <qcoro/qcorodbuspendingcall.h>

#include <stdexcept>
#include <utility>

namespace orvane {

namespace {

const QString kApplicationName = QStringLiteral("Velquor");
const QString kApplicationIcon = QStringLiteral("velquor");
const QString kDefaultActionLabel = QStringLiteral("Open");

// Settles `answer` with none once the permission wait has passed, unless `answered` is cancelled
// first.
QCoro::Task<void> settleWhenLate(Clock &clock, CancelToken answered, OneShot<std::optional<QDBusMessage>> answer) {
    try {
        co_await clock.sleep(FreedesktopNotificationCenter::kPermissionWaitSeconds, answered);
    } catch (const CancellationError &) {
        // The reply came first and has already settled the answer.
        co_return;
    }
    answer.resume(std::nullopt);
}

// The server's own error, or a reply that is no answer at all.
std::runtime_error serverError(const QDBusMessage &reply) {
    return std::runtime_error(("The notification server did not answer: " + reply.errorName() + u' ' +
                               reply.errorMessage()).toStdString());
}

} // namespace

FreedesktopNotificationCenter::FreedesktopNotificationCenter(QDBusConnection bus, QString service, Clock &clock,
                                                             QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_service(std::move(service)), m_clock(clock),
      m_ownerWatcher(m_service, m_bus, QDBusServiceWatcher::WatchForOwnerChange) {
    connect(&m_ownerWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &FreedesktopNotificationCenter::ownerChanged);
    if (!m_bus.isConnected())
        return;
    // Subscribed without a sender and checked against the server that gave each id: a
    // subscription by name would make Qt wait on the bus for the name's owner.
    const QString path = QString::fromLatin1(kPath);
    const QString interface = QString::fromLatin1(kInterface);
    m_bus.connect(QString(), path, interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(actionInvoked(uint, QString)));
    m_bus.connect(QString(), path, interface, QStringLiteral("ActivationToken"), this,
                  SLOT(activationTokenArrived(uint, QString)));
    m_bus.connect(QString(), path, interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(notificationClosed(uint, uint)));
}

QDBusMessage FreedesktopNotificationCenter::methodCall(const QString &method) const {
    return QDBusMessage::createMethodCall(m_service, QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                          method);
}

QCoro::Task<std::optional<QDBusMessage>> FreedesktopNotificationCenter::answerInTime(QDBusMessage call) {
    const OneShot<std::optional<QDBusMessage>> answer;
    const CancelToken answered;
    // Without a parent, the watcher lives until the call itself ends, which may be long after the
    // shorter permission wait gave up, and then deletes itself.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kLateAnswerMilliseconds));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [answer, answered](QDBusPendingCallWatcher *finished) {
                         answer.resume(finished->reply());
                         answered.cancel();
                         finished->deleteLater();
                     });
    // Runs on by itself, and ends at once when the answer comes first.
    settleWhenLate(m_clock, answered, answer);
    co_return co_await answer;
}

QCoro::Task<NotificationAuthorization> FreedesktopNotificationCenter::authorizationStatus() {
    const std::optional<QDBusMessage> reply = co_await answerInTime(methodCall(QStringLiteral("GetServerInformation")));
    // An error reply is also a reply, so its type is checked: an error and a timeout both count as
    // unavailable.
    co_return reply && reply->type() == QDBusMessage::ReplyMessage ? NotificationAuthorization::authorized
                                                                   : NotificationAuthorization::unavailable;
}

QCoro::Task<bool> FreedesktopNotificationCenter::requestAuthorization() {
    const std::optional<QDBusMessage> reply = co_await answerInTime(methodCall(QStringLiteral("GetServerInformation")));
    // Where authorizationStatus folds both failures into one state, here a timeout and a server
    // error throw different messages.
    if (!reply)
        throw std::runtime_error("The notification server did not answer in time.");
    if (reply->type() != QDBusMessage::ReplyMessage)
        throw serverError(*reply);
    co_return true;
}

QCoro::Task<QStringList> FreedesktopNotificationCenter::capabilities() {
    // A copy: QCoro moves from a returned lvalue, which would empty the remembered list.
    if (m_capabilities)
        co_return QStringList(*m_capabilities);
    // Adds that arrive during a read share it. A read that has finished without filling
    // m_capabilities has failed, and waiting on it again gives that result without another call.
    if (!m_capabilitiesRead.isRunning() && !m_capabilitiesRead.isFinished())
        m_capabilitiesRead = SharedTask<QStringList>::start(
            [center = QPointer(this)](CancelToken) { return readCapabilities(center); });
    co_return co_await m_capabilitiesRead.wait();
}

// Static, with the guard as a parameter: the coroutine keeps its own copy and can tell after the
// wait whether the object still exists.
QCoro::Task<QStringList>
FreedesktopNotificationCenter::readCapabilities(QPointer<FreedesktopNotificationCenter> center) {
    // Noted before the wait. If it was 3 at the call and is 4 at the reply, the name changed hands
    // in between.
    const quint64 epoch = center->m_ownerEpoch;
    const QDBusMessage reply = co_await center->m_bus.asyncCall(center->methodCall(QStringLiteral("GetCapabilities")),
                                                                kLateAnswerMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
        reply.arguments().constFirst().metaType() != QMetaType::fromType<QStringList>())
        throw serverError(reply);
    const QStringList capabilities = reply.arguments().constFirst().toStringList();
    // A list from a previous owner still goes to those who waited for it, but is not remembered
    // for the new one.
    if (center && center->m_ownerEpoch == epoch)
        center->m_capabilities = capabilities;
    co_return capabilities;
}

QCoro::Task<void> FreedesktopNotificationCenter::add(NotificationRequest request) {
    QPointer self(this);
    // Adds are tracked by number, not by identifier, because two with the same identifier may be
    // waiting at once.
    const quint64 adding = ++m_lastAdding;
    // Entered before the first wait, so a removal during the capability read already counts.
    m_adding.insert(adding, request.identifier);
    std::exception_ptr failure;
    QStringList capabilities;
    try {
        capabilities = co_await this->capabilities();
    } catch (...) {
        // Kept for later: the entry in m_adding may only be cleaned up once the object is known to
        // be alive.
        failure = std::current_exception();
    }
    if (!self)
        throw std::runtime_error("The notification centre is gone.");
    if (failure) {
        self->m_adding.remove(adding);
        std::rethrow_exception(failure);
    }

    QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("velquor")},
                      {QStringLiteral("category"), QStringLiteral("im.received")}};
    if (request.sound && capabilities.contains(QStringLiteral("sound")))
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    QDBusMessage call = self->methodCall(QStringLiteral("Notify"));
    // The 0 replaces no earlier notification, so adding one identifier twice shows two. The -1
    // leaves the expiry to the server. The explicit uint and int fix the D-Bus types, which the
    // server's method signature demands.
    call << kApplicationName << uint(0) << kApplicationIcon << request.title
         << bodyText(request.body, capabilities.contains(QStringLiteral("body-markup")))
         << QStringList{QString::fromLatin1(NotificationResponse::kDefaultAction), kDefaultActionLabel} << hints
         << int(-1);
    const QDBusMessage reply = co_await self->m_bus.asyncCall(call, kLateAnswerMilliseconds);
    if (!self)
        throw std::runtime_error("The notification centre is gone.");
    // The entry is gone only if a removal took it out during one of the waits. It is removed
    // before the reply is checked, so a failed add leaves nothing behind.
    const bool withdrawn = !self->m_adding.remove(adding);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
        reply.arguments().constFirst().metaType() != QMetaType::fromType<uint>())
        throw serverError(reply);
    const uint id = reply.arguments().constFirst().toUInt();
    // Notify goes out even for an add withdrawn earlier; only now is there an id to close it by,
    // and it never enters m_shown.
    if (withdrawn) {
        self->close(id);
        co_return;
    }
    // The reply's sender is the server's unique bus name, the same one its signals carry, which
    // shownBySender compares.
    self->m_shown.insert(id, {reply.service(), request.identifier, request.userInfo});
}

void FreedesktopNotificationCenter::removeNotifications(const QStringList &identifiers) {
    // Adds without an id yet cannot be closed here; the missing entry tells add to do it when the
    // reply comes.
    m_adding.removeIf([&identifiers](const auto &entry) { return identifiers.contains(entry.value()); });
    for (auto entry = m_shown.begin(); entry != m_shown.end();) {
        if (identifiers.contains(entry->identifier)) {
            // Closed before the erase, which invalidates the entry and its key. Closing leaves
            // m_shown alone, so the loop's iterator stays valid.
            close(entry.key());
            entry = m_shown.erase(entry);
        } else {
            ++entry;
        }
    }
}

void FreedesktopNotificationCenter::removeAllNotifications() {
    // Every add still waiting becomes withdrawn. Numbers are not reused, since m_lastAdding keeps
    // counting.
    m_adding.clear();
    for (auto entry = m_shown.cbegin(); entry != m_shown.cend(); ++entry)
        close(entry.key());
    m_shown.clear();
    m_activationTokens.clear();
}

void FreedesktopNotificationCenter::close(uint id) {
    // Dropped here because callers forget the notification as well, and notificationClosed then
    // ignores the server's signal for it.
    m_activationTokens.remove(id);
    QDBusMessage call = methodCall(QStringLiteral("CloseNotification"));
    // Closing never needs a server started for it.
    call.setAutoStartService(false);
    call << id;
    // Sent without waiting for a reply, so a failed close goes unnoticed.
    m_bus.send(call);
}

const FreedesktopNotificationCenter::Shown *FreedesktopNotificationCenter::shownBySender(uint id) const {
    const auto shown = m_shown.constFind(id);
    // The subscriptions name no sender, so any process on the bus could send a known id. The
    // message is only valid inside a D-Bus call, hence the order of the tests. The returned
    // pointer holds until m_shown changes.
    if (shown == m_shown.cend() || !calledFromDBus() || message().service() != shown->owner)
        return nullptr;
    return &*shown;
}

void FreedesktopNotificationCenter::actionInvoked(uint id, const QString &actionKey) {
    // Taking the token uses it up; without one the response carries an empty string. The entry
    // stays in m_shown until it is closed or removed.
    if (const Shown *shown = shownBySender(id))
        respond({actionKey, shown->userInfo, m_activationTokens.take(id)});
}

void FreedesktopNotificationCenter::activationTokenArrived(uint id, const QString &token) {
    // Held for the actionInvoked of the same id; a later token replaces an earlier one.
    if (shownBySender(id))
        m_activationTokens.insert(id, token);
}

void FreedesktopNotificationCenter::notificationClosed(uint id, uint) {
    // Notifications removed by this object have already left m_shown, so their signal ends here.
    if (!shownBySender(id))
        return;
    m_shown.remove(id);
    m_activationTokens.remove(id);
}

void FreedesktopNotificationCenter::ownerChanged() {
    // A new server knows nothing of the old one's notifications, and may offer other things.
    ++m_ownerEpoch;
    m_capabilities.reset();
    // Clears a failed read too, so the next add asks the new owner.
    m_capabilitiesRead = {};
    m_shown.clear();
    m_activationTokens.clear();
}

QString FreedesktopNotificationCenter::bodyText(const QString &plain, bool serverReadsMarkup) {
    if (!serverReadsMarkup)
        return plain;
    QString escaped;
    // Room for an eighth more: 80 characters reserve 90, enough for two "&amp;" at four extra
    // each. Beyond that the string grows by itself.
    escaped.reserve(plain.size() + plain.size() / 8);
    for (const QChar character : plain) {
        // A single pass over the original text, so the "&" of an inserted entity is not escaped
        // again: "a<b" becomes "a&lt;b".
        switch (character.unicode()) {
        case u'&':
            escaped += u"&amp;";
            break;
        case u'<':
            escaped += u"&lt;";
            break;
        case u'>':
            escaped += u"&gt;";
            break;
        default:
            escaped += character;
        }
    }
    return escaped;
}

} // namespace orvane
