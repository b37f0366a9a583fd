#include "Store/StoredBatchConverter.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace orvane {

namespace {

// Its own pool, so that converting never waits behind (or holds up) other users of the global one.
// A core is left to the thread that reads the rows. Never destroyed, so that a read at exit cannot
// meet a pool already torn down.
QThreadPool &conversionPool()
{
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 4));
        return made;
    }();
    return *pool;
}

} // namespace

void StoredConversionChunks::start(std::function<void()> work)
{
    {
        const std::lock_guard lock(m_mutex);
        ++m_running;
    }
    conversionPool().start([this, work = std::move(work)] {
        work();
        // Notified under the lock: the waiter cannot return, and this object go, before it is done.
        const std::lock_guard lock(m_mutex);
        --m_running;
        m_finished.notify_all();
    });
}

void StoredConversionChunks::waitForAll()
{
    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [this] { return m_running == 0; });
}

} // namespace orvane
