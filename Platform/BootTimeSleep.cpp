/*
 * Turns a CLOCK_BOOTTIME deadline into a coroutine wake-up. sleepUntil() arms a timer descriptor,
 * has a socket notifier watch it, and suspends on a one-shot that the notifier's handler settles.
 * The timer and notifier live in the coroutine frame, so both are torn down when the wait ends, by
 * expiry or by cancellation.
 */
#include "Platform/BootTimeSleep.h"

#include "Platform/OneShot.h"

#include <QObject>
#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <system_error>

namespace orvane::boottime {

namespace {

class TimerFile final {
public:
    TimerFile() : m_fd(timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC)) {
        if (m_fd < 0)
            throw std::system_error(errno, std::generic_category(), "timerfd_create");
    }
    ~TimerFile() { ::close(m_fd); }
    TimerFile(const TimerFile &) = delete;
    TimerFile &operator=(const TimerFile &) = delete;

    [[nodiscard]] int fd() const { return m_fd; }

    void armAt(double deadline) const {
        itimerspec timer{};
        double whole = 0;
        // Splits the deadline into seconds and nanoseconds: 12.25 gives 12 and 250000000. A
        // negative or NaN deadline fails the comparison and counts as 0.
        const double fraction = std::modf(deadline > 0 ? deadline : 0, &whole);
        timer.it_value.tv_sec = static_cast<time_t>(whole);
        timer.it_value.tv_nsec = static_cast<long>(fraction * 1e9);
        // A zero time would disarm the timer rather than fire it.
        if (timer.it_value.tv_sec == 0 && timer.it_value.tv_nsec == 0)
            timer.it_value.tv_nsec = 1;
        if (timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &timer, nullptr) != 0)
            throw std::system_error(errno, std::generic_category(), "timerfd_settime");
    }

    // Reading resets the expiration count; until then the descriptor stays readable and the
    // notifier would activate again.
    void drain() const {
        std::uint64_t expirations = 0;
        while (::read(m_fd, &expirations, sizeof expirations) < 0 && errno == EINTR) {
        }
    }

private:
    const int m_fd;
};

} // namespace

double now() {
    timespec time{};
    clock_gettime(CLOCK_BOOTTIME, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

QCoro::Task<void> sleepUntil(double deadline, CancelToken token) {
    token.throwIfCancelled();
    const TimerFile timer;
    timer.armAt(deadline);
    // Declared after the timer so that it is destroyed first, before the descriptor it watches is
    // closed.
    QSocketNotifier notifier(timer.fd(), QSocketNotifier::Read);
    OneShot<void> fired;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&timer, fired] {
        timer.drain();
        fired.resume();
    });
    co_await fired.wait(token);
}

} // namespace orvane::boottime
