/*
 * Keeps simulated monotonic, wall and boot time in a shared Timeline, whose two sorted maps hold
 * the pending sleeps. sleepOn() files a OneShot under its deadline and waits on it; advance() and
 * suspend() move the times first and then resume what is due. With auto-advance on, a posted check
 * jumps to the earliest deadline once no activity is counted, and posts itself again while sleeps
 * remain. Each sleeping coroutine shares ownership of the Timeline, which can therefore outlive
 * the clock.
 */
#include "Platform/VirtualClock.h"

#include "Platform/OneShot.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>

namespace orvane {

// Runs the auto-advance check from a low-priority posted event, behind the work already queued.
class VirtualClock::AutoAdvancer final : public QObject {
public:
    explicit AutoAdvancer(Timeline &timeline) : m_timeline(timeline) {}

    void schedule() {
        // At most one check is queued, however many sleeps start before it runs.
        if (m_posted)
            return;
        m_posted = true;
        QCoreApplication::postEvent(this, new QEvent(checkEvent()), Qt::LowEventPriority);
    }

protected:
    bool event(QEvent *event) override;

private:
    static QEvent::Type checkEvent() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    Timeline &m_timeline;
    bool m_posted = false;
};

struct VirtualClock::Timeline {
    using Key = std::pair<double, std::uint64_t>; // deadline, then order of sleeping
    using Sleepers = std::map<Key, OneShot<void>>;

    double monotonic = 0;
    // Boot time is monotonic time plus this.
    double suspended = 0;
    Timestamp wall;
    // Keeps keys unique, so that equal deadlines can share a map and wake in the order the sleeps
    // began: (5, 0) before (5, 1).
    std::uint64_t nextSequence = 0;
    // By monotonic deadline, and by boot-time deadline.
    Sleepers sleepers;
    Sleepers bootSleepers;
    bool autoAdvance = false;
    // Not owned; null once the clock is gone, which scheduleCheck() tests.
    AutoAdvancer *advancer = nullptr;

    void moveBy(double seconds) {
        monotonic += seconds;
        wall = wall.addingSeconds(seconds);
    }

    [[nodiscard]] double boot() const { return monotonic + suspended; }
    [[nodiscard]] bool hasSleepers() const { return !sleepers.empty() || !bootSleepers.empty(); }
    [[nodiscard]] Sleepers &sleepersOf(bool countingSuspend) { return countingSuspend ? bootSleepers : sleepers; }
    [[nodiscard]] double nowOf(bool countingSuspend) const { return countingSuspend ? boot() : monotonic; }

    // A deadline equal to `now` counts as due. Each entry leaves the map before its resume(), and
    // begin() is read afresh every round.
    static void wakeThrough(Sleepers &waiting, double now) {
        while (!waiting.empty() && waiting.begin()->first.first <= now)
            waiting.extract(waiting.begin()).mapped().resume();
    }

    void wakeDue() {
        wakeThrough(sleepers, monotonic);
        wakeThrough(bootSleepers, boot());
    }

    // The monotonic time at which the next sleeper wakes.
    [[nodiscard]] double earliestDeadline() const {
        double earliest = std::numeric_limits<double>::infinity();
        if (!sleepers.empty())
            earliest = sleepers.begin()->first.first;
        // Taking off the suspended time turns a boot deadline into a monotonic one: with 5 seconds
        // suspended, boot deadline 18 falls at monotonic 13.
        if (!bootSleepers.empty())
            earliest = std::min(earliest, bootSleepers.begin()->first.first - suspended);
        return earliest;
    }

    void scheduleCheck() {
        if (autoAdvance && advancer && hasSleepers())
            advancer->schedule();
    }

