#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <memory>
#include <utility>

namespace orvane {

// Keeps every thread of the shared pool busy, so that work sent there waits until release(): a
// test can then change things before that work answers.
class HeldThreadPool {
public:
    HeldThreadPool() {
        for (int thread = 0; thread < m_threads; ++thread)
            QThreadPool::globalInstance()->start([held = m_held] { held->acquire(); });
    }
    ~HeldThreadPool() { release(); }
    HeldThreadPool(const HeldThreadPool &) = delete;
    HeldThreadPool &operator=(const HeldThreadPool &) = delete;

    void release() { m_held->release(std::exchange(m_threads, 0)); }

private:
    int m_threads = QThreadPool::globalInstance()->maxThreadCount();
    std::shared_ptr<QSemaphore> m_held = std::make_shared<QSemaphore>();
};

} // namespace orvane
