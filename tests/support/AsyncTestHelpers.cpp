/*
 * Drives the Qt event loop from synchronous test code until a condition holds, and releases
 * callbacks parked at a gate. The timed wait backs both runTask() and waitUntil(), so they share
 * one 60-second bound. Gate callbacks are posted to the application object, so they run only when
 * some later wait or runPendingEvents() turns the loop.
 */
#include "AsyncTestHelpers.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>

namespace orvane {

namespace {
constexpr std::chrono::seconds stuckTestBound{60};
}

bool detail::spinEventLoopUntil(const std::function<bool()> &condition) {
    if (condition())
        return true;
    QEventLoop loop;
    bool expired = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        expired = true;
        loop.quit();
    });
    // The dispatcher announces every turn of the loop before it may block: checking there sees
    // each change as soon as the events that caused it were handled, without polling.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop,
                     [&] {
                         // With the loop as context object, this connection ends when the function
                         // returns, so the dispatcher cannot call a lambda whose captured locals
                         // are gone.
                         if (condition())
                             loop.quit();
                     });
    deadline.start(stuckTestBound);
    loop.exec();
    // The condition may come true in the very turn the deadline fires, so it gets a last look.
    return !expired || condition();
}

bool waitUntil(std::function<bool()> condition) {
    if (detail::spinEventLoopUntil(condition))
        return true;
    ADD_FAILURE() << "The awaited condition did not come true.";
    return false;
}

void runPendingEvents(int rounds) {
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Gate::whenOpen(std::function<void()> callback) const {
    if (m_state->open)
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(callback), Qt::QueuedConnection);
    else
        m_state->waiters.push_back(std::move(callback));
}

void Gate::open() const {
    m_state->open = true;
    auto waiters = std::move(m_state->waiters);
    // A moved-from vector has unspecified contents; clearing it makes waitingCount() zero and
    // keeps a second open() from posting callbacks twice.
    m_state->waiters.clear();
    for (auto &waiter : waiters)
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(waiter), Qt::QueuedConnection);
}

} // namespace orvane
