#pragma once

#include "Platform/OneShot.h"

#include <qcoro/qcorotask.h>

#include <deque>

namespace orvane {

// Lets at most `limit` profile lookups talk to the People API at once. Later callers wait in
// arrival order, and a released slot passes straight to the oldest of them. A waiter is never
// dropped, not even when its task is cancelled: it takes its slot in turn and gives it back,
// which keeps the count exact. Main thread only.
class GoogleProfileGate final {
public:
    static constexpr int kDefaultLimit = 4;

    explicit GoogleProfileGate(int limit = kDefaultLimit);
    GoogleProfileGate(const GoogleProfileGate &) = delete;
    GoogleProfileGate &operator=(const GoogleProfileGate &) = delete;

    // Returns once the caller holds a slot; never fails.
    [[nodiscard]] QCoro::Task<void> acquire();
    // Gives a held slot back.
    void release();

    [[nodiscard]] int limit() const { return m_limit; }
    [[nodiscard]] int active() const { return m_active; }
    [[nodiscard]] int waitingCount() const { return static_cast<int>(m_waiting.size()); }

private:
    const int m_limit;
    int m_active = 0;
    std::deque<OneShot<void>> m_waiting;
};

} // namespace orvane
