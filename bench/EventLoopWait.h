#pragma once

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

namespace orvane::bench {

// Far longer than anything a benchmark waits for takes, even on a loaded machine.
inline constexpr std::chrono::milliseconds kLongestWait = std::chrono::seconds(60);

// Runs the event loop until `done` holds and returns true, or returns false once `longest` has
// passed without it: a benchmark whose awaited answer never comes reports an error and the run
// goes on. `done` is asked at each turn of the loop before it would block, so nothing spins.
[[nodiscard]] inline bool runEventsUntil(const std::function<bool()> &done,
                                         std::chrono::milliseconds longest = kLongestWait) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
        if (done())
            loop.quit();
    });
    deadline.start(longest);
    loop.exec();
    return done();
}

} // namespace orvane::bench
