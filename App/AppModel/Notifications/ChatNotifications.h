#pragma once

#include "Chat/ChatMessage.h"
#include "Chat/Conversation.h"
#include "Google/GoogleNotificationContext.h"
#include "Google/GoogleNotificationSettings.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Timestamp.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace orvane {

class Clock;
class UserDefaults;

// The application's notifications of incoming messages: whether the user switched them on (the
// user default "notificationsEnabled", which the model's setting of the same name mirrors), the
// desktop's permission as one line for the settings, posting one notification per message, and
// taking a click back to its conversation. One per process, made by the desktop shell.
// Main thread only.
class ChatNotifications final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(QString permissionDescription READ permissionDescription NOTIFY permissionDescriptionChanged)
    Q_PROPERTY(QString failure READ failureText NOTIFY failureChanged)

public:
    static constexpr const char *kCategoryIdentifier = "ORVANE_MESSAGE";
    // How long a notified message is remembered, counted from its creation.
    static constexpr double kDeliveredMemorySeconds = 600;
    static constexpr qsizetype kPreviewCharacters = 180;

    // Becomes the delegate of `center`, which must outlive it.
    ChatNotifications(UserDefaults &defaults, NotificationCenter &center, Clock &clock, QObject *parent = nullptr);
    ~ChatNotifications() override;

    [[nodiscard]] bool enabled() const { return m_enabled; }
    [[nodiscard]] const QString &permissionDescription() const { return m_permissionDescription; }
    // The last permission or delivery failure to show; nothing when none.
    [[nodiscard]] const std::optional<QString> &failure() const { return m_failure; }
    [[nodiscard]] QString failureText() const { return m_failure.value_or(QString()); }
    // Changes only by a reset; notifications carry it, so a click on one of an earlier session is
    // ignored.
    [[nodiscard]] const QString &session() const { return m_session; }
    [[nodiscard]] qint64 generation() const { return m_generation; }
    // The messages notified lately, each with its creation time.
    [[nodiscard]] const QHash<QString, Timestamp> &delivered() const { return m_delivered; }
    // Nothing until the desktop's permission was read once.
    [[nodiscard]] const std::optional<NotificationAuthorization> &authorization() const { return m_authorization; }

    // Shows at most one notification for `message` when it may alert; never asks the user for
    // permission and never fails. Returns once the request is handed to the desktop: its answer
    // (a failure, or a withdrawal after a reset or a switch-off meanwhile) is dealt with when it
    // comes, and only a permission never read yet is waited for.
    QCoro::Task<void> post(ChatMessage message, Conversation conversation,
                           std::optional<GoogleNotificationSettings> settings, GoogleNotificationContext context,
                           bool showsPreview);
    // Starts a new session: forgets what was notified and withdraws every notification.
    void reset();
    // Reads the desktop's permission again and describes it.
    QCoro::Task<void> refreshAuthorization();
    // Switches notifications off, or asks the desktop to allow them and keeps its answer; returns
    // whether they are on now. A switch or reset while the desktop is asked wins over its answer.
    QCoro::Task<bool> setEnabled(bool wanted);

    // What a click on a notification of the current session does, with its conversation id, its
    // message resource name and the desktop's token for raising a window (may be empty); the
    // shell installs it.
    std::function<void(QString spaceID, QString messageID, QString activationToken)> onOpen;

    // The permission line for a status.
    [[nodiscard]] static QString describe(NotificationAuthorization status);

Q_SIGNALS:
    void enabledChanged();
    void permissionDescriptionChanged();
    void failureChanged();

private:
    // Hands `request` to the desktop and deals with its answer.
    static QCoro::Task<void> add(QPointer<ChatNotifications> self, NotificationRequest request, qint64 generation);
    void store(bool enabled);
    void setFailure(std::optional<QString> failure);
    void respond(const NotificationResponse &response);
    [[nodiscard]] NotificationRequest request(const ChatMessage &message, const Conversation &conversation,
                                              bool showsPreview) const;

    UserDefaults &m_defaults;
    NotificationCenter &m_center;
    Clock &m_clock;
    bool m_enabled = false;
    QString m_permissionDescription;
    std::optional<QString> m_failure;
    QHash<QString, Timestamp> m_delivered;
    QString m_session;
    std::optional<NotificationAuthorization> m_authorization;
    qint64 m_generation = 0;
};

} // namespace orvane
