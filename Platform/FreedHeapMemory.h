#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>

namespace orvane {

// Gives the pages of freed heap memory back to the system. Each thread allocates from an arena of
// its own, and memory freed in one is reused only by that arena's threads: after a long list was
// built or dropped on pool threads, its freed pages would stay resident while the next phase, on
// other threads, grows arenas of its own.
void returnFreedHeapMemory();

// Sets the allocator to give the blocks of long lists back as they are freed, and to keep few
// arenas; called once, first thing in the application. By default a freed block of a long list
// raises the size from which blocks get pages of their own, so that later lists of up to 32 MB are
// carved from the arenas, whose freed pages stay resident; and each thread that allocates may get
// an arena of its own. At 100,000 conversations the two held some 30 MB beside the blocks in use.
void keepHeapMemoryReturnable();

// Gives freed heap memory back every `interval` while a phase runs whose pool work builds and drops
// long lists one after another (start-up), so that what one step freed is not stacked on what the
// next one makes. Each release runs on the shared pool, one at a time; the phase ends at `stop()`
// or after `longest`, whichever comes first.
class FreedHeapMemoryRelease final {
public:
    FreedHeapMemoryRelease(std::chrono::milliseconds interval, std::chrono::milliseconds longest);

    // Begins the phase, or begins it again from now.
    void start();
    void stop();
    [[nodiscard]] bool running() const { return m_timer.isActive(); }
    // Gives freed memory back once, running or not: a phase that drops what it held before the
    // next one grows hands its pages back in one go, where releasing all along would cost more.
    void releaseOnce();

private:
    void release();

    QTimer m_timer;
    QElapsedTimer m_since;
    std::chrono::milliseconds m_longest;
    // Whether a release is still on the pool: a slow one is not stacked with the next.
    std::shared_ptr<std::atomic_bool> m_releasing = std::make_shared<std::atomic_bool>(false);
};

} // namespace orvane