    void autoStep() {
        if (!autoAdvance || !hasSleepers())
            return;
        // Woken sleepers may sleep again with earlier deadlines: jump only once they have run.
        if (!detail::hasActivity()) {
            const double earliest = earliestDeadline();
            // Only endless sleeps are left. Returning without a new check keeps the event loop
            // from spinning; the next sleep or advance() schedules one.
            if (!std::isfinite(earliest))
                return;
            if (earliest > monotonic)
                moveBy(earliest - monotonic);
            wakeDue();
        }
        // Also reached when activity held the jump back, so the check is retried behind that work.
        scheduleCheck();
    }
};

bool VirtualClock::AutoAdvancer::event(QEvent *event) {
    if (event->type() != checkEvent())
        return QObject::event(event);
    // Cleared before the step, because autoStep() may schedule the next check, and a flag still
    // set would swallow it.
    m_posted = false;
    m_timeline.autoStep();
    return true;
}

VirtualClock::VirtualClock(Timestamp wallStart)
    : m_timeline(std::make_shared<Timeline>()), m_autoAdvancer(std::make_unique<AutoAdvancer>(*m_timeline)) {
    m_timeline->wall = wallStart;
    m_timeline->advancer = m_autoAdvancer.get();
}

VirtualClock::~VirtualClock() {
    // Sleeping coroutines may keep the Timeline alive after the advancer is destroyed, so the
    // pointer goes first.
    m_timeline->advancer = nullptr;
    for (Timeline::Sleepers *waiting : {&m_timeline->sleepers, &m_timeline->bootSleepers}) {
        // The member map is emptied before the first fail(), so a sleeper's own erase() cannot
        // disturb this loop.
        for (auto &[key, wake] : std::exchange(*waiting, {}))
            wake.fail(std::make_exception_ptr(CancellationError()));
    }
}

double VirtualClock::monotonicNow() const {
    return m_timeline->monotonic;
}

Timestamp VirtualClock::wallNow() const {
    return m_timeline->wall;
}

QCoro::Task<void> VirtualClock::sleep(double seconds, CancelToken token) {
    return sleepOn(m_timeline, seconds, false, std::move(token));
}

double VirtualClock::bootNow() const {
    return m_timeline->boot();
}

QCoro::Task<void> VirtualClock::sleepCountingSuspend(double seconds, CancelToken token) {
    return sleepOn(m_timeline, seconds, true, std::move(token));
}

QCoro::Task<void> VirtualClock::sleepOn(std::shared_ptr<Timeline> timeline, double seconds, bool countingSuspend,
                                        CancelToken token) {
    token.throwIfCancelled();
    OneShot<void> wake;
    const double now = timeline->nowOf(countingSuspend);
    // Zero, negative and NaN durations all fail the comparison and become 0, so the sleep is
    // resumed at once and never enters a map.
    const Timeline::Key key{now + (seconds > 0 ? seconds : 0), timeline->nextSequence++};
    if (key.first <= now) {
        wake.resume();
    } else {
        timeline->sleepersOf(countingSuspend).emplace(key, wake);
        timeline->scheduleCheck();
    }
    // The error is held back so that the erase below runs on both paths. A cancelled sleep is
    // still in its map; one that was woken has already been taken out, and erasing it does
    // nothing.
    std::exception_ptr error;
    try {
        co_await wake.wait(token);
    } catch (...) {
        error = std::current_exception();
    }
    timeline->sleepersOf(countingSuspend).erase(key);
    if (error)
        std::rethrow_exception(error);
}

void VirtualClock::advance(double seconds) {
    if (std::isfinite(seconds) && seconds > 0)
        m_timeline->moveBy(seconds);
    m_timeline->wakeDue();
    m_timeline->scheduleCheck();
}

void VirtualClock::setWallNow(Timestamp now) {
    m_timeline->wall = now;
}

void VirtualClock::suspend(double seconds) {
    if (std::isfinite(seconds) && seconds > 0) {
        // From monotonic 10 with nothing suspended before, suspend(5) makes boot time 15: a boot
        // sleep due at 12 wakes, a monotonic one due at 12 keeps waiting.
        m_timeline->suspended += seconds;
        m_timeline->wall = m_timeline->wall.addingSeconds(seconds);
    }
    m_timeline->wakeDue();
    m_timeline->scheduleCheck();
}

void VirtualClock::setAutoAdvance(bool on) {
    m_timeline->autoAdvance = on;
    // Sleeps begun while the mode was off posted no check, so switching it on must. After
    // switching off, a check already queued finds the flag cleared and does nothing.
    m_timeline->scheduleCheck();
}

bool VirtualClock::autoAdvance() const {
    return m_timeline->autoAdvance;
}

int VirtualClock::pendingSleepCount() const {
    return static_cast<int>(m_timeline->sleepers.size() + m_timeline->bootSleepers.size());
}

} // namespace orvane
