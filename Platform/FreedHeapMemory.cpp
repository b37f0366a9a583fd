#include "Platform/FreedHeapMemory.h"

#include <QThreadPool>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvane {

void returnFreedHeapMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void keepHeapMemoryReturnable() {
#if defined(__GLIBC__)
    // A fixed size also keeps it from growing. Below it stay the blocks that regrouping the sidebar
    // makes and frees again at every change: fresh pages for those would double its time.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    // The main arena and three for the pool threads: with one for them all, the sidebar's
    // regrouping on several threads waits on its lock.
    mallopt(M_ARENA_MAX, 4);
#endif
}

FreedHeapMemoryRelease::FreedHeapMemoryRelease(std::chrono::milliseconds interval, std::chrono::milliseconds longest)
    : m_longest(longest) {
    m_timer.setInterval(interval);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { release(); });
}

void FreedHeapMemoryRelease::start() {
    m_since.start();
    m_timer.start();
}

void FreedHeapMemoryRelease::stop() {
    m_timer.stop();
}

void FreedHeapMemoryRelease::release() {
    if (m_since.elapsed() >= m_longest.count()) {
        stop();
        return;
    }
    releaseOnce();
}

void FreedHeapMemoryRelease::releaseOnce() {
    if (m_releasing->exchange(true))
        return;
    QThreadPool::globalInstance()->start([releasing = m_releasing] {
        returnFreedHeapMemory();
        releasing->store(false);
    });
}

} // namespace orvane
