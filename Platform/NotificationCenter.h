#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <utility>

namespace orvane {

// The desktop's permission to show notifications. Values outside the first four mean that no
// permission can be read at all (no notification service).
enum class NotificationAuthorization : int {
    notDetermined = 0,
    denied = 1,
    authorized = 2,
    provisional = 3,
    unavailable = -1,
};

// One notification to show at once.
struct NotificationRequest {
    // Ours: names the notification for later removal.
    QString identifier;
    QString title;
    // Plain text; the back end makes it safe for the service.
    QString body;
    // With the desktop's sound for an incoming message.
    bool sound = false;
    // Labels the notification; nothing is registered under it.
    QString categoryIdentifier;
    // Handed back with a click.
    QVariantMap userInfo;
};

// What the user did with a notification.
struct NotificationResponse {
    // A click on the notification itself.
    static constexpr const char *kDefaultAction = "default";

    QString actionIdentifier;
    // The user info of the notification's request.
    QVariantMap userInfo;
    // Lets the window that the click brings up take the focus; empty when the desktop sent none.
    QString activationToken;
};

// The desktop's notification service, as the application's notifications use it. Main thread only.
class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;

    // The current permission; never fails (an unreachable service reads as unavailable).
    virtual QCoro::Task<NotificationAuthorization> authorizationStatus() = 0;
    // Asks to show alerts with sound; whether they may be shown. Throws when the service cannot
    // be asked.
    virtual QCoro::Task<bool> requestAuthorization() = 0;
    // Shows the notification; throws when the service refused or could not be reached.
    virtual QCoro::Task<void> add(NotificationRequest request) = 0;
    // Withdraws the notifications of these identifiers, shown or still being added.
    virtual void removeNotifications(const QStringList &identifiers) = 0;
    // Withdraws every notification of the application, shown or still being added.
    virtual void removeAllNotifications() = 0;

    // Receives every response; set once by the notifications' owner.
    void setResponseHandler(std::function<void(NotificationResponse)> handler) {
        m_responseHandler = std::move(handler);
    }

protected:
    void respond(NotificationResponse response) const {
        if (m_responseHandler)
            m_responseHandler(std::move(response));
    }

private:
    std::function<void(NotificationResponse)> m_responseHandler;
};

} // namespace orvane
