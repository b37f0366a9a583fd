/*
 * Lets coroutines wait for one send's end; finishing sets the flag and empties the list before
 * resuming anyone, so late callers return at once.
 */
#include "App/AppModel/Sending/SendTail.h"

namespace orvane {

void SendTail::finish() {
    m_finished = true;
    const QList<OneShot<void>> waiters = std::exchange(m_waiters, {});
    for (const OneShot<void> &waiter : waiters)
        waiter.resume();
}

QCoro::Task<void> SendTail::ended() {
    if (m_finished)
        co_return;
    OneShot<void> waiter;
    m_waiters.append(waiter);
    co_await waiter;
}

} // namespace orvane
