#include "Platform/VirtualClock.h"

#include "Platform/OneShot.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <cmath>
#include <cstdint>
#include <map>
#include <utility>

namespace orvane {

// Runs the auto-advance check from a low-priority posted event, behind the work already queued.
class VirtualClock::AutoAdvancer final : public QObject {
public:
    explicit AutoAdvancer(Timeline &timeline) : m_timeline(timeline) {}

    void schedule() {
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

    double monotonic = 0;
    Timestamp wall;
    std::uint64_t nextSequence = 0;
    std::map<Key, OneShot<void>> sleepers;
    bool autoAdvance = false;
    AutoAdvancer *advancer = nullptr;

    void moveBy(double seconds) {
        monotonic += seconds;
        wall = wall.addingSeconds(seconds);
    }

    void wakeDue() {
        while (!sleepers.empty() && sleepers.begin()->first.first <= monotonic)
            sleepers.extract(sleepers.begin()).mapped().resume();
    }

    void scheduleCheck() {
        if (autoAdvance && advancer && !sleepers.empty())
            advancer->schedule();
    }

    void autoStep() {
        if (!autoAdvance || sleepers.empty())
            return;
        // Woken sleepers may sleep again with earlier deadlines: jump only once they have run.
        if (!detail::hasActivity()) {
            const double earliest = sleepers.begin()->first.first;
            if (!std::isfinite(earliest))
                return;
            if (earliest > monotonic)
                moveBy(earliest - monotonic);
            wakeDue();
        }
        scheduleCheck();
    }
};

bool VirtualClock::AutoAdvancer::event(QEvent *event) {
    if (event->type() != checkEvent())
        return QObject::event(event);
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
    m_timeline->advancer = nullptr;
    for (auto &[key, wake] : std::exchange(m_timeline->sleepers, {}))
        wake.fail(std::make_exception_ptr(CancellationError()));
}

double VirtualClock::monotonicNow() const {
    return m_timeline->monotonic;
}

Timestamp VirtualClock::wallNow() const {
    return m_timeline->wall;
}

QCoro::Task<void> VirtualClock::sleep(double seconds, CancelToken token) {
    return sleepOn(m_timeline, seconds, std::move(token));
}

QCoro::Task<void> VirtualClock::sleepOn(std::shared_ptr<Timeline> timeline, double seconds, CancelToken token) {
    token.throwIfCancelled();
    OneShot<void> wake;
    const Timeline::Key key{timeline->monotonic + (seconds > 0 ? seconds : 0), timeline->nextSequence++};
    if (key.first <= timeline->monotonic) {
        wake.resume();
    } else {
        timeline->sleepers.emplace(key, wake);
        timeline->scheduleCheck();
    }
    std::exception_ptr error;
    try {
        co_await wake.wait(token);
    } catch (...) {
        error = std::current_exception();
    }
    timeline->sleepers.erase(key);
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

void VirtualClock::setAutoAdvance(bool on) {
    m_timeline->autoAdvance = on;
    m_timeline->scheduleCheck();
}

bool VirtualClock::autoAdvance() const {
    return m_timeline->autoAdvance;
}

int VirtualClock::pendingSleepCount() const {
    return static_cast<int>(m_timeline->sleepers.size());
}

} // namespace orvane
