/*
 * Plays the notification service in memory: calls are counted or recorded first, then wait in
 * holdIf if the test holds them, and only then give their answer. A held call stays suspended
 * until the matching release, which lets a test act in between, for instance withdraw a
 * notification that is still being added.
 */
#include "Platform/RecordingNotificationCenter.h"

#include <stdexcept>
#include <utility>

namespace orvane {

QCoro::Task<void> RecordingNotificationCenter::holdIf(bool holding, std::vector<OneShot<void>> &held) {
    if (!holding)
        co_return;
    OneShot<void> release;
    // The list keeps a copy, through which release() wakes this coroutine.
    held.push_back(release);
    co_await release;
}

void RecordingNotificationCenter::release(std::vector<OneShot<void>> &held) {
    // The list is emptied before the first resume, so a coroutine that holds again while running
    // joins a fresh list and not the one being walked.
    for (const OneShot<void> &waiter : std::exchange(held, {}))
        waiter.resume();
}

void RecordingNotificationCenter::releaseRequests() {
    release(m_heldRequests);
}

void RecordingNotificationCenter::releaseStatusReads() {
    release(m_heldStatusReads);
}

void RecordingNotificationCenter::releaseAdds() {
    release(m_heldAdds);
}

QCoro::Task<NotificationAuthorization> RecordingNotificationCenter::authorizationStatus() {
    ++statusReads;
    co_await holdIf(holdsStatusReads, m_heldStatusReads);
    // Read after the wait, so a status set while the call was held is the one returned.
    co_return status;
}

QCoro::Task<bool> RecordingNotificationCenter::requestAuthorization() {
    ++authorizationRequests;
    co_await holdIf(holdsRequests, m_heldRequests);
    if (requestFails)
        throw std::runtime_error("The notification service cannot be asked.");
    co_return allows;
}

QCoro::Task<void> RecordingNotificationCenter::add(NotificationRequest request) {
    // Copied first, because the request is moved away on the next line.
    const QString identifier = request.identifier;
    added.append(std::move(request));
    m_pending.append(identifier);
    co_await holdIf(holdsAdds, m_heldAdds);
    // Withdrawn while it was being added: it never shows.
    const bool withdrawn = !m_pending.removeOne(identifier);
    if (addFails)
        throw std::runtime_error("The notification service refused the notification.");
    if (!withdrawn)
        shown.append(identifier);
}

void RecordingNotificationCenter::removeNotifications(const QStringList &identifiers) {
    removals.append(identifiers);
    // Taking the identifier out here is how a suspended add() learns of its withdrawal.
    m_pending.removeIf([&identifiers](const QString &identifier) { return identifiers.contains(identifier); });
    shown.removeIf([&identifiers](const QString &identifier) { return identifiers.contains(identifier); });
}

void RecordingNotificationCenter::removeAllNotifications() {
    ++allRemovals;
    m_pending.clear();
    shown.clear();
}

} // namespace orvane
