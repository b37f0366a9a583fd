#include "Platform/ConcurrencyLimiter.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

namespace orvane {

ConcurrencyLimiter::ConcurrencyLimiter(int maximum, QObject *parent)
    : QObject(parent), m_maximum(std::max(maximum, 1)) {}

ConcurrencyLimiter::~ConcurrencyLimiter() {
    for (const Waiter &waiter : m_waiters)
        waiter.granted.fail(std::make_exception_ptr(CancellationError()));
}

QCoro::Task<void> ConcurrencyLimiter::acquire(CancelToken token) {
    token.throwIfCancelled();
    if (m_active < m_maximum) {
        ++m_active;
        co_return;
    }
    const QUuid id = QUuid::createUuid();
    const OneShot<void> granted;
    m_waiters.push_back({id, granted});
    // A token may be cancelled on any thread: the line itself is only ever touched here.
    const QPointer<ConcurrencyLimiter> self(this);
    const CancelRegistration registration(token, [self, id] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, id] {
                if (self)
                    self->cancelWaiter(id);
            },
            Qt::QueuedConnection);
    });
    // Not granted.wait(token): a slot handed over just before the cancellation must still be
    // returned by its caller, so only the line decides.
    co_await granted;
}

void ConcurrencyLimiter::release() {
    if (m_waiters.empty()) {
        m_active = std::max(m_active - 1, 0);
        return;
    }
    const Waiter first = m_waiters.front();
    m_waiters.pop_front();
    first.granted.resume();
}

void ConcurrencyLimiter::cancelWaiter(const QUuid &id) {
    const auto found =
        std::find_if(m_waiters.begin(), m_waiters.end(), [&id](const Waiter &waiter) { return waiter.id == id; });
    if (found == m_waiters.end())
        return;
    const Waiter cancelled = *found;
    m_waiters.erase(found);
    cancelled.granted.fail(std::make_exception_ptr(CancellationError()));
}

} // namespace orvane
