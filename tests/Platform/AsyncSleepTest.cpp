/*
 * Checks the sleeps and yields that coroutines use on the Qt event loop. A task starts running
 * inside the call that makes it, so a test can look at isReady() first, and runTask() then turns
 * the loop and delivers what was queued. Sleeps must not end early and must throw
 * CancellationError on a cancel; yields are checked by the order in which posted events run.
 */
#include "Platform/AsyncSleep.h"

#include "support/AsyncTestHelpers.h"
#include "Platform/BootClock.h"
#include "Platform/SystemClock.h"

#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

using orvane::runTask;

using orvane::CancellationError;
using orvane::CancelToken;
using orvane::Clock;

TEST(AsyncSleep, CancellingADayLongSleepWakesItAtOnce) {
    CancelToken token;
    auto sleep = orvane::sleepFor(24 * 3600, token);
    EXPECT_FALSE(sleep.isReady());
    // Queued, so the cancel arrives only once runTask() turns the loop and the sleep is already
    // suspended. The lambda holds a copy of the token, which shares its cancelled state.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [token] { token.cancel(); }, Qt::QueuedConnection);
    EXPECT_THROW(runTask(std::move(sleep)), CancellationError);
}

TEST(AsyncSleep, ASleepWithACancelledTokenThrowsWithoutWaiting) {
    CancelToken token;
    token.cancel();
    auto sleep = orvane::sleepFor(3600, token);
    EXPECT_TRUE(sleep.isReady()) << "it ended inside the call, before any event loop ran";
    EXPECT_THROW(runTask(std::move(sleep)), CancellationError);
}

TEST(AsyncSleep, TheSystemClockNeverWakesEarly) {
    Clock &clock = Clock::system();
    const double before = clock.monotonicNow();
    runTask(orvane::sleepFor(0.02, CancelToken::none()));
    EXPECT_GE(clock.monotonicNow() - before, 0.02);

    // NaN fails every ordered comparison, so a check such as `seconds <= 0` alone would let it
    // through to the timer.
    for (const double nothing : {0.0, -5.0, std::nan("")})
        EXPECT_NO_THROW(runTask(orvane::sleepFor(nothing, CancelToken::none()))) << nothing;

    // 1.7e9 seconds falls in November 2023, so a clock that counts from boot would fail here.
    const double wall = clock.wallNow().secondsSince1970();
    EXPECT_GT(wall, 1.7e9) << "calendar time since 1970";
}

TEST(AsyncSleep, YieldOnceLetsQueuedWorkRunFirst) {
    bool queuedWorkRan = false;
    // Posted before the yield starts; Qt delivers events of equal priority in posting order, so
    // this one is ahead of anything the yield posts at that priority.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { queuedWorkRan = true; }, Qt::QueuedConnection);
    auto yield = orvane::yieldOnce();
    EXPECT_FALSE(yield.isReady());
    EXPECT_FALSE(queuedWorkRan);
    runTask(std::move(yield));
    EXPECT_TRUE(queuedWorkRan);
}

namespace {

// Notes its low-priority events in `order`, as a window's repaint requests would be posted.
class LowPriorityRecorder final : public QObject {
public:
    explicit LowPriorityRecorder(QStringList &order) : m_order(order) {}
    void post(const QString &name) {
        // postEvent() takes ownership of the event, so it must be allocated on the heap and is not
        // deleted here.
        QCoreApplication::postEvent(this, new Named(name), Qt::LowEventPriority);
    }

protected:
    bool event(QEvent *event) override {
        if (event->type() != Named::type())
            return QObject::event(event);
        m_order.append(static_cast<Named *>(event)->name);
        return true;
    }

private:
    struct Named final : QEvent {
        explicit Named(QString name) : QEvent(type()), name(std::move(name)) {}
        static Type type() {
            // Registered once on first use: all events must share one type number, as event()
            // relies on it before casting to Named.
            static const auto registered = static_cast<Type>(registerEventType());
            return registered;
        }
        QString name;
    };
    QStringList &m_order;
};

// What `order` holds when yieldBehindRepaint() resumes.
QCoro::Task<QStringList> seenBehindRepaint(const QStringList &order) {
    co_await orvane::yieldBehindRepaint();
    // The list is copied at the moment of resumption, so events delivered later cannot appear in
    // the result.
    co_return order;
}

} // namespace

TEST(AsyncSleep, YieldBehindRepaintResumesAfterLowPriorityWorkPendingOrQueuedByQueuedWork) {
    QStringList order;
    LowPriorityRecorder recorder(order);
    recorder.post(QStringLiteral("pending repaint"));
    // Normal priority puts this call ahead of the low-priority event posted before it, and the
    // repaint it posts comes last. The yield therefore has to outlast an event that does not exist
    // yet when it begins.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            order.append(QStringLiteral("queued work"));
            recorder.post(QStringLiteral("repaint the queued work asked for"));
        },
        Qt::QueuedConnection);

    auto behind = seenBehindRepaint(order);
    EXPECT_FALSE(behind.isReady());
    EXPECT_EQ(runTask(std::move(behind)),
              (QStringList{QStringLiteral("queued work"), QStringLiteral("pending repaint"),
                           QStringLiteral("repaint the queued work asked for")}));
}

TEST(AsyncSleep, TheSystemClocksBootTimeSleepNeverWakesEarlyAndEndsOnCancel) {
    // The same rules as for sleepFor(), measured with bootNow() because this sleep follows the
    // boot clock.
    orvane::BootClock &clock = orvane::BootClock::system();
    const double before = clock.bootNow();
    runTask(clock.sleepCountingSuspend(0.02, CancelToken::none()));
    EXPECT_GE(clock.bootNow() - before, 0.02);

    for (const double nothing : {0.0, -5.0, std::nan("")})
        EXPECT_NO_THROW(runTask(clock.sleepCountingSuspend(nothing, CancelToken::none()))) << nothing;

    CancelToken token;
    auto sleep = clock.sleepCountingSuspend(24 * 3600, token);
    EXPECT_FALSE(sleep.isReady());
    QMetaObject::invokeMethod(QCoreApplication::instance(), [token] { token.cancel(); }, Qt::QueuedConnection);
    EXPECT_THROW(runTask(std::move(sleep)), CancellationError);
}
