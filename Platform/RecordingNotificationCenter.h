#pragma once

#include "Platform/NotificationCenter.h"
#include "Platform/OneShot.h"

#include <QList>
#include <QStringList>

#include <vector>

namespace orvane {

// A notification service in memory, for tests and benchmarks of the code that posts: it answers
// as the test sets, can hold permission requests and adds until the test releases them, records
// every call, and lets the test click a notification.
class RecordingNotificationCenter final : public NotificationCenter {
public:
    QCoro::Task<NotificationAuthorization> authorizationStatus() override;
    QCoro::Task<bool> requestAuthorization() override;
    QCoro::Task<void> add(NotificationRequest request) override;
    void removeNotifications(const QStringList &identifiers) override;
    void removeAllNotifications() override;

    // ---- Answers ----
    NotificationAuthorization status = NotificationAuthorization::authorized;
    // The answer to a permission request, unless it fails.
    bool allows = true;
    bool requestFails = false;
    bool addFails = false;
    // While set, permission requests, status reads and adds wait until the matching release.
    bool holdsRequests = false;
    bool holdsStatusReads = false;
    bool holdsAdds = false;
    void releaseRequests();
    void releaseStatusReads();
    void releaseAdds();

    // ---- Recording ----
    int statusReads = 0;
    int authorizationRequests = 0;
    // Every request added, in order, also those that failed or were withdrawn.
    QList<NotificationRequest> added;
    QList<QStringList> removals;
    int allRemovals = 0;
    // The identifiers of what is shown now: added successfully and not withdrawn since.
    QStringList shown;

    // The desktop reports a response, as after a click.
    void deliver(NotificationResponse response) const { respond(std::move(response)); }

private:
    static void release(std::vector<OneShot<void>> &held);
    static QCoro::Task<void> holdIf(bool holding, std::vector<OneShot<void>> &held);

    std::vector<OneShot<void>> m_heldRequests;
    std::vector<OneShot<void>> m_heldStatusReads;
    std::vector<OneShot<void>> m_heldAdds;
    // Identifiers being added; a withdrawal takes them out.
    QStringList m_pending;
};

} // namespace orvane
