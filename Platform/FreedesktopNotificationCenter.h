#pragma once

#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SharedTask.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusServiceWatcher>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// The desktop's notification server (org.freedesktop.Notifications). Every call to the server is
// asynchronous, so a server that hangs never holds up the event loop. A permission read gives up
// after a few seconds of the clock; an add waits much longer, so that a notification the server
// shows late is still ours to close and to hear clicks from. The server's capabilities are read
// once per owner of its name, and a failed read stands for that owner too. Clicks are heard only
// from the server that gave the notification its id, and only for notifications this object
// posted and the server has not closed. Main thread only.
class FreedesktopNotificationCenter final : public QObject, public NotificationCenter, protected QDBusContext {
    Q_OBJECT

public:
    static constexpr const char *kService = "org.freedesktop.Notifications";
    static constexpr const char *kPath = "/org/freedesktop/Notifications";
    static constexpr const char *kInterface = "org.freedesktop.Notifications";
    // How long a permission read waits for the server.
    static constexpr double kPermissionWaitSeconds = 5;
    // How long an add or a capability read waits; nobody else waits for them.
    static constexpr int kLateAnswerMilliseconds = 120'000;

    // `service` names the server on `bus`: the desktop's, unless a test hands in another. `clock`
    // times the permission reads and must outlive them.
    explicit FreedesktopNotificationCenter(QDBusConnection bus = QDBusConnection::sessionBus(),
                                           QString service = QString::fromLatin1(kService),
                                           Clock &clock = Clock::system(), QObject *parent = nullptr);

    // The server has no permission of its own: one that answers allows, none is unavailable.
    QCoro::Task<NotificationAuthorization> authorizationStatus() override;
    // Asks nobody: succeeds when the server answers.
    QCoro::Task<bool> requestAuthorization() override;
    QCoro::Task<void> add(NotificationRequest request) override;
    void removeNotifications(const QStringList &identifiers) override;
    void removeAllNotifications() override;

    // The body as the server gets it: a server that reads markup would otherwise take a
    // sender's "<b>", links, images or a stray "&" as its own.
    [[nodiscard]] static QString bodyText(const QString &plain, bool serverReadsMarkup);

private Q_SLOTS:
    void actionInvoked(uint id, const QString &actionKey);
    void activationTokenArrived(uint id, const QString &token);
    void notificationClosed(uint id, uint reason);
    void ownerChanged();

private:
    struct Shown {
        // The server's own name on the bus: only it speaks for this notification.
        QString owner;
        QString identifier;
        QVariantMap userInfo;
    };

    [[nodiscard]] QDBusMessage methodCall(const QString &method) const;
    // The server's reply, or none once kPermissionWaitSeconds have passed without one.
    QCoro::Task<std::optional<QDBusMessage>> answerInTime(QDBusMessage call);
    QCoro::Task<QStringList> capabilities();
    static QCoro::Task<QStringList> readCapabilities(QPointer<FreedesktopNotificationCenter> center);
    void close(uint id);
    // The notification of `id` when the signal being handled comes from the server that showed it.
    [[nodiscard]] const Shown *shownBySender(uint id) const;

    QDBusConnection m_bus;
    const QString m_service;
    Clock &m_clock;
    QDBusServiceWatcher m_ownerWatcher;
    // Grows whenever the name changes hands: what was learnt from the previous owner is void.
    quint64 m_ownerEpoch = 0;
    std::optional<QStringList> m_capabilities;
    // The read of this owner's capabilities while it runs and, once it failed, for as long as the
    // owner keeps the name: a server that does not answer is not asked again at every add.
    SharedTask<QStringList> m_capabilitiesRead;
    // Our notifications by the server's id.
    QHash<uint, Shown> m_shown;
    QHash<uint, QString> m_activationTokens;
    // Adds still waiting for the server's id, by a number of ours; a withdrawal takes them out,
    // and what arrives for them then is closed at once.
    QHash<quint64, QString> m_adding;
    quint64 m_lastAdding = 0;
};

} // namespace orvane
