#pragma once

#include <qcoro/qcorotask.h>

namespace orvane {

// The desktop's notification service, as the application's notifications use it.
class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;

    // Asks to show alerts with sound; whether they may be shown. Throws when the service cannot
    // be asked.
    virtual QCoro::Task<bool> requestAuthorization() = 0;
    // Withdraws every notification of the application, shown or still pending.
    virtual void removeAllNotifications() = 0;
};

} // namespace orvane
