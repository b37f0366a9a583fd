#pragma once

#include "Platform/Timestamp.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace orvane {

class NotificationCenter;
class UserDefaults;

// The application's notifications of incoming messages: whether the user switched them on (the
// user default "notificationsEnabled", which the model's setting of the same name mirrors), the
// current notification session and the messages already notified in it. Main thread only.
class ChatNotifications final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)

public:
    ChatNotifications(UserDefaults &defaults, NotificationCenter &center, QObject *parent = nullptr);

    [[nodiscard]] bool enabled() const { return m_enabled; }
    // A new random UUID, upper case, at creation and at every reset; notifications carry it, so
    // a click on one of an earlier session is ignored.
    [[nodiscard]] const QString &session() const { return m_session; }
    [[nodiscard]] qint64 generation() const { return m_generation; }
    [[nodiscard]] const QHash<QString, Timestamp> &delivered() const { return m_delivered; }
    [[nodiscard]] const std::optional<QString> &failure() const { return m_failure; }

    // Switches notifications off, or asks the desktop to allow them and keeps its answer; returns
    // whether they are on now. A switch or reset while the desktop is asked wins over its answer.
    QCoro::Task<bool> setEnabled(bool wanted);
    // Starts a new session: forgets what was notified and withdraws every notification.
    void reset();

    // Takes a clicked notification of the current session to its conversation and message (a
    // conversation id and a message resource name); the shell installs it.
    std::function<void(QString, QString)> onOpen;

Q_SIGNALS:
    void enabledChanged();

private:
    void store(bool enabled);

    UserDefaults &m_defaults;
    NotificationCenter &m_center;
    bool m_enabled = false;
    std::optional<QString> m_failure;
    QHash<QString, Timestamp> m_delivered;
    QString m_session;
    qint64 m_generation = 0;
};

} // namespace orvane
