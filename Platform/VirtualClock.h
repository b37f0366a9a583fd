#pragma once

#include "Platform/BootClock.h"
#include "Platform/Clock.h"

#include <memory>

namespace orvane {

// A clock for tests: time moves only when told. advance() moves the monotonic and the wall
// clock together and wakes every sleep whose deadline has come, in deadline order, through the
// event loop. In auto-advance mode, once the event loop has no more of the toolkit's work to do
// (posted resumptions, serial-executor jobs) and a sleep is pending, time jumps to the earliest
// deadline, so 30-second, 600-second or day-long waits end at once and in order. Network
// replies and other I/O are not counted as work: a test that waits on them while a virtual
// timeout is pending advances by hand.
//
// Boot time runs with monotonic time and also through suspend(), which stands for the machine
// sleeping: only the wall clock and boot time move, and the waits on boot time that came due end
// at the step's end, as at resume.
//
// Main thread only. Destroying the clock wakes its pending sleeps with CancellationError.
class VirtualClock final : public Clock, public BootClock {
public:
    explicit VirtualClock(Timestamp wallStart = {});
    ~VirtualClock() override;
    VirtualClock(const VirtualClock &) = delete;
    VirtualClock &operator=(const VirtualClock &) = delete;

    [[nodiscard]] double monotonicNow() const override;
    [[nodiscard]] Timestamp wallNow() const override;
    QCoro::Task<void> sleep(double seconds, CancelToken token) override;
    [[nodiscard]] double bootNow() const override;
    QCoro::Task<void> sleepCountingSuspend(double seconds, CancelToken token) override;

    // Moves both clocks forward; a negative, NaN or infinite amount moves nothing but still wakes the
    // sleeps that are due.
    void advance(double seconds);
    // Sets the wall clock alone, as a user or the network would; monotonic time and pending
    // sleeps are not touched.
    void setWallNow(Timestamp now);
    // The machine sleeps `seconds` and resumes: the wall clock and boot time move, monotonic
    // time and the sleeps on it do not.
    void suspend(double seconds);

    void setAutoAdvance(bool on);
    [[nodiscard]] bool autoAdvance() const;
    // Sleeps not yet woken, cancelled ones excluded once their sleeper has run again.
    [[nodiscard]] int pendingSleepCount() const;

private:
    struct Timeline;
    class AutoAdvancer;
    static QCoro::Task<void> sleepOn(std::shared_ptr<Timeline> timeline, double seconds, bool countingSuspend,
                                     CancelToken token);

    const std::shared_ptr<Timeline> m_timeline;
    const std::unique_ptr<AutoAdvancer> m_autoAdvancer;
};

} // namespace orvane
