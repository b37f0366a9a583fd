#include "Core/GoogleProfileGate.h"

namespace orvane {

GoogleProfileGate::GoogleProfileGate(int limit) : m_limit(limit) {}

QCoro::Task<void> GoogleProfileGate::acquire() {
    if (m_active < m_limit) {
        ++m_active;
        co_return;
    }
    OneShot<void> turn;
    m_waiting.push_back(turn);
    co_await turn;
}

void GoogleProfileGate::release() {
    if (m_waiting.empty()) {
        --m_active;
        return;
    }
    // The slot moves to the oldest waiter; the count of held slots stays.
    OneShot<void> turn = m_waiting.front();
    m_waiting.pop_front();
    turn.resume();
}

} // namespace orvane
