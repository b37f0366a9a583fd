#pragma once

#include "Platform/ConcurrencyLimiter.h"

#include <qcoro/qcorotask.h>

namespace orvane {

// Lets at most four photo downloads run at once; the others wait in order of arrival. A waiter
// cannot be cancelled out of the line: it looks at its cancellation once it holds the slot.
// Main thread only.
class AvatarDownloadGate final {
public:
    static constexpr int kSlots = 4;

    [[nodiscard]] QCoro::Task<void> acquire() { return m_slots.acquire(CancelToken::none()); }
    void release() { m_slots.release(); }
    [[nodiscard]] int active() const { return m_slots.active(); }
    [[nodiscard]] qsizetype waiting() const { return m_slots.waiting(); }

private:
    ConcurrencyLimiter m_slots{kSlots};
};

} // namespace orvane
