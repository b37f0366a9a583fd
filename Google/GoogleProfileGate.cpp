/*
 * Hands out a limited number of slots, queueing a coroutine once all are taken until a release
 * wakes it.
 */
#include "Google/GoogleProfileGate.h"

namespace orvane {

GoogleProfileGate::~GoogleProfileGate() {
    for (const OneShot<void> &waiter : m_waiting)
        waiter.resume();
}

QCoro::Task<> GoogleProfileGate::acquire() {
    if (m_active < m_limit) {
        ++m_active;
        co_return;
    }
    OneShot<void> slot;
    m_waiting.push_back(slot);
    co_await slot;
}

void GoogleProfileGate::release() {
    if (!m_waiting.empty()) {
        const OneShot<void> next = m_waiting.front();
        m_waiting.pop_front();
        // The slot changes hands with m_active untouched: at limit 2 it stays 2.
        next.resume();
        return;
    }
    if (m_active > 0)
        --m_active;
}

} // namespace orvane
