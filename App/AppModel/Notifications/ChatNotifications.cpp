#include "App/AppModel/Notifications/ChatNotifications.h"

#include "Platform/Logging.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Platform/Uuid.h"

#include <QPointer>

namespace orvane {

namespace {

const QString kEnabledKey = QStringLiteral("notificationsEnabled");

} // namespace

ChatNotifications::ChatNotifications(UserDefaults &defaults, NotificationCenter &center, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_center(center),
      m_enabled(defaults.boolValue(kEnabledKey).value_or(false)), m_session(newUuidString()) {}

QCoro::Task<bool> ChatNotifications::setEnabled(bool wanted) {
    const qint64 generation = ++m_generation;
    m_failure.reset();
    if (!wanted) {
        store(false);
        reset();
        co_return false;
    }
    QPointer<ChatNotifications> self(this);
    NotificationCenter &center = m_center;
    std::optional<bool> granted;
    try {
        granted = co_await center.requestAuthorization();
    } catch (const std::exception &error) {
        qCWarning(lcNotifications) << "Notification permission could not be asked:" << error.what();
    }
    if (!self)
        co_return false;
    if (self->m_generation != generation)
        co_return self->m_enabled;
    if (!granted) {
        self->store(false);
        self->m_failure = QStringLiteral("The desktop could not enable notifications. Try again from Settings.");
        co_return false;
    }
    self->store(*granted);
    co_return *granted;
}

void ChatNotifications::reset() {
    ++m_generation;
    m_session = newUuidString();
    m_delivered.clear();
    m_center.removeAllNotifications();
}

void ChatNotifications::store(bool enabled) {
    const bool changed = enabled != m_enabled;
    m_enabled = enabled;
    m_defaults.setBool(kEnabledKey, enabled);
    if (changed)
        Q_EMIT enabledChanged();
}

} // namespace orvane
