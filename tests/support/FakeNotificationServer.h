#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace orvane {

// A desktop notification server (org.freedesktop.Notifications) on the test session bus, on a
// bus connection of its own. It owns a well-known name of its own unless told another, so tests
// that run side by side never meet; without a name it is a stranger that emits the same signals
// from another sender. It answers as the test scripts, can hold its replies until released (or
// for good, as a hung server does), records every call, and emits the server's signals on demand.
class FakeNotificationServer final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notification {
        QString appName;
        uint replacesID = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        // The id the server gave it.
        uint id = 0;
    };

    enum class Naming { ownName, stranger };

    explicit FakeNotificationServer(Naming naming = Naming::ownName);
    // Takes `service` (waiting in line if another connection holds it).
    explicit FakeNotificationServer(const QString &service);
    ~FakeNotificationServer() override;

    // The well-known name it owns; empty for a stranger.
    [[nodiscard]] const QString &service() const { return m_service; }
    // Its connection's own name on the bus.
    [[nodiscard]] QString uniqueName() const { return m_bus.baseService(); }
    // A well-known name no connection owns, for this process only.
    [[nodiscard]] static QString unusedServiceName();
    // Gives its name up, as a server that quits.
    void releaseName();

    // ---- Answers ----
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    bool failsCapabilities = false;
    bool failsNotify = false;
    bool failsServerInformation = false;
    // While set, replies wait until releaseReplies(); never released, the server is hung.
    bool holdsReplies = false;
    void releaseReplies();

    // ---- Recording ----
    QList<Notification> notifications;
    QList<uint> closed;
    int capabilityReads = 0;
    int serverInformationReads = 0;

    // ---- Signals, as the server sends them ----
    void click(uint id, const QString &actionKey = QStringLiteral("default"));
    void sendActivationToken(uint id, const QString &token);
    void closeByUser(uint id);

public Q_SLOTS:
    QStringList GetCapabilities();
    uint Notify(const QString &appName, uint replacesID, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

Q_SIGNALS:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString &actionKey);
    void ActivationToken(uint id, const QString &token);

private:
    // Answers now, or later while replies are held.
    void answer(const QDBusMessage &reply);

    QDBusConnection m_bus;
    QString m_service;
    uint m_lastID = 0;
    QList<QDBusMessage> m_heldReplies;
};

} // namespace orvane
