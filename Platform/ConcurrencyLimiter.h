#pragma once

#include "Platform/CancelToken.h"
#include "Platform/OneShot.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <deque>

namespace orvane {

// At most `maximum` holders of a slot at a time; the others wait in line, first come first served. A slot
// given back while somebody waits passes straight to the oldest waiter, so a newcomer never
// overtakes the line. A waiter whose task is cancelled leaves the line, unless a slot reached it
// first: its acquire then returns normally and the caller gives the slot back itself.
//
// Lives on the main thread, where its callers run, so its counters need no executor of their own.
class ConcurrencyLimiter final : public QObject {
    Q_OBJECT

public:
    explicit ConcurrencyLimiter(int maximum, QObject *parent = nullptr);
    // Waiters still in line fail with CancellationError.
    ~ConcurrencyLimiter() override;

    [[nodiscard]] int maximum() const { return m_maximum; }
    // Slots held, counting one just handed to a waiter that has not run yet.
    [[nodiscard]] int active() const { return m_active; }
    [[nodiscard]] qsizetype waiting() const { return qsizetype(m_waiters.size()); }

    // Takes a slot, waiting in line when none is free. Throws CancellationError when `token` is
    // cancelled before the call, or while in line; then no slot is held.
    [[nodiscard]] QCoro::Task<void> acquire(CancelToken token);
    // Every successful acquire is paired with exactly one release.
    void release();
    // Removes a waiter still in line and fails its acquire; one already granted stays granted.
    void cancelWaiter(const QUuid &id);

    // Gives an acquired slot back however its holder ends, unless the limiter is gone by then;
    // a null limiter holds nothing.
    class HeldSlot final {
    public:
        explicit HeldSlot(QPointer<ConcurrencyLimiter> limiter) : m_limiter(std::move(limiter)) {}
        ~HeldSlot() {
            if (m_limiter)
                m_limiter->release();
        }
        HeldSlot(const HeldSlot &) = delete;
        HeldSlot &operator=(const HeldSlot &) = delete;

    private:
        const QPointer<ConcurrencyLimiter> m_limiter;
    };

private:
    struct Waiter {
        QUuid id;
        OneShot<void> granted;
    };

    const int m_maximum;
    int m_active = 0;
    std::deque<Waiter> m_waiters;
};

} // namespace orvane
