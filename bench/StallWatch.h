#pragma once

#include "ThreadCPUTime.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

// The longest gap between two turns of the main thread's event loop while it lives, in wall time
// and in the main thread's own processor time: on a loaded machine a gap also holds the time the
// thread waited for a processor, which the second figure leaves out. A watch that ticks every
// millisecond rather than at every turn adds next to nothing to the main thread's own time, at the
// price of a millisecond more in each gap.
class StallWatch {
public:
    explicit StallWatch(int tickMilliseconds = 0) {
        m_sinceTick.start();
        m_cpuAtTick = threadCPUSeconds();
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(tickMilliseconds);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            const double cpu = threadCPUSeconds();
            m_longest = std::max(m_longest, m_sinceTick.nsecsElapsed());
            m_longestCpu = std::max(m_longestCpu, cpu - m_cpuAtTick);
            m_sinceTick.restart();
            m_cpuAtTick = cpu;
        });
        m_ticker.start();
    }
    [[nodiscard]] double longestMilliseconds() const { return double(m_longest) / 1e6; }
    [[nodiscard]] double longestCpuMilliseconds() const { return m_longestCpu * 1e3; }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    double m_cpuAtTick = 0;
    qint64 m_longest = 0;
    double m_longestCpu = 0;
};
