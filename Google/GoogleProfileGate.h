#pragma once

#include "Platform/OneShot.h"

#include <qcoro/qcorotask.h>

#include <deque>

namespace orvane {

// Lets at most `limit` profile lookups run at once; later ones wait in arrival order and receive
// a released slot directly. Waiting cannot be cancelled: a cancelled lookup takes its slot in
// turn and gives it back. Main thread only.
class GoogleProfileGate final {
public:
    explicit GoogleProfileGate(int limit) : m_limit(limit) {}
    // Lets the waiters go on, so that none stays suspended for good; they must not release.
    ~GoogleProfileGate();
    GoogleProfileGate(const GoogleProfileGate &) = delete;
    GoogleProfileGate &operator=(const GoogleProfileGate &) = delete;

    // Returns once the caller holds a slot.
    QCoro::Task<> acquire();
    // Gives a slot back, to the oldest waiter when there is one.
    void release();

    [[nodiscard]] int limit() const { return m_limit; }
    [[nodiscard]] int active() const { return m_active; }
    [[nodiscard]] int waitingCount() const { return int(m_waiting.size()); }

private:
    const int m_limit;
    int m_active = 0;
    std::deque<OneShot<void>> m_waiting;
};

} // namespace orvane
