#include "Platform/SystemClock.h"

#include "Platform/BootTimeSleep.h"
#include "Platform/OneShot.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace orvane {

namespace {

// QTimer counts in int milliseconds; longer waits are made of several rounds.
constexpr double kLongestRoundMs = 24.0 * 3600.0 * 1000.0;

double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QCoro::Task<void> sleepUntil(double deadline, CancelToken token) {
    token.throwIfCancelled();
    QTimer timer;
    timer.setSingleShot(true);
    // A coarse timer may fire up to 5% early; the deadline is checked after every round anyway.
    timer.setTimerType(Qt::PreciseTimer);
    do {
        const double remainingMs = std::ceil((deadline - monotonicSeconds()) * 1000.0);
        OneShot<void> round;
        const auto connection = QObject::connect(&timer, &QTimer::timeout, [round] { round.resume(); });
        timer.start(static_cast<int>(std::clamp(remainingMs, 0.0, kLongestRoundMs)));
        co_await round.wait(token);
        QObject::disconnect(connection);
    } while (monotonicSeconds() < deadline);
}

} // namespace

double SystemClock::monotonicNow() const {
    return monotonicSeconds();
}

Timestamp SystemClock::wallNow() const {
    return Timestamp::systemNow();
}

QCoro::Task<void> SystemClock::sleep(double seconds, CancelToken token) {
    // NaN and negative waits end at once.
    const double wait = seconds > 0 ? seconds : 0;
    return sleepUntil(monotonicSeconds() + wait, std::move(token));
}

BootClock &BootClock::system() {
    static SystemClock clock;
    return clock;
}

double SystemClock::bootNow() const {
    return boottime::now();
}

QCoro::Task<void> SystemClock::sleepCountingSuspend(double seconds, CancelToken token) {
    const double wait = seconds > 0 ? seconds : 0;
    return boottime::sleepUntil(boottime::now() + wait, std::move(token));
}

} // namespace orvane
